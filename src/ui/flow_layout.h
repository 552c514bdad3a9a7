#pragma once

#include <QLayout>
#include <QList>

namespace tesk {

// How the free width of a row is shared: equally around its items, or between them (the first
// at the start, the last at the end).
enum class FlowSpread { Around, Between };

// Lays its items out in rows that wrap at the available width, each item at its preferred size
// (an item wider than a row as wide as the row, at the height it needs there): rows start at the
// top and lie `rowSpacing` apart, the items of a row at least `itemSpacing` apart.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(int rowSpacing, QWidget* parent = nullptr);
    FlowLayout(int rowSpacing, int itemSpacing, FlowSpread spread, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    // The rows of the last layout, as the item indexes of each row.
    QList<QList<int>> rows() const { return rows_; }

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int rowSpacing_;
    int itemSpacing_ = 0;
    FlowSpread spread_ = FlowSpread::Around;
    mutable QList<QList<int>> rows_;
};

} // namespace tesk
