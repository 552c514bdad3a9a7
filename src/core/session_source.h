#pragma once

#include <QString>

#include <optional>

namespace tesk {

// The signed-in user's session as the layers below the account see it. The user model
// implements it; the composition root registers it.
struct SessionFacts {
    QString token;
    QString name;
    QString uid;

    // The identity the tunnel core signs in with: the user name when the record has one, else
    // the user id.
    QString tunnelUid() const { return name.isEmpty() ? uid : name; }
};

class SessionSource {
public:
    virtual ~SessionSource();
    // The current record's session; none without a record.
    virtual std::optional<SessionFacts> currentSession() const = 0;
    // The service said the session is gone ("invalid token", "invalid user"): while a screen is
    // up and the user is signed in, the device-logged-out dialog shows and the user is signed out
    // without a server call.
    virtual void rejectSession(const QString& reason) = 0;
};

// The registered source's session; none without a source or a record.
std::optional<SessionFacts> currentSession();

} // namespace tesk
