#pragma once

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QRegion>
#include <QWidget>

class QVariantAnimation;

namespace tesk {

// What the home screen decides for the ring from its status.
struct ConnectRingLook {
    QColor colour = Qt::white;
    qreal size = 150;
    qreal ringWidth = 8;
    // Space around the picture (the home screen gives the ring width at the bottom).
    QMargins pictureInset;
    int segmentCount = 12;
    bool spinning = false;
    bool reverse = false;
};

// The ring of arc segments around the connection picture. While spinning it turns once every
// 3 seconds, clockwise, or the other way when reversed. The widget lives as long as the home
// screen; every setter applies what a fresh build with the new value would show, and a change of
// the motion keeps the ring where it stands: spinning off stops it there, spinning on or a new
// direction goes on from the angle shown (never a jump). Only the ring's band is repainted per
// animation step.
class ConnectButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTurnMs = 3000;

    explicit ConnectButton(QWidget* picture = nullptr, ConnectRingLook look = {},
                           QWidget* parent = nullptr);

    const ConnectRingLook& look() const { return look_; }
    // Applies every field at once (one motion change at most).
    void setLook(const ConnectRingLook& look);
    void setColour(const QColor& colour);
    void setSize(qreal size);
    void setRingWidth(qreal width);
    void setPictureInset(const QMargins& inset);
    void setSegmentCount(int count);
    void setSpinning(bool spinning);
    void setReverse(bool reverse);

    // Replaces the picture (the previous one is deleted).
    void setPicture(QWidget* picture);
    QWidget* picture() const { return picture_; }

    // The ring's rotation in radians, in [-pi, pi].
    qreal angle() const { return angle_; }
    // The controller's position in the turn, 0 to 1: the angle runs from -pi to pi (reversed:
    // from pi to -pi) as it goes.
    qreal controllerValue() const;
    bool isTurning() const;
    QVariantAnimation* rotation() const { return rotation_; }

    // The square of side `size` the ring is drawn in; the widget is larger by half the ring width
    // (and a pixel) on every side, so the strokes are not cut.
    QRectF canvasRect() const;
    // The area the ring's strokes can touch.
    QRegion ringRegion() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyMotion(bool spinning, bool reverse);
    void startTurning();
    void relayout();
    int overhang() const;

    ConnectRingLook look_;
    QPointer<QWidget> picture_;
    QVariantAnimation* rotation_;
    qreal angle_ = -3.14159265358979323846;
};

} // namespace tesk
