#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace tesk {

class ApiClient;

// The keys of the clipboard attribution that the remote "req_append_clipboard_data" names
// ("|"-separated), each with its value, for every request.
Json clipboardRequestParams();

// The common parameters of every request, in this order: "app", "version", "lang", "platform"
// ("windows"), "device", "channel". A caller's key of the same name keeps its place.
void addCommonParams(Json& params, const QString& lang);
// The same as a query: "app=...&version=...&lang=...&platform=windows&device=...&channel=...".
QString commonQuery(const QString& lang);

// The parameters of a POST or a TCP frame: the caller's (a copy), the common ones when
// `addCommon`, the clipboard ones, then "timestamp" and "sign" when `sign`. None when there are
// none at all. Parameters that are no map throw RequestBuildError.
std::optional<Json> prepareParams(ApiClient& client, std::optional<Json> params, bool addCommon,
                                  bool sign, const QString& lang);

// The language of a request: the given one, else the current language.
QString requestLanguage(const std::optional<QString>& lang);

} // namespace tesk
