#pragma once

#include <QWidget>

class QStackedWidget;

namespace tesk {

class DialogHost;
class Router;

// The root view: the routed screens in a stack, with the dialog overlay above them. It builds
// the router (every location shows the start-up screen until the launch sequence has finished),
// makes itself the navigator's context and applies the app theme of the current brand.
class AppRoot : public QWidget {
    Q_OBJECT
public:
    explicit AppRoot(QWidget* parent = nullptr);
    ~AppRoot() override;

    QStackedWidget* stack() const { return stack_; }
    Router* router() const { return router_; }
    DialogHost* dialogs() const { return dialogs_; }

private:
    QStackedWidget* stack_;
    DialogHost* dialogs_ = nullptr;
    Router* router_ = nullptr;
};

} // namespace tesk
