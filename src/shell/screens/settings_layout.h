#pragma once

#include "ui/page_scaffold.h"

class QVBoxLayout;

namespace tesk {

// The settings screens' page: titled with `titleKey`, a transparent scrolling body.
PageScaffoldFields settingsPageFields(const char* titleKey);
// The column of cards inside such a page, 20 from every edge; the caller adds its cards and
// the stretch after them.
QVBoxLayout* buildSettingsColumn(PageScaffold* page);

} // namespace tesk
