#pragma once

#include "account/user.h"
#include "core/json.h"

#include <QString>

#include <QCoroTask>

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

// Whether a reason says the plan ran out ("not time", "not flow"); the session stays.
bool planRanOut(const QString& reason);

} // namespace tesk
