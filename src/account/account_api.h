#pragma once

#include "account/user.h"
#include "core/json.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <initializer_list>
#include <memory>
#include <optional>

namespace tesk {

class ApiClient;

// The account endpoints the user model calls. Each throws ApiException when the request failed,
// ServerReasonException with the service's reason when it refused, and an error without a
// message (shown as "unexpected_error") when the answer cannot be read.

// The status endpoint: "/api/v3/user/get" (legacy "/light/dispatch/v2?cmd=status"). An answer
// whose plan ran out still gives the record.
QCoro::Task<User> fetchUserStatus(std::shared_ptr<ApiClient> client, QString token,
                                  bool devices = false, std::optional<QString> node = std::nullopt,
                                  bool used = false);
// The token-delete endpoint: "/api/v3/user/token/delete" (legacy "/api/app/user/token/delete").
// Only an "ok" answer gives a record; any other throws ServerReasonException with its reason,
// so a refused unbind never replaces the session.
QCoro::Task<User> requestTokenDelete(std::shared_ptr<ApiClient> client, QString token,
                                     QString tokenId);
// The accesses endpoint: "/api/v3/user/access/get" (legacy "/light/dispatch/v2?cmd=accesses").
QCoro::Task<Json> fetchAccesses(std::shared_ptr<ApiClient> client, QString token);

// Sends `params` to the path of the chosen host's API generation (signed) and gives the answer's
// "data"; a failed request throws ApiException. The callers name the task before awaiting it:
// g++ 12 cannot keep a braced JSON list inside a co_await expression.
QCoro::Task<Json> sendAccountRequest(std::shared_ptr<ApiClient> client, QString path,
                                     QString legacyPath, Json params);
// The same as a signed JSON POST in every API mode; an empty `legacyPath` keeps `path` there too.
QCoro::Task<Json> sendAccountPost(std::shared_ptr<ApiClient> client, QString path,
                                  QString legacyPath, Json params);

// The client of the account requests: the registered one, else the host layer's.
std::shared_ptr<ApiClient> accountClient();

// A refusal reason the client shows as a text of its own: any of `reasons` gives the first of
// `keys` the current language knows.
struct ReasonText {
    QStringList reasons;
    QStringList keys;
};
// Throws a ServerReasonException for a refused answer: the text of the first table entry
// naming its "reason", else the reason unchanged.
[[noreturn]] void throwMappedReason(const Json& data, std::initializer_list<ReasonText> table);

// Whether a reason says the plan ran out ("not time", "not flow"); the session stays.
bool planRanOut(const QString& reason);

} // namespace tesk
