#pragma once

#include <QFocusEvent>
#include <QWidget>

namespace tesk {

// A control that paints its own look of the keyboard focus, so it repaints when the focus
// comes and goes.
class FocusPaintedWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        update();
    }
};

} // namespace tesk
