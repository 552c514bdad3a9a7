/*
 * Supplies the two halves of a settings page: scaffold fields whose body is a frameless scroll
 * area, and the padded column of entries placed inside it.
 */
#include "ui/screens/settings_layout.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tesk {

PageScaffoldFields settingsPageFields(const char* titleKey) {
    PageScaffoldFields fields;
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    fields.pageBody = scroll;
    fields.titleKey = QLatin1String(titleKey);
    return fields;
}

QVBoxLayout* buildSettingsColumn(PageScaffold* page) {
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    // The cast is unchecked, so the page must have been made with settingsPageFields. QScrollArea
    // deletes its earlier widget here, so a second call discards the first column.
    static_cast<QScrollArea*>(page->pageBody())->setWidget(column);
    return layout;
}

} // namespace tesk
