#pragma once

#include <QLayout>
#include <QList>

namespace tesk {

// Lays its items out in rows that wrap at the available width, each item at its preferred size:
// the free width of a row is shared equally around its items, rows start at the top and lie
// `rowSpacing` apart.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(int rowSpacing, QWidget* parent = nullptr);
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
    mutable QList<QList<int>> rows_;
};

} // namespace tesk
