/*
 * Turns one JSON entry of the node list into a Node and back, and answers small questions about
 * it. parseNode fills a default Node through readFields, and nodeToJson writes keys that
 * readFields understands, so a stored node can be read again. The fallbacks for type, status
 * address and the disabled flag are settled while reading, so the stored form carries their
 * results.
 */
#include "connection/node.h"

#include <cmath>

namespace tesk {
namespace {

// Thrown by readFields and caught in parseNode; it never leaves this file.
struct Unreadable {};

// Only the exact text counts: "True", "1" and a missing value are all false.
bool isTrueText(const std::optional<QString>& text) {
    return text && *text == QLatin1String("true");
}

// Spaces around the number are allowed: " 42 " gives 42, while "42.5", an empty text or a number
// beyond 64 bits gives none.
std::optional<qint64> integerOf(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The object check comes before the first assignment, so an entry that is no object leaves the
// node at its defaults.
void readFields(const Json& entry, Node& node) {
    if (!entry.is_object())
        throw Unreadable{};
    // "mode" wins over "type"; the stored form has only "type", so it is read through the
    // fallback.
    node.type = jsonText(entry, "mode");
    if (!node.type)
        node.type = jsonText(entry, "type");
    node.id = jsonText(entry, "id");
    node.name = jsonText(entry, "name");
    node.host = jsonText(entry, "host");
    node.ip = jsonText(entry, "ip");
    node.statusIp = jsonText(entry, "status_ip");
    // Needs the ip read just above; an empty status address counts as missing.
    if (!node.statusIp || node.statusIp->isEmpty())
        node.statusIp = node.ip;
    node.port = jsonText(entry, "port");
    node.region = jsonText(entry, "region");
    node.provider = jsonText(entry, "provider");
    node.maxOnline = truncatedNumber(jsonText(entry, "max_online"));
    node.tlsMode = jsonText(entry, "tls_mode");
    node.dnsProtocol = jsonText(entry, "dns_protocol");
    node.ipv6Enable = isTrueText(jsonText(entry, "ipv6_enable"));
    node.status = jsonText(entry, "status");
    // An offline node is disabled even when its "disable" says false, and nodeToJson then stores
    // it as true.
    node.disable = isTrueText(jsonText(entry, "disable")) ||
                   (node.status && *node.status == QLatin1String("offline"));
    node.ms = integerOf(jsonText(entry, "ms"));
}

} // namespace

Node parseNode(const Json& entry) {
    Node node;
    try {
        readFields(entry, node);
    } catch (const Unreadable&) {
    }
    return node;
}

Json nodeToJson(const Node& node) {
    return Json{{"type", textOrNull(node.type)},
                {"id", textOrNull(node.id)},
                {"name", textOrNull(node.name)},
                {"host", textOrNull(node.host)},
                {"ip", textOrNull(node.ip)},
                {"status_ip", textOrNull(node.statusIp)},
                {"port", textOrNull(node.port)},
                {"region", textOrNull(node.region)},
                {"provider", textOrNull(node.provider)},
                {"max_online", node.maxOnline},
                {"tls_mode", textOrNull(node.tlsMode)},
                {"dns_protocol", textOrNull(node.dnsProtocol)},
                {"ipv6_enable", node.ipv6Enable},
                {"disable", node.disable},
                {"ms", node.ms ? Json(*node.ms) : Json(nullptr)},
                {"status", textOrNull(node.status)}};
}

QString nodeText(const Node& node) {
    return QStringLiteral("Node ") + toJsonText(nodeToJson(node));
}

// Name, status and the other fields may differ. Two missing values count as equal, so two nodes
// without any of these four match.
bool isSameNode(const Node& a, const Node& b) {
    return a.id == b.id && a.host == b.host && a.ip == b.ip && a.port == b.port;
}

// Repeats the fallback of readFields for nodes whose fields were set elsewhere; with neither
// address the result is empty.
QString statusAddressOf(const Node& node) {
    if (node.statusIp && !node.statusIp->isEmpty())
        return *node.statusIp;
    return node.ip.value_or(QString());
}

} // namespace tesk
