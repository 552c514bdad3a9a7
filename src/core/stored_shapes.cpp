/*
 * Checks a stored text against the form its key calls for. kindOf maps the key to a kind, and
 * holdsItsKindOfValue tests the text by it: a digest character by character, the JSON kinds by
 * parsing. Only the outermost JSON type is looked at, so the members of a map or list go
 * unchecked.
 */
#include "core/stored_shapes.h"

#include "core/json.h"
#include "core/stored_keys.h"

namespace tesk {
namespace {

enum class Kind { Any, JsonAny, JsonMap, JsonList, HexDigest };

Kind kindOf(const QString& key) {
    if (key == keys::preferences.text() || key == keys::user.text() ||
        key == keys::pendingTransactions.text())
        return Kind::JsonMap;
    if (key == keys::hostList.text() || key == keys::backupPageList.text())
        return Kind::JsonList;
    if (key == keys::serverConfig.text() || key == keys::nodes.text() ||
        key == keys::selectedNode.text() || key == keys::regionNames.text() ||
        key == keys::regionExtras.text())
        return Kind::JsonAny;
    if (key == keys::deviceId.text())
        return Kind::HexDigest;
    // A key not listed above has its value passed unchecked, so a new key with a fixed form needs
    // a case here.
    return Kind::Any;
}

bool isHexDigest(const QString& text) {
    constexpr qsizetype kMd5HexLength = 32;
    if (text.size() != kMd5HexLength)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

} // namespace

bool holdsItsKindOfValue(const QString& key, const QString& text) {
    const Kind kind = kindOf(key);
    switch (kind) {
    case Kind::Any:
        return true;
    case Kind::HexDigest:
        // A stored "" already counts as none to its reader.
        return text.isEmpty() || isHexDigest(text);
    case Kind::JsonAny:
    case Kind::JsonMap:
    case Kind::JsonList:
        break;
    }
    const auto json = parseJson(text);
    if (!json)
        return false;
    if (kind == Kind::JsonMap)
        return json->is_object();
    if (kind == Kind::JsonList)
        return json->is_array();
    // Only JsonAny gets this far; having parsed is enough for it.
    return true;
}

} // namespace tesk
