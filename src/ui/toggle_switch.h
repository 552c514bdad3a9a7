#pragma once

#include <QAbstractButton>
#include <QColor>

class QVariantAnimation;

namespace tesk {

// An on/off switch: a rounded track in the on or off colour with a white thumb that slides
// over 150 ms. A click, Space or Enter flips it and emits toggled().
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    void setColours(const QColor& on, const QColor& off);
    QColor onColour() const { return on_; }
    QColor offColour() const { return off_; }
    // Sets the state without emitting toggled() (the screen shows its model's value).
    void showChecked(bool checked);
    // Where the thumb stands: 0 at the off end, 1 at the on end.
    qreal thumbPosition() const { return position_; }

    QSize sizeHint() const override { return {52, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void slideTo(bool checked);

    QColor on_;
    QColor off_;
    qreal position_ = 0;
    QVariantAnimation* slide_;
};

} // namespace tesk
