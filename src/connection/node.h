#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace tesk {

// One server of the service as the node list describes it. Texts stay none when the answer
// lacks them; every value is read through its text form, so numbers arrive as decimal texts.
struct Node {
    // The tier: "free", "free_signup", "regular" or "vip" as the service sends it.
    std::optional<QString> type;
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> host;
    std::optional<QString> ip;
    // Where the node answers its state probe while tunneled; the ip when the answer has none.
    std::optional<QString> statusIp;
    std::optional<QString> port;
    // A country code with an optional "_" suffix.
    std::optional<QString> region;
    std::optional<QString> provider;
    qint64 maxOnline = 0;
    std::optional<QString> tlsMode;
    std::optional<QString> dnsProtocol;
    bool ipv6Enable = false;
    bool disable = false;
    std::optional<QString> status;
    // The answer's "ms"; a probe overwrites it with its start time in milliseconds since the
    // epoch.
    std::optional<qint64> ms;
};

// Reads a node of the node list (or its stored form). Stops at the first value it cannot read;
// the fields read so far stay.
Node parseNode(const Json& entry);

// The stored form: "type", "id", "name", "host", "ip", "status_ip", "port", "region",
// "provider", "max_online", "tls_mode", "dns_protocol", "ipv6_enable", "disable", "ms",
// "status", in this order; flags as booleans, max_online and ms as numbers (ms may be null).
Json nodeToJson(const Node& node);
// "Node " followed by the stored form.
QString nodeText(const Node& node);

// The same server: id, host, ip and port all equal.
bool isSameNode(const Node& a, const Node& b);

// The address the node's state is probed at: its status address, else its ip.
QString statusAddressOf(const Node& node);

} // namespace tesk
