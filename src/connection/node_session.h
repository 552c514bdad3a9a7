#pragma once

#include "account/user.h"
#include "account/user_model.h"

#include <QPointer>
#include <QString>

#include <optional>

namespace tesk {

// What the nodes model reads of the user's session: the record (its token and access type),
// the user type the node list is asked for, and the status refresh after a reconnect.
class NodeSession {
public:
    virtual ~NodeSession();
    virtual std::optional<User> user() const = 0;
    virtual QString userType() = 0;
    virtual bool isAdmin() const = 0;
    // The status refresh with "used" on and, when given, the node text; started without
    // waiting.
    virtual void refreshUsed(std::optional<QString> node) = 0;
};

// The session of a user model; without the model there is no user.
class UserModelSession : public NodeSession {
public:
    explicit UserModelSession(UserModel* model) : model_(model) {}

    std::optional<User> user() const override;
    QString userType() override;
    bool isAdmin() const override;
    void refreshUsed(std::optional<QString> node) override;

private:
    QPointer<UserModel> model_;
};

} // namespace tesk
