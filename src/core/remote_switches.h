#pragma once

#include "core/json.h"

#include <QHash>
#include <QString>

#include <optional>

namespace tesk {

// The values the client derives from the remote configuration each time one is applied. The
// configuration map itself is `appGlobals().remoteConfig` (text keys to text values, or null).
struct RemoteConfigState {
    // Each fetched answer, by the language it was fetched for.
    QHash<QString, Json> configAnswers;
    bool appReviewSwitch = false;
    bool couponsEnabled = false;
    QString officialWebDomain;
    int popupDisplayLimit = 3;
    // The refresh schedule in minutes; 0 until the first configuration is applied.
    int configRefreshMinutes = 0;
    // A configuration was applied or refreshed in this process; from then on a reply naming a
    // newer one starts a refresh.
    bool configurationUsed = false;

    void reset() { *this = RemoteConfigState(); }
};

RemoteConfigState& remoteConfigState();

// A configuration value as the client keeps it: a text stays a text, every other value becomes
// its compact JSON text (so switch and JSON readers can read it back), null stays none. In the
// kept text the two characters backslash and "n" become a line break and "&nbsp;" a blank; in a
// structured value this happens inside its texts, so its JSON text stays readable.
std::optional<QString> configValueText(const Json& value);
// Every entry of `map` converted by configValueText (none becomes null); anything but a map
// gives an empty map.
Json normaliseConfigMap(const Json& map);

// The configuration's value of `key` as text; none when absent or null.
std::optional<QString> remoteConfigValue(const char* key);
// A whole number: optional blanks around optional sign and digits; none otherwise.
std::optional<int> parseWholeNumber(const QString& text);
// The configuration's value of `key` as a whole number, `fallback` when absent or unparsable.
int remoteConfigInt(const char* key, int fallback);

// Whether the switch map's entry for `key` enables this app version: "all" in any case, or a
// "|"-list holding the app version exactly. False when the map has no such entry.
bool switchEnabledForVersion(const QString& key, const Json& switchMap);
// A status switch of the configuration: a JSON map whose "status" is on and whose entry for the
// channel, the bundle identifier, "channel::bundle", "windows" or "windows::bundle" enables this
// version. Absent, undecodable or not a map: off.
bool isRemoteStatusOn(const char* key);

} // namespace tesk
