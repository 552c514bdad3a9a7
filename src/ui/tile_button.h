#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QPainter;
class QVariantAnimation;

namespace tesk {

// The busy animation of a form screen: runs forward (0 to 1) while the screen's request is
// under way and back when it ends. The screen owns it; its tiles follow it.
class TileController : public QObject {
    Q_OBJECT
public:
    explicit TileController(QObject* parent = nullptr,
                            std::chrono::milliseconds duration = std::chrono::milliseconds(2000));

    // Between 0 (at rest) and 1.
    double value() const { return value_; }
    void setValue(double value);

    // Busy: the animation runs forward and the tiles ignore presses; not busy: it runs back.
    bool busy() const { return busy_; }
    void setBusy(bool busy);

signals:
    void valueChanged(double value);

private:
    QVariantAnimation* animation_;
    std::chrono::milliseconds duration_;
    double value_ = 0;
    bool busy_ = false;
};

// The tile's width for a controller value: 400 shrinking linearly to 50 over the first 15 % of
// the run, then 50.
int tileWidthFor(double controllerValue);

struct TileButtonFields {
    std::function<void()> onTap;
    QString label;
    // The screen's controller; the tile only follows it.
    TileController* controller = nullptr;
    int fontSize = 20;
    // A fill of the caller's in place of the brand's fill and outline.
    std::optional<QColor> fill;
    std::optional<QColor> textColour;
};

// The submit tile of the forms: 50 high, as wide as its controller says; its label while wider
// than 75, a spinner once it has shrunk. A press, Enter or numpad Enter runs the tap action
// unless the controller is busy, so a second press during a request sends nothing.
class TileButton : public QWidget {
    Q_OBJECT
public:
    explicit TileButton(TileButtonFields fields, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    // A stroke of the "Select" key taps the tile too, once per stroke (the sign-in and register
    // screens' submit).
    void setSelectKeyTaps(bool taps) { selectKeyTaps_ = taps; }
    QString label() const { return fields_.label; }
    int tileWidth() const;
    bool showsSpinner() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void tap();
    void follow();
    QRect tileRect() const;
    void paintSpinner(QPainter& painter, const QRectF& tile);

    TileButtonFields fields_;
    QPointer<TileController> controller_;
    QVariantAnimation* spin_ = nullptr;
    bool hovered_ = false;
    bool pressed_ = false;
    bool selectKeyTaps_ = false;
};

} // namespace tesk
