/*
 * Looks up the headers and the "data" and "error" entries of a reply, giving an empty or null
 * value for a missing one.
 */
#include "api/reply_map.h"

namespace tesk {
namespace {

const Json& entry(const Json& map, const char* key) {
    // Static, because callers receive a reference that must outlive this call.
    static const Json null;
    if (!map.is_object())
        return null;
    auto it = map.find(key);
    return it == map.end() ? null : *it;
}

} // namespace

QByteArray HttpReply::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

const Json& ReplyMap::data() const {
    return entry(map, "data");
}

const Json& ReplyMap::error() const {
    return entry(map, "error");
}

} // namespace tesk
