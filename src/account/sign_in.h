#pragma once

#include "account/user.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tesk {

class ApiClient;

// The sign-in proper: "/api/v3/user/signin" (legacy "/light/dispatch/v2?cmd=signin"), signed,
// with the account in its account form. `tokenId` names the device session to replace; an empty
// one is not sent. Gives the answer's record, whose token the status refresh installs. Throws
// ServerReasonException (the required-fields text without any request, or the refusal's text)
// and ApiException.
QCoro::Task<User> requestSignIn(std::shared_ptr<ApiClient> client, QString password,
                                QString account, std::optional<QString> tokenId = std::nullopt);

} // namespace tesk
