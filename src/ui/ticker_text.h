#pragma once

#include <QString>
#include <QWidget>

class QTimer;

namespace tesk {

// One line of text that scrolls sideways when it does not fit: it runs from right to left at a
// steady pace and comes round again after a gap. A text that fits stands still at the start.
class TickerText : public QWidget {
    Q_OBJECT
public:
    explicit TickerText(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // Logical pixels per second; 0 stops the scroll.
    void setSpeed(int pixelsPerSecond);
    // Whether the text is wider than the view, so it scrolls.
    bool scrolls() const;
    // How far the text has moved to the left, in logical pixels.
    qreal offset() const { return offset_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void step();
    void updateTimer();
    int textWidth() const;
    int cycleWidth() const;

    QString text_;
    int speed_ = 40;
    qreal offset_ = 0;
    QTimer* timer_ = nullptr;
};

} // namespace tesk
