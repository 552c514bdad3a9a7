#pragma once

#include "core/json.h"

#include <QString>

namespace tesk {

class UserModel;

// The include and exclude rules of remote items (menus, notifications). A rule is any JSON
// value, read as its text.

// Lower case, every character other than a to z removed: "Logged-Out" and "logged_out" are the
// same rule.
QString normalizeRuleWord(const QString& text);

// One rule against the platform and the user: "windows", the app's channel or the bundle
// identifier (exactly) always match; while the app-review switch is on only "appreview" matches
// further; otherwise, with a user model, the user type, "loggedout" (guest or anonymous) or
// "loggedin" (everyone else). Without a user model only the first kind can match.
bool menuRuleMatches(const Json& rule, UserModel* user);
// Whether any rule of a list matches; a value that is not a list counts as a list of one.
bool anyMenuRuleMatches(const Json& rules, UserModel* user);

} // namespace tesk
