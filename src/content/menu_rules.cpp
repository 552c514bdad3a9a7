/*
 * Decides whether a configured item applies here: each rule's text is compared first with the
 * platform, channel and bundle identifier, then, reduced to a bare word, with the review switch or
 * the user's type.
 */
#include "content/menu_rules.h"

#include "account/user_model.h"
#include "api/request_paths.h"
#include "core/app_globals.h"
#include "core/remote_switches.h"

namespace tesk {

QString normalizeRuleWord(const QString& text) {
    QString word;
    for (const QChar c : text.toLower()) {
        if (c >= u'a' && c <= u'z')
            word += c;
    }
    return word;
}

bool menuRuleMatches(const Json& rule, UserModel* user) {
    const QString text = plainText(rule);
    auto& globals = appGlobals();
    if (text == QLatin1String("windows") || text == globals.appChannel() ||
        text == globals.bundleId())
        return true;
    const QString word = normalizeRuleWord(text);
    // Returning here keeps user rules from matching during a review, even when a user model is
    // given.
    if (remoteConfigState().appReviewSwitch)
        return word == QLatin1String("appreview");
    if (word == QLatin1String("appreview") || !user)
        return false;
    const QString type = normalizeRuleWord(user->userType());
    if (word == type)
        return true;
    // A user type "Guest" reduces to "guest", so the rules "guest" and "Logged-Out" both hold and
    // "logged_in" does not.
    const bool loggedOut = type == QLatin1String("guest") || type == QLatin1String("anonymous");
    return word == (loggedOut ? QLatin1String("loggedout") : QLatin1String("loggedin"));
}

bool anyMenuRuleMatches(const Json& rules, UserModel* user) {
    if (!rules.is_array())
        return menuRuleMatches(rules, user);
    for (const auto& rule : rules) {
        if (menuRuleMatches(rule, user))
            return true;
    }
    return false;
}

} // namespace tesk
