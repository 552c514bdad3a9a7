/*
 * Clears a layout from the front, recursing into nested layouts.
 */
#include "ui/layout_items.h"

#include <QLayout>
#include <QWidget>

namespace tesk {

void deleteLayoutItemsLater(QLayout* layout) {
    if (!layout)
        return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            deleteLayoutItemsLater(inner);
        }
        // Frees the wrapper or nested layout that takeAt handed over; a widget outlives its
        // wrapper.
        delete item;
    }
}

} // namespace tesk
