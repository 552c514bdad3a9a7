/*
 * Supplies the shared frame of the settings screens: page fields with a scrolling body, and the
 * card column placed inside it.
 */
#include "shell/screens/settings_layout.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tesk {

PageScaffoldFields settingsPageFields(const char* titleKey) {
    PageScaffoldFields fields;
    fields.pageBody = transparentPageScroll();
    fields.titleKey = QLatin1String(titleKey);
    return fields;
}

QVBoxLayout* buildSettingsColumn(PageScaffold* page) {
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    // The cast holds only for pages built from settingsPageFields(); the scroll area takes
    // ownership of the column.
    static_cast<QScrollArea*>(page->pageBody())->setWidget(column);
    return layout;
}

} // namespace tesk
