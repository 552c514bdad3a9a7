#pragma once

#include <QLabel>

namespace tesk {

// A plain-text label whose lines break between words and, where one word (an address, a long
// compound) is wider than the label, inside it, so it never asks for more width than it is given.
// It shows its text as it stands: no markup, no selection. With a line limit, the last line it
// allows ends in an ellipsis when text is left over (the text itself stays whole).
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(const QString& text = {}, QWidget* parent = nullptr);

    // 0: as many lines as the text needs.
    void setMaximumLines(int lines);
    int maximumLines() const { return maximumLines_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize marginsSize() const;

    int maximumLines_ = 0;
};

} // namespace tesk
