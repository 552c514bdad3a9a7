/*
 * Asks the API for the node list, the region names and the region extras, and falls back to stored
 * copies when a request fails while no API host is chosen. Each fetch lets choosePath pick between
 * two paths and sends the request. The two region fetches share mapOrStored, which settles on a
 * map; fetchNodes has its own handling, because its answer carries a status and comes in two
 * shapes. Stored values are only read here, so saving fresh answers is left to the callers.
 */
#include "connection/node_endpoints.h"

#include "api/api_environment.h"
#include "api/api_errors.h"
#include "api/request_paths.h"
#include "api/sending.h"
#include "core/secure_store.h"
#include "core/stored_keys.h"

namespace tesk {
namespace {

// The stored value of `key`, or of `key`'s `inner` entry, when it is a map; else none.
QCoro::Task<std::optional<Json>> storedMap(std::shared_ptr<SecureStore> store, QString key,
                                           std::optional<QString> inner) {
    std::optional<Json> stored = co_await secureReadJson(key, store);
    // A stored value that is no map skips this step and is turned away by the check below.
    if (stored && inner && stored->is_object()) {
        const auto it = stored->find(toStd(*inner));
        // The entry is copied into a new optional before the assignment replaces the map that the
        // iterator points into.
        stored = it == stored->end() ? std::nullopt : std::optional<Json>(*it);
    }
    // Checks the inner entry too: names stored as a list under a language count as none.
    if (!stored || !stored->is_object())
        co_return std::nullopt;
    co_return stored;
}

// Always ends in a map or an exception. An answer without error that is no map becomes an empty
// one, without a look at the store.
QCoro::Task<Json> mapOrStored(ReplyMap reply, std::shared_ptr<SecureStore> store, QString key,
                              std::optional<QString> inner) {
    if (reply.hasError()) {
        // Read after the request has come back, so a host chosen in the meantime makes the error
        // count.
        if (apiEnvironment().hostChosen)
            throw ApiException(reply);
        const std::optional<Json> stored = co_await storedMap(store, key, inner);
        co_return stored.value_or(Json::object());
    }
    const Json& data = reply.data();
    co_return data.is_object() ? data : Json::object();
}

} // namespace

QCoro::Task<Json> fetchNodes(std::shared_ptr<ApiClient> client, QString token, QString userType,
                             QString countryCode, std::shared_ptr<SecureStore> store) {
    RequestOptions options;
    options.params = Json{{"token", toStd(token)},
                          {"utype", toStd(userType)},
                          {"node_type", "dnode"},
                          {"country_code", toStd(countryCode)}};
    const ReplyMap reply =
        co_await sendApiRequest(client,
                                choosePath(QStringLiteral("/api/v3/node/get"),
                                           QStringLiteral("/light/dispatch/v2?cmd=nodev2")),
                                options);
    // Unlike mapOrStored, a missing stored copy is an error here and not an empty result; a stored
    // empty list is still returned.
    if (reply.hasError()) {
        if (!apiEnvironment().hostChosen) {
            const std::optional<Json> stored = co_await secureReadJson(keys::nodes, store);
            if (stored && stored->is_array())
                co_return *stored;
        }
        throw ApiException(reply);
    }
    const Json& data = reply.data();
    if (jsonString(data, "status") != QLatin1String("ok")) {
        // The iterator is compared with end only after the object check, so an answer of another
        // kind gives an exception without a reason.
        const auto reason = data.is_object() ? data.find("reason") : data.end();
        throw ServerReasonException(
            data.is_object() && reason != data.end() && reason->is_string()
                ? std::optional<QString>(fromStd(reason->get<std::string>()))
                : std::nullopt);
    }
    // The flat list wins when both shapes are present, even when it is empty.
    if (const auto list = data.find("node_list"); list != data.end() && list->is_array())
        co_return *list;
    Json joined = Json::array();
    if (const auto groups = data.find("node"); groups != data.end() && groups->is_object()) {
        // {"a": [1, 2], "b": [3]} becomes [1, 2, 3]; a group that is no list is skipped. Without
        // any usable group the result is an empty list, not an error.
        for (const Json& group : *groups) {
            if (!group.is_array())
                continue;
            for (const Json& entry : group)
                joined.push_back(entry);
        }
    }
    co_return joined;
}

QCoro::Task<Json> fetchRegionNames(std::shared_ptr<ApiClient> client, QString language,
                                   std::shared_ptr<SecureStore> store) {
    RequestOptions options;
    options.lang = language;
    ReplyMap reply = co_await sendApiRequest(
        client,
        choosePath(QStringLiteral("/api/v3/node/region"), QStringLiteral("/api/all/node_region")),
        options);
    // The language serves twice: it goes out with the request and picks the entry inside the
    // stored names.
    co_return co_await mapOrStored(std::move(reply), store, keys::regionNames, language);
}

QCoro::Task<Json> fetchRegionExtras(std::shared_ptr<ApiClient> client,
                                    std::shared_ptr<SecureStore> store) {
    ReplyMap reply = co_await sendApiRequest(
        client, choosePath(QStringLiteral("/api/v3/node/region/miscellaneous"),
                           QStringLiteral("/api/all/node_region/miscellaneous")));
    // Without an inner key, the whole stored map is the fallback.
    co_return co_await mapOrStored(std::move(reply), store, keys::regionExtras, std::nullopt);
}

} // namespace tesk
