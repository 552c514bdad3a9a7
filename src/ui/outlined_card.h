#pragma once

#include <QColor>
#include <QWidget>

namespace tesk {

// A rounded card with an outline, for the blocks of a screen that stand apart from the page
// (the share and refer-app screens). Its children are laid out inside the outline.
class OutlinedCard : public QWidget {
    Q_OBJECT
public:
    OutlinedCard(QColor outline, QColor fill, QWidget* parent = nullptr);

    QColor outline() const { return outline_; }
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor outline_;
    QColor fill_;
};

} // namespace tesk
