#pragma once

class QLayout;

namespace tesk {

// Empties a layout that is built again: every widget in it (nested layouts included) is hidden
// at once and deleted after the current event, since a tap on one of them may be what started
// the rebuild.
void deleteLayoutItemsLater(QLayout* layout);

} // namespace tesk
