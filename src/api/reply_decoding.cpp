/*
 * Builds the reply map a caller receives from the decoded body and the HTTP reply. The host is
 * checked first, so a reply from a dropped host changes no bookkeeping. Then the "last_modified"
 * times are handed on, which can start a configuration refresh, and last the result is sorted into
 * a map with "data" or one with "error".
 */
#include "api/reply_decoding.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/api_errors.h"
#include "api/refresh_bookkeeping.h"
#include "api/remote_config.h"
#include "core/app_globals.h"
#include "core/localisation.h"

namespace tesk {
namespace {

Json rawResponseSummary(const std::shared_ptr<const HttpReply>& reply) {
    if (!reply)
        return nullptr;
    return Json{{"statusCode", reply->statusCode}, {"reasonPhrase", toStd(reply->reasonPhrase)}};
}

// Notes the reply's "last_modified"; a changed configuration starts its refresh.
void handOffLastModified(const std::shared_ptr<ApiClient>& client, const Json& result) {
    if (!result.is_object())
        return;
    auto it = result.find("last_modified");
    if (it == result.end())
        return;
    recordLastModified(*client, *it);
    if (!it->is_object() || !it->contains("config"))
        return;
    // Without a recorded fetch in the current language there is no kept configuration to compare
    // with, so nothing is started or marked.
    const auto times = client->fetchTimes.constFind(appGlobals().currentLanguage);
    if (times == client->fetchTimes.constEnd() || !times->contains(QStringLiteral("config")))
        return;
    // The first question keeps the configuration when no server time is known, the second does
    // not. Only when both find no need is it confirmed as current, and its fetch time then moves
    // to now, which puts off the next scheduled fetch.
    if (needsRefresh(*client, QStringLiteral("config")))
        startConfigRefreshForNewerReply();
    else if (!needsRefresh(*client, QStringLiteral("config"), {.keepWhenUnknown = false}))
        markRefreshed(*client, QStringLiteral("config"));
}

} // namespace

ReplyMap finishReply(std::shared_ptr<ApiClient> client, std::optional<Json> result,
                     const QString& baseHost, bool useGivenHost,
                     std::shared_ptr<const HttpReply> reply) {
    const auto& environment = apiEnvironment();
    // The active hosts can change while a request runs. A host given by the caller, an empty one
    // and the custom API host are exempt.
    if (!useGivenHost && !baseHost.isEmpty() && !environment.activeHosts.contains(baseHost) &&
        baseHost != customApiHost())
        throw ServerReasonException(QStringLiteral("Host changed"));

    if (result) {
        try {
            // Has to read the result before it is moved into the map below.
            handOffLastModified(client, *result);
        } catch (...) {
            // The bookkeeping never decides the fate of a reply.
        }
    }

    ReplyMap out;
    // A result without an HTTP reply counts as success, a status of 400 or more does not, and
    // having neither is a failure.
    if ((reply && reply->statusCode < 400) || (!reply && result)) {
        Json answer = result ? std::move(*result) : Json::object();
        // An object with its own "data" is kept as it is; {"a":1} becomes {"data":{"a":1}}, and
        // plain text is wrapped the same way.
        if (answer.is_object() && answer.contains("data"))
            out.map = std::move(answer);
        else
            out.map = Json{{"data", std::move(answer)}};
        // Beside the map only: a success carries no "rawResponse" entry.
        out.rawResponse = std::move(reply);
        return out;
    }

    if (result && result->is_object() && result->contains("error")) {
        out.map = std::move(*result);
    } else {
        // Status 0 stands for no reply and is reported as 500.
        const int status = reply ? reply->statusCode : 0;
        const QString phrase = reply ? reply->reasonPhrase : QString();
        const QString code = status ? QString::number(status) : QStringLiteral("500");
        Json error = Json::object();
        error["code"] = status ? status : 500;
        error["reason"] = toStd(phrase.isEmpty() ? QStringLiteral("Unknown error") : phrase);
        error["message"] = toStd(translateFirst(
            {QStringLiteral("error_503_with_code"), QStringLiteral("error_503")}, std::nullopt,
            {{QStringLiteral("code"), code}, {QStringLiteral("phrase"), phrase}}));
        if (result && result->is_object()) {
            // Entries of the body replace the defaults: status 503 with {"reason":"Busy"} keeps
            // the code 503 but gives the reason "Busy".
            for (auto it = result->begin(); it != result->end(); ++it)
                error[it.key()] = it.value();
        }
        out.map = Json{{"error", std::move(error)}};
    }
    // Added after the map is built, since both branches above assign the whole map.
    out.map["rawResponse"] = rawResponseSummary(reply);
    out.rawResponse = std::move(reply);
    return out;
}

} // namespace tesk
