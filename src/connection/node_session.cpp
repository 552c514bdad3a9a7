/*
 * Answers the nodes model's questions about the session from a user model held by a weak pointer.
 * Once that model is gone there is no user, the type is "anonymous", nobody is an admin and a
 * refresh does nothing.
 */
#include "connection/node_session.h"

#include "account/user_model.h"
#include "connection/country_source.h"
#include "core/async.h"

namespace tesk {

CountrySource::~CountrySource() = default;
NodeSession::~NodeSession() = default;

std::optional<User> UserModelSession::user() const {
    return model_ ? model_->user() : std::nullopt;
}

QString UserModelSession::userType() {
    return model_ ? model_->userType() : QStringLiteral("anonymous");
}

bool UserModelSession::isAdmin() const {
    return model_ && model_->isAdmin();
}

void UserModelSession::refreshUsed(std::optional<QString> node) {
    if (!model_)
        return;
    UserStatusOptions options;
    options.used = true;
    options.node = std::move(node);
    detach(model_->refreshUserStatus(options));
}

} // namespace tesk
