/*
 * Signs requests in two forms, one for parameter maps and one for query text. The map form writes
 * the time into the map and hashes its sorted JSON with the salt; the query form hashes
 * substituted text and returns a suffix to append. In both, the time is fixed before hashing, so
 * the signature covers the time that is sent.
 */
#include "api/signing.h"

#include "api/request_paths.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "core/settings.h"

#include <algorithm>
#include <vector>

namespace tesk {

// Absent text gives "", while empty text still gives a full hash.
QString md5Hex(const std::optional<QString>& text) {
    if (!text)
        return {};
    return crypto::md5Hex(text->toUtf8());
}

QString requestSalt() {
    return settings().text("requestSalt");
}

QString mapSigningText(const Json& map) {
    if (!map.is_object())
        return {};
    // The entries point into `map`, which must stay unchanged until the sorted copy is built. Only
    // the top level is sorted; nested objects keep their order.
    std::vector<std::pair<QString, const Json*>> entries;
    entries.reserve(map.size());
    for (auto it = map.begin(); it != map.end(); ++it)
        entries.emplace_back(fromStd(it.key()), &it.value());
    // Code-unit order of the key texts.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Json sorted = Json::object();
    for (const auto& [key, value] : entries)
        sorted[toStd(key)] = *value;
    return toJsonText(sorted);
}

QString substituteForSigning(const QString& text) {
    // The ampersand first, then the digits, one after another over the whole text: a character
    // one replacement produces is changed only by the later ones.
    static const QString sources = QStringLiteral("&0123456789");
    const QString targets = settings().text("querySignSubstitution");
    QString out = text;
    // The shorter of the two strings ends the loop, and characters without a partner stay. If the
    // targets began with "01", "&0" would become "00" and then "11".
    for (qsizetype i = 0; i < sources.size() && i < targets.size(); ++i)
        out.replace(sources[i], targets[i]);
    return out;
}

QString signRequest(ApiClient&, Json& map) {
    if (!map.is_object())
        return {};
    // Replaces any "timestamp" of the caller's, so the map that is sent must be this same one.
    map["timestamp"] = Clock::nowMs();
    return md5Hex(mapSigningText(map) + requestSalt());
}

QString signRequest(ApiClient&, const QString& text) {
    // The clock is read once, so the hashed and the sent time agree. The substitution touches only
    // the hashed copy; the suffix keeps its real digits.
    const QString suffix =
        querySeparator(text) + QStringLiteral("timestamp=") + QString::number(Clock::nowMs());
    const QString signature = md5Hex(substituteForSigning(text + suffix));
    return suffix + QStringLiteral("&sign=") + signature;
}

} // namespace tesk
