#pragma once

#include <QObject>

#include <memory>

namespace tesk::platform {

// Turns the requests to end the process that the system sends (SIGTERM from a session that ends
// or a service manager, SIGINT from Ctrl-C, SIGHUP from a closed terminal) into a signal of the
// event loop, so the process can end as a clean exit does instead of dying where it stands. While
// it lives those requests no longer end the process by themselves; once it is gone they do
// again. One at a time per process. Windows sends a windowed process none of these: there it
// only exists.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    // From the event loop, once per request, with the system's number of the signal.
    void received(int signalNumber);

private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};

} // namespace tesk::platform
