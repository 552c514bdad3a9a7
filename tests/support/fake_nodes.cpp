/*
 * Builds node entries and the handlers that serve node lists, region names and region extras. Each
 * handler keeps its own copy of the data, so later changes to the caller's JSON do not reach the
 * service. The answer functions wrap a handler and register it under the current and the legacy
 * path.
 */
#include "support/fake_nodes.h"

namespace tesk::test {

Json nodeEntry(const QString& id, const QString& tier, const QString& region, quint16 port,
               const Json& extra) {
    // The value types differ on purpose of the wire format: "port" and "ipv6_enable" are texts,
    // while "max_online" is a number. A port of 8443 is sent as "8443".
    Json entry = {{"id", toStd(id)},
                  {"mode", toStd(tier)},
                  {"name", toStd(QStringLiteral("Node ") + id)},
                  {"host", "localhost"},
                  {"ip", "127.0.0.1"},
                  {"port", std::to_string(port)},
                  {"region", toStd(region)},
                  {"provider", "loopback"},
                  {"max_online", 100},
                  {"tls_mode", "0"},
                  {"dns_protocol", "tls"},
                  {"ipv6_enable", "false"},
                  {"status", "online"}};
    // Anything but an object is ignored. Extras are applied after the defaults, so {"status":
    // "offline"} replaces "online".
    if (extra.is_object()) {
        for (auto it = extra.begin(); it != extra.end(); ++it)
            entry[it.key()] = it.value();
    }
    return entry;
}

FakeHandler nodeListHandler(Json list) {
    return [list](const RecordedRequest&) {
        return FakeAnswer::json(Json{{"status", "ok"}, {"node_list", list}});
    };
}

FakeHandler regionNamesHandler(Json byLanguage) {
    return [byLanguage](const RecordedRequest& request) {
        // params() hides the transport: the language may come from a query, a body or a frame's
        // data.
        const Json params = request.params();
        const std::string language = toStd(jsonString(params, "lang"));
        const auto names = byLanguage.find(language);
        return FakeAnswer::json(names != byLanguage.end() ? *names : Json::object());
    };
}

FakeHandler regionExtrasHandler(Json extras) {
    return [extras](const RecordedRequest&) { return FakeAnswer::json(extras); };
}

namespace {
void answerBoth(FakeService& service, const char* current, const char* legacy,
                FakeHandler handler) {
    // The handler is copied for each path. A legacy path with "?cmd=" is matched by the service's
    // dispatcher together with its command.
    service.handle(QString::fromLatin1(current), handler);
    service.handle(QString::fromLatin1(legacy), handler);
}
} // namespace

void answerNodeList(FakeService& service, Json list) {
    answerBoth(service, kNodeListPath, kLegacyNodeListPath, nodeListHandler(std::move(list)));
}

void answerRegionNames(FakeService& service, Json byLanguage) {
    answerBoth(service, kRegionNamesPath, kLegacyRegionNamesPath,
               regionNamesHandler(std::move(byLanguage)));
}

void answerRegionExtras(FakeService& service, Json extras) {
    answerBoth(service, kRegionExtrasPath, kLegacyRegionExtrasPath,
               regionExtrasHandler(std::move(extras)));
}

} // namespace tesk::test
