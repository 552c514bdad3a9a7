#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace tesk {

// Opens the FAQ entries a caller named: "expanded" becomes true for an entry whose title equals
// `title` apart from letter case, or contains it while `contain` is on; every other entry loses
// "expanded", so entries opened on an earlier visit close. Without a title every entry closes.
void markExpandedFaqEntries(Json& categories, const std::optional<QString>& title, bool contain);

} // namespace tesk
