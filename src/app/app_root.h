#pragma once

#include <QWidget>

class QStackedWidget;

namespace tesk {

// The root view: the brand background holding the routed screens.
class AppRoot : public QWidget {
    Q_OBJECT
public:
    explicit AppRoot(QWidget* parent = nullptr);

    QStackedWidget* stack() const { return stack_; }

private:
    QStackedWidget* stack_;
};

} // namespace tesk
