#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <functional>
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
};

// Where the user model reaches the models and views that other parts of the client own (the
// store, the nodes, the ads, the dialogs). An empty hook does nothing; a reader without a hook
// gives the value stated beside it.
struct AccountHooks {
    // Store: forget the accesses and the plans (no notification).
    std::function<void()> resetAccesses;
    std::function<void()> resetStore;
    // The access model of the screen tree; empty: none.
    std::function<AccessListModel*()> accessModel;
    // Content: pick the next ad of every slot again; started without waiting.
    std::function<void()> prepareAllAdSlots;
    // Nodes: whether the node list holds nodes (empty: no), and the re-validation of the
    // selection with its probe and clear flags on, started without waiting.
    std::function<bool()> hasNodes;
    std::function<void()> revalidateNodeSelection;
    // Views: shows the device-logged-out dialog and completes when it closes. Empty: the
    // forced sign-out follows at once.
    std::function<QCoro::Task<>()> showDeviceLoggedOutDialog;
};

AccountHooks& accountHooks();

} // namespace tesk
