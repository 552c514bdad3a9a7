/*
 * Places items in wrapping rows and reports how high they become at a given width. One routine
 * does both: measuring runs it without moving anything, setting the geometry runs it with the
 * moves applied, so the two agree on the height. It first splits the items into rows, then places
 * each row and shares out its free width. The layout owns its items until they are taken out.
 */
#include "ui/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace tesk {
namespace {

// An item's size at its preferred width, never wider than `available`, its height following
// that width where it wraps.
QSize itemSize(const QLayoutItem* item, int available) {
    QSize size = item->sizeHint();
    size.setWidth(std::min(size.width(), available));
    if (item->hasHeightForWidth())
        size.setHeight(item->heightForWidth(size.width()));
    return size;
}

} // namespace

FlowLayout::FlowLayout(int rowSpacing, QWidget* parent)
    : FlowLayout(rowSpacing, 0, FlowSpread::Around, parent) {}

FlowLayout::FlowLayout(int rowSpacing, int itemSpacing, FlowSpread spread, QWidget* parent)
    : QLayout(parent), rowSpacing_(std::max(0, rowSpacing)), itemSpacing_(std::max(0, itemSpacing)),
      spread_(spread) {
    setContentsMargins(0, 0, 0, 0);
}

// QLayout does not delete the items of a subclass, so they are taken out and deleted here.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.push_back(item);
    invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const {
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->sizeHint());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

// Items narrow down to their own minimum, so a long one never widens what holds the layout.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int available = std::max(0, area.width());
    // Rows are filled greedily; an item wider than the row gets a row of its own.
    QList<QList<int>> rows;
    QList<int> row;
    int rowWidth = 0;
    for (int i = 0; i < items_.size(); ++i) {
        // The same cap as in itemSize, so the widths counted here match those placed below.
        const int width = std::min(items_[i]->sizeHint().width(), available);
        const int spacing = row.isEmpty() ? 0 : itemSpacing_;
        // With 100 available, a spacing of 10 and widths 40, 40 and 30, the second item ends at 90
        // and fits; the third would end at 130, so it starts a new row. An empty row takes any
        // item, so no row is ever stored empty.
        if (!row.isEmpty() && rowWidth + spacing + width > available) {
            rows.push_back(row);
            row.clear();
            rowWidth = 0;
        }
        rowWidth += (row.isEmpty() ? 0 : itemSpacing_) + width;
        row.push_back(i);
    }
    if (!row.isEmpty())
        rows.push_back(row);

    int y = area.top();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QList<int>& indexes = rows[r];
        int used = 0;
        int height = 0;
        for (int index : indexes) {
            const QSize size = itemSize(items_[index], available);
            used += size.width();
            height = std::max(height, size.height());
        }
        const int gaps = int(indexes.size()) - 1;
        const int spare = std::max(0, available - used - gaps * itemSpacing_);
        double x = area.left();
        double gap = itemSpacing_;
        // The row 40, 40 of that example has 10 to spare. Around gives each item a share of 5: the
        // first starts at 2.5, the gap is 15, and 2.5 is left at the end. Between adds the 10 to
        // the one gap, so the second item ends at 100; a lone item stays at the start.
        if (spread_ == FlowSpread::Around) {
            const double share = double(spare) / double(indexes.size());
            x += share / 2;
            gap += share;
        } else if (gaps > 0) {
            gap += double(spare) / gaps;
        }
        for (int index : indexes) {
            const QSize size = itemSize(items_[index], available);
            if (apply)
                items_[index]->setGeometry(QRect(QPoint(int(x), y), size));
            // x stays fractional and is cut to whole pixels only when placing, so the loss does
            // not add up along the row.
            x += size.width() + gap;
        }
        y += height;
        if (r + 1 < rows.size())
            y += rowSpacing_;
    }
    rows_ = rows;
    // y started at the inner top, so the difference is the height of the rows; with no items only
    // the margins remain.
    return y - area.top() + contentsMargins().top() + contentsMargins().bottom();
}

} // namespace tesk
