/*
 * Anchors the home screen's abstract interfaces by defining their defaulted virtual destructors
 * out of line.
 */
#include "ui/home_content.h"

namespace tesk {

HomeContent::~HomeContent() = default;
HomeNotices::~HomeNotices() = default;
TopSitesAfterConnect::~TopSitesAfterConnect() = default;
UpdateCheck::~UpdateCheck() = default;
HomeCards::~HomeCards() = default;

} // namespace tesk
