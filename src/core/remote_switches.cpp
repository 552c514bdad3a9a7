/*
 * Flattens a configuration map to text values and reads numbers and switches back out of such
 * text. On the way in, normaliseConfigMap passes each entry through configValueText, which cleans
 * the texts before anything is serialised. The readers go through remoteConfigValue, which looks
 * into appGlobals().remoteConfig on each call and keeps no copy, so an answer follows the map as
 * it is at that moment. A missing or malformed value ends as none, the caller's fallback or "off".
 */
#include "core/remote_switches.h"

#include "core/app_globals.h"
#include "core/flags.h"
#include "core/service_registry.h"

#include <QRegularExpression>

namespace tesk {
namespace {

QString cleanConfigText(QString text) {
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    return text;
}

// Recurses through objects and arrays and cleans the string values only; object keys, numbers and
// booleans are kept. Cleaning the serialised text instead would turn the escape \n inside a JSON
// string into a raw line break, which JSON does not allow.
Json cleanStructured(const Json& value) {
    if (value.is_string())
        return toStd(cleanConfigText(fromStd(value.get<std::string>())));
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = cleanStructured(it.value());
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value)
            out.push_back(cleanStructured(element));
        return out;
    }
    return value;
}

} // namespace

RemoteConfigState& remoteConfigState() {
    return registry().instance<RemoteConfigState>();
}

std::optional<QString> configValueText(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return cleanConfigText(fromStd(value.get<std::string>()));
    // The number 5 becomes "5", the same text a stored "5" gives, so remoteConfigInt reads both
    // alike.
    return toJsonText(cleanStructured(value));
}

Json normaliseConfigMap(const Json& map) {
    Json out = Json::object();
    if (!map.is_object())
        return out;
    for (auto it = map.begin(); it != map.end(); ++it) {
        out[it.key()] = textOrNull(configValueText(it.value()));
    }
    return out;
}

std::optional<QString> remoteConfigValue(const char* key) {
    return jsonText(appGlobals().remoteConfig, key);
}

std::optional<int> parseWholeNumber(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    // The pattern does not bound the size: "2147483648" matches it but overflows int, so `ok`
    // stays false and the result is none.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

int remoteConfigInt(const char* key, int fallback) {
    const std::optional<QString> text = remoteConfigValue(key);
    if (!text)
        return fallback;
    return parseWholeNumber(*text).value_or(fallback);
}

bool switchEnabledForVersion(const QString& key, const Json& switchMap) {
    const std::optional<QString> text = jsonText(switchMap, toStd(key).c_str());
    if (!text)
        return false;
    const QString& value = *text;
    // "all" counts only as the whole value; inside a list such as "all|1.2.0" it is compared like
    // a version.
    if (value.toLower() == QLatin1String("all"))
        return true;
    // Whole items are compared, without trimming: "1.2.0|1.3.0" enables 1.3.0 but not 1.3.
    return value.split(QLatin1Char('|')).contains(appGlobals().appVersion());
}

bool isRemoteStatusOn(const char* key) {
    const std::optional<Json> decoded =
        parseJson(remoteConfigValue(key).value_or(QStringLiteral("{}")));
    if (!decoded || !decoded->is_object())
        return false;
    auto status = decoded->find("status");
    if (status == decoded->end() || !parseFlag(*status))
        return false;
    auto& globals = appGlobals();
    const QString channel = globals.appChannel();
    const QString bundle = globals.bundleId();
    const QString windows = QStringLiteral("windows");
    // One matching entry is enough, so a "windows" entry can enable the version whatever the
    // channel's own entry says.
    for (const QString& entry : {channel, bundle, channel + QLatin1String("::") + bundle, windows,
                                 windows + QLatin1String("::") + bundle}) {
        if (switchEnabledForVersion(entry, *decoded))
            return true;
    }
    return false;
}

} // namespace tesk
