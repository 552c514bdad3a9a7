#pragma once

#include <QAbstractButton>
#include <QColor>

namespace tesk {

// A round button showing one Material icon, with a circular ink under the pointer and while
// pressed. Enter runs it while it has the keyboard focus.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(char32_t codePoint, int iconSize, const QColor& colour, QWidget* parent = nullptr);

    char32_t codePoint() const { return codePoint_; }
    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);
    void setCodePoint(char32_t codePoint);
    void setInk(const QColor& ink);
    // Space around the icon (the ink's circle covers it).
    void setPaddingAround(int padding);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    char32_t codePoint_;
    int iconSize_;
    QColor colour_;
    QColor ink_ = QColor::fromRgba(0x12000000);
    int padding_ = 8;
    bool hovered_ = false;
};

} // namespace tesk
