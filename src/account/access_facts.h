#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tesk {

// The facts of one access that the user model derives its new-user and never-purchased flags
// from.
struct AccessFacts {
    // Lower-case: "enable", "disable", "paying", ...
    QString state;
    std::optional<QDateTime> paidAt;
    // Paid amount in hundredths of "rmb".
    qint64 paidRmb = 0;
    std::optional<QString> oid;
};

// Reads the facts leniently from an access map: "state" (lower-cased), "paytime" (UTC),
// "payamount" (a JSON text of an object, or an object) with "rmb", "oid".
AccessFacts readAccessFacts(const Json& access);

// What the accesses load needs of the access model. The store's AccessModel implements it.
class AccessListModel {
public:
    AccessListModel() = default;
    AccessListModel(const AccessListModel&) = delete;
    AccessListModel& operator=(const AccessListModel&) = delete;
    virtual ~AccessListModel();
    virtual bool isLoading() const = 0;
    virtual void setLoading(bool loading) = 0;
    // Keeps `answer` as the raw accesses answer and empties the enabled and disabled lists.
    virtual void beginLoad(const Json& answer) = 0;
    // Parses one access; gives its facts.
    virtual AccessFacts parseAccess(const Json& access) = 0;
    // Adds the access last parsed to the enabled (true) or disabled (false) list.
    virtual void addParsedAccess(bool enabled) = 0;
    // Sorts both lists (newest payment first, unpaid last).
    virtual void sortLists() = 0;
    virtual void notifyListeners() = 0;
    // What the model holds, its enabled list followed by its disabled list; a model that keeps
    // no lists gives none.
    virtual QList<AccessFacts> accessesInOrder() const { return {}; }

    // Expires with the model: a load that awaited the service checks it before touching the
    // model again.
    std::weak_ptr<const void> lifetime() const { return alive_; }

private:
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

} // namespace tesk
