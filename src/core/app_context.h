#pragma once

#include <QObject>

namespace tesk {

// The app-wide connection state. Screens connect to changed() and rebuild what they show.
class AppContext : public QObject {
    Q_OBJECT
public:
    explicit AppContext(QObject* parent = nullptr) : QObject(parent) {}

    bool isTunneled() const { return tunneled_; }
    int internetState() const { return internetState_; }

signals:
    void changed();

protected:
    bool tunneled_ = false;
    // 0 untested, 1 verified, -1 failed.
    int internetState_ = 0;
};

} // namespace tesk
