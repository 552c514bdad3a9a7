#include "ui/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace tesk {
namespace {

// An item's size at its preferred width, its height following that width where it wraps.
QSize itemSize(const QLayoutItem* item) {
    QSize size = item->sizeHint();
    if (item->hasHeightForWidth())
        size.setHeight(item->heightForWidth(size.width()));
    return size;
}

} // namespace

FlowLayout::FlowLayout(int rowSpacing, QWidget* parent)
    : QLayout(parent), rowSpacing_(std::max(0, rowSpacing)) {
    setContentsMargins(0, 0, 0, 0);
}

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
    return minimumSize();
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->sizeHint());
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
    // Rows are filled greedily; an item wider than the row still gets a row of its own.
    QList<QList<int>> rows;
    QList<int> row;
    int rowWidth = 0;
    for (int i = 0; i < items_.size(); ++i) {
        const int width = items_[i]->sizeHint().width();
        if (!row.isEmpty() && rowWidth + width > available) {
            rows.push_back(row);
            row.clear();
            rowWidth = 0;
        }
        row.push_back(i);
        rowWidth += width;
    }
    if (!row.isEmpty())
        rows.push_back(row);

    int y = area.top();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QList<int>& indexes = rows[r];
        int used = 0;
        int height = 0;
        for (int index : indexes) {
            const QSize size = itemSize(items_[index]);
            used += size.width();
            height = std::max(height, size.height());
        }
        const double share = double(std::max(0, available - used)) / double(indexes.size());
        double x = area.left() + share / 2;
        for (int index : indexes) {
            const QSize size = itemSize(items_[index]);
            if (apply)
                items_[index]->setGeometry(QRect(QPoint(int(x), y), size));
            x += size.width() + share;
        }
        y += height;
        if (r + 1 < rows.size())
            y += rowSpacing_;
    }
    rows_ = rows;
    return y - area.top() + contentsMargins().top() + contentsMargins().bottom();
}

} // namespace tesk
