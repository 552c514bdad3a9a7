/*
 * Turns the service's JSON answers and the stored form into a User record, and the record back
 * into JSON or log text. The three parsers fill the record in a fixed order and swallow
 * Unreadable, so a value of the wrong shape ends the filling and leaves the remaining fields at
 * their defaults. userToJson writes the form that parseStoredUser reads, so key names and value
 * forms have to change in both together.
 */
#include "account/user.h"

#include "api/refresh_bookkeeping.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tesk {
namespace {

// Stops a parser at the first value it cannot read; the fields filled so far stay.
struct Unreadable {};

std::optional<double> decimalOf(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QDateTime> timeOf(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    return parseUtcTime(*text);
}

// A missing or null list counts as empty. Another shape, or a single element that is no object,
// throws, so a caller never gets a partly copied list.
Json listOfMaps(const Json* value) {
    if (!value || value->is_null())
        return Json::array();
    if (!value->is_array())
        throw Unreadable{};
    Json list = Json::array();
    for (const auto& element : *value) {
        if (!element.is_object())
            throw Unreadable{};
        list.push_back(element);
    }
    return list;
}

// A missing or invalid time becomes null. The conversion to UTC comes before the formatting, so
// the text ends in "Z" whatever zone the record's time is in.
Json timeJson(const std::optional<QDateTime>& time) {
    if (!time || !time->isValid())
        return nullptr;
    return toStd(time->toUTC().toString(Qt::ISODateWithMs));
}

// Session tokens are credentials: every "token" text inside the answer is masked.
Json maskTokens(const Json& value) {
    if (value.is_object()) {
        Json masked = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Only a text is masked; a "token" that is a map is walked further. {"token": {"id":
            // 5, "token": "abc"}} becomes {"token": {"id": 5, "token": "***"}}, so the id stays
            // readable.
            if (it.key() == "token" && it->is_string())
                masked[it.key()] = "***";
            else
                masked[it.key()] = maskTokens(*it);
        }
        return masked;
    }
    if (value.is_array()) {
        Json masked = Json::array();
        for (const auto& element : value)
            masked.push_back(maskTokens(element));
        return masked;
    }
    return value;
}

} // namespace

// " Admin, ,vip,ADMIN" gives "admin" and "vip": the blank part is dropped and the set removes the
// repeat.
QSet<QString> parseRoleText(const QString& text) {
    QSet<QString> roles;
    const QStringList parts = text.toLower().split(u',');
    for (const QString& part : parts) {
        const QString role = part.trimmed();
        if (!role.isEmpty())
            roles.insert(role);
    }
    return roles;
}

User parseUserAnswer(const Json& data) {
    User user;
    // Stored before the parsing starts, so "status" and "reason" are there for the signed-in test
    // even when a later field stops the parser.
    user.data = data;
    try {
        user.token = jsonTextAt(data, {"token", "token"}).value_or(QString());
        user.app = jsonTextAt(data, {"user", "app"});
        user.uid = jsonTextAt(data, {"user", "uid"});
        user.oid = jsonTextAt(data, {"user", "oid"});
        user.name = jsonTextAt(data, {"user", "name"});
        user.email = jsonTextAt(data, {"user", "email"});
        user.phone = jsonTextAt(data, {"user", "phone"});
        user.type =
            jsonTextAt(data, {"user", "access", "type"}).value_or(userTierText(UserTier::Free));
        user.roles = parseRoleText(jsonTextAt(data, {"user", "roles"}).value_or(QString()));
        const double score = decimalOf(jsonTextAt(data, {"user", "score"})).value_or(0.0);
        // A score counts tenths of a point: "120" gives 12 points. A missing or unreadable score
        // gives 0.
        user.point = truncatedWhole(score / 10.0).value_or(0);
        user.endTime = timeOf(jsonTextAt(data, {"user", "endtime"}));
        // None means unlimited, so only the explicit "true" may produce it. An unreadable
        // "allflow" falls back to 0.0 instead.
        if (jsonTextAt(data, {"user", "flow_infinite"}) == QStringLiteral("true"))
            user.flow = std::nullopt;
        else
            user.flow = decimalOf(jsonTextAt(data, {"user", "allflow"})).value_or(0.0);
        user.init = timeOf(jsonTextAt(data, {"user", "initime"}));
        // Read last, so a malformed token list costs no other field.
        user.tokens = listOfMaps(jsonAt(data, {"tokens"}));
    } catch (const Unreadable&) {
    }
    return user;
}

// Name, email and phone stay unset; the missing name alone makes isSignedIn reject the record.
User parseGuestAnswer(const Json& data) {
    User user;
    user.data = data;
    try {
        user.token = jsonTextAt(data, {"guest", "token", "token"}).value_or(QString());
        user.app = jsonTextAt(data, {"guest", "token", "app"});
        user.uid = jsonTextAt(data, {"guest", "token", "uid"});
        user.oid = jsonTextAt(data, {"guest", "access", "oid"});
        user.type =
            jsonTextAt(data, {"guest", "access", "type"}).value_or(userTierText(UserTier::Free));
        user.endTime = timeOf(jsonTextAt(data, {"guest", "access", "end"}));
        user.flow = decimalOf(jsonTextAt(data, {"guest", "access", "flow"})).value_or(0.0);
        user.init = timeOf(jsonTextAt(data, {"guest", "token", "created"}));
        user.roles =
            parseRoleText(jsonTextAt(data, {"guest", "token", "roles"}).value_or(QString()));
    } catch (const Unreadable&) {
    }
    return user;
}

User parseStoredUser(Json stored) {
    User user;
    try {
        if (!stored.is_object())
            throw Unreadable{};
        const Json* data = jsonAt(stored, {"data"});
        // Without a "data" map the record gets an empty object in place of its default failure
        // map. UserModel::loadStoredUser relies on that emptiness to recognise the form kept after
        // an administrator signs out.
        user.data = data && data->is_object() ? *data : Json::object();
        user.token = jsonTextAt(stored, {"token"}).value_or(QString());
        user.app = jsonTextAt(stored, {"app"});
        user.uid = jsonTextAt(stored, {"uid"});
        user.oid = jsonTextAt(stored, {"oid"});
        user.name = jsonTextAt(stored, {"name"});
        user.email = jsonTextAt(stored, {"email"});
        user.phone = jsonTextAt(stored, {"phone"});
        user.type = jsonTextAt(stored, {"type"}).value_or(userTierText(UserTier::Free));
        bool ok = false;
        const qint64 point = jsonTextAt(stored, {"point"}).value_or(QString()).toLongLong(&ok);
        // Text that is no whole number, such as "12.5", fails the conversion and gives 0.
        user.point = ok ? point : 0;
        user.endTime = timeOf(jsonTextAt(stored, {"endTime"}));
        user.init = timeOf(jsonTextAt(stored, {"init"}));
        const auto flowText = jsonTextAt(stored, {"flow"});
        // No text means unlimited, the counterpart of the null userToJson writes. Text that is no
        // number stops the parser instead, and flow keeps its default of 0.0.
        if (!flowText) {
            user.flow = std::nullopt;
        } else {
            const auto flow = decimalOf(flowText);
            if (!flow)
                throw Unreadable{};
            user.flow = flow;
        }
        // An older stored form kept the roles as the service's text.
        if (auto roles = stored.find("roles"); roles != stored.end() && roles->is_string()) {
            // The text is rewritten as an array so that the list check below handles both stored
            // forms.
            const QSet<QString> parsed = parseRoleText(fromStd(roles->get<std::string>()));
            QStringList sorted(parsed.begin(), parsed.end());
            sorted.sort();
            stored["roles"] = jsonList(sorted);
        }
        if (const Json* roles = jsonAt(stored, {"roles"}); roles && !roles->is_null()) {
            if (!roles->is_array())
                throw Unreadable{};
            // Roles read before a bad element stay in the record, unlike the tokens, which are
            // taken whole or not at all.
            for (const auto& role : *roles) {
                if (!role.is_string())
                    throw Unreadable{};
                user.roles.insert(fromStd(role.get<std::string>()));
            }
        }
        user.tokens = listOfMaps(jsonAt(stored, {"tokens"}));
    } catch (const Unreadable&) {
    }
    return user;
}

Json userToJson(const User& user) {
    // A QSet has no fixed iteration order; sorting makes equal role sets give the same stored
    // text.
    QStringList roles(user.roles.begin(), user.roles.end());
    roles.sort();
    Json map = Json::object();
    map["data"] = user.data;
    map["token"] = toStd(user.token);
    map["tokens"] = user.tokens;
    map["app"] = textOrNull(user.app);
    map["uid"] = textOrNull(user.uid);
    map["oid"] = textOrNull(user.oid);
    map["name"] = textOrNull(user.name);
    map["email"] = textOrNull(user.email);
    map["phone"] = textOrNull(user.phone);
    map["type"] = textOrNull(user.type);
    map["roles"] = jsonList(roles);
    map["point"] = user.point;
    map["endTime"] = timeJson(user.endTime);
    map["flow"] = user.flow ? Json(*user.flow) : Json(nullptr);
    map["init"] = timeJson(user.init);
    return map;
}

QString userText(const User& user) {
    return QStringLiteral("User { data: ") + toJsonText(maskTokens(user.data)) + u'}';
}

} // namespace tesk
