/*
 * Gathers the parameters that go along with an endpoint's own, as a map or as query text. For a
 * map, prepareParams runs the stages in a fixed order: common parameters, clipboard ones,
 * signature. A later stage replaces an equal key of an earlier one, except that a clipboard "sign"
 * yields to one already there. The signature comes last because it hashes the map as it then
 * stands.
 */
#include "api/request_params.h"

#include "api/api_environment.h"
#include "api/api_errors.h"
#include "api/request_paths.h"
#include "api/signing.h"
#include "core/app_globals.h"
#include "core/device_identity.h"

namespace tesk {

Json clipboardRequestParams() {
    Json out = Json::object();
    const QString names = jsonString(appGlobals().remoteConfig, "req_append_clipboard_data");
    if (names.isEmpty())
        return out;
    const Json& attribution = apiEnvironment().clipboardAttribution;
    for (const QString& name : names.split(u'|')) {
        auto it = attribution.find(toStd(name));
        // A named key that is absent or null is left out, so an empty result means there is
        // nothing to append.
        if (it != attribution.end() && !it->is_null())
            out[toStd(name)] = *it;
    }
    return out;
}

void addCommonParams(Json& params, const QString& lang) {
    auto& globals = appGlobals();
    params["app"] = toStd(globals.appWord());
    params["version"] = toStd(globals.appVersion());
    params["lang"] = toStd(lang);
    params["platform"] = "windows";
    params["device"] = toStd(deviceIdentity().deviceId);
    params["channel"] = toStd(globals.appChannel());
}

// The values go in as they are and no separator leads the text; the caller supplies the "?" or
// "&".
QString commonQuery(const QString& lang) {
    auto& globals = appGlobals();
    return QStringLiteral("app=") + globals.appWord() + QStringLiteral("&version=") +
           globals.appVersion() + QStringLiteral("&lang=") + lang +
           QStringLiteral("&platform=windows&device=") + deviceIdentity().deviceId +
           QStringLiteral("&channel=") + globals.appChannel();
}

std::optional<Json> prepareParams(ApiClient& client, std::optional<Json> params, bool addCommon,
                                  bool sign, const QString& lang) {
    if (params && !params->is_object())
        throw RequestBuildError("the request parameters are no map");
    if (addCommon) {
        if (!params)
            params = Json::object();
        addCommonParams(*params, lang);
    }
    // Runs even when `addCommon` and `sign` are both off, so attribution alone can turn absent
    // parameters into a map.
    const Json clipboard = clipboardRequestParams();
    if (!clipboard.empty()) {
        if (!params)
            params = Json::object();
        for (auto it = clipboard.begin(); it != clipboard.end(); ++it) {
            // Unsigned requests carry a "sign" of their own (the native library's); a clipboard
            // value of that name must not replace it.
            if (it.key() == "sign" && params->contains("sign"))
                continue;
            (*params)[it.key()] = it.value();
        }
    }
    if (sign) {
        if (!params)
            params = Json::object();
        // signRequest also writes "timestamp" into the map, so the hash covers it; the signature
        // itself is stored only after hashing.
        const QString signature = signRequest(client, *params);
        (*params)["sign"] = toStd(signature);
    }
    return params;
}

QString requestLanguage(const std::optional<QString>& lang) {
    return lang.value_or(appGlobals().currentLanguage);
}

} // namespace tesk
