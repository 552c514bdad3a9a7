#pragma once

#include <QString>

#include <optional>

namespace tesk {

// A tier of access as the service names it, for the user's access and for the nodes: "free",
// "free_signup" (the free nodes of a new account), "regular" and "vip". The records keep the
// text as received; code that decides on the tier reads it through parseUserTier.
enum class UserTier { Free, FreeSignup, Regular, Vip };

// The tier a wire text names, as written (letter case counts, blanks are not trimmed); none for
// any other text, for the empty text and for no text.
std::optional<UserTier> parseUserTier(const std::optional<QString>& text);

// The wire text of a tier.
QString userTierText(UserTier tier);

} // namespace tesk
