#pragma once

#include <QWidget>

namespace tesk {

// A view of the store screens that is chosen as a whole: a press (released on it), or Enter,
// Return, Space or Select while it has the keyboard focus, taps it; the arrow keys move the
// focus on. It paints itself, pressed and focused looks included, and repaints as they change.
class StoreTile : public QWidget {
    Q_OBJECT
public:
    explicit StoreTile(QWidget* parent = nullptr);

signals:
    void tapped();

protected:
    bool isPressed() const { return pressed_; }
    bool isHovered() const { return hovered_; }
    // An arrow key: +1 for down and right, -1 for up and left. Moves the focus through the
    // focus chain unless a tile knows better.
    virtual void arrowKey(int step);
    // The keyboard focus came or went (after the repaint was asked for).
    virtual void focusChanged() {}

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool pressed_ = false;
    bool hovered_ = false;
};

} // namespace tesk
