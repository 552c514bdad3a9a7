#pragma once

#include "account/user_tier.h"
#include "core/json.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

namespace tesk {

// The session as the service last described it. Built from a session answer, a guest answer or
// the stored form; kept as JSON under the secure-store key "user".
struct User {
    // The answer the record was built from; its "status" and "reason" feed the signed-in test
    // and the user type.
    Json data = Json{{"status", "fail"}, {"reason", "no data"}, {"timestamp", 0}};
    // Sent with every session request.
    QString token;
    // The account's device sessions, each as the service sends it.
    Json tokens = Json::array();
    std::optional<QString> app;
    // "0" means no user.
    std::optional<QString> uid;
    // The order of the user's current access.
    std::optional<QString> oid;
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> phone;
    // The access type the service gives ("vip", "regular", "free", ...), as it gives it; read
    // it with parseUserTier to decide on the tier.
    std::optional<QString> type = userTierText(UserTier::Free);
    // Lower-case and trimmed; "admin" marks an administrator.
    QSet<QString> roles;
    qint64 point = 0;
    // Local time.
    std::optional<QDateTime> endTime;
    // Start of the account (for a guest: creation of the guest session), local time.
    std::optional<QDateTime> init;
    // Remaining traffic in bytes; none means unlimited.
    std::optional<double> flow = 0.0;
};

// The record of a session answer's "data" map.
User parseUserAnswer(const Json& data);
// The record of a guest answer's "data" map; a guest record never passes the signed-in test.
User parseGuestAnswer(const Json& data);
// The record of the stored form (older stored forms hold "roles" as one text).
User parseStoredUser(Json stored);

// The stored form: "data", "token", "tokens", "app", "uid", "oid", "name", "email", "phone",
// "type", "roles", "point", "endTime", "flow", "init", in this order; times as UTC ISO-8601.
Json userToJson(const User& user);

// "User { data: " followed by the answer's text and "}". Session tokens inside the answer are
// masked: the text form ends up in logs and error reports.
QString userText(const User& user);

// The roles of a service text: lower-cased, split at ",", each part trimmed (empty parts
// dropped).
QSet<QString> parseRoleText(const QString& text);

} // namespace tesk
