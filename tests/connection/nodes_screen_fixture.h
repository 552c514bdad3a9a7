#pragma once

// The nodes screen and the home location card against the nodes model over the fake service,
// the process's user model and a bare root view with a navigator that records where it goes.

#include "nodes_fixture.h"

#include "account/user_model.h"
#include "api/refresh_bookkeeping.h"
#include "connection/nodes_model.h"
#include "core/json.h"
#include "ui/navigation.h"

#include "support/await_task.h"
#include "support/fake_nodes.h"
#include "support/recording_navigator.h"
#include "ui/ui_fixture.h"

#include <QAccessible>
#include <QLabel>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

namespace tesk::test::connection {

class ScreenScope {
public:
    ScreenScope() { setNavigator(&navigator); }
    ~ScreenScope() { setNavigator(nullptr); }

    // Serves `list` (and the region extras and names) and loads it into a fresh model.
    NodesModel& load(const Json& list, const Json& extras = Json::object(),
                     const Json& names = Json::object()) {
        answerNodeList(nodes.service(), list);
        answerRegionExtras(nodes.service(), extras);
        answerRegionNames(nodes.service(), names);
        NodesModel& model = nodes.makeModel();
        awaitTask(model.loadNodes(std::nullopt, true));
        // The load sends for the region names and extras as it ends; a screen built before their
        // replies land would rebuild its rows under the test when they do.
        const bool landed = QTest::qWaitFor(
            [&] {
                return !isLoading(*nodes.client, QStringLiteral("node_regions")) &&
                       !isLoading(*nodes.client, QStringLiteral("node_regions_misc"));
            },
            10000);
        if (!landed || model.regionWeights().size() != qsizetype(extras.size()))
            qWarning("the region names or weights did not arrive");
        return model;
    }

    // The same account for the user model the screens read and the session the model gates
    // with.
    void signIn(const QString& accessType, bool admin = false, bool newUser = false) {
        // The stored record the model loads at its start must not land over this one.
        auto initialLoad = [](Completer<std::optional<User>> done) -> QCoro::Task<> {
            co_await done;
        };
        awaitTask(initialLoad(userModelOf()->initialLoad()));
        nodes.session->signIn(accessType);
        nodes.session->admin = admin;
        User user = *nodes.session->record;
        if (admin)
            user.roles.insert(QStringLiteral("admin"));
        userModelOf()->setNewUser(newUser);
        userModelOf()->setUser(user);
    }

    NodesScope nodes;
    UiRoot ui;
    RecordingNavigator navigator;
};

// A node entry that no probe reaches (port 9).
inline Json entry(const QString& id, const QString& tier, const QString& region,
                  const Json& extra = Json::object()) {
    return nodeEntry(id, tier, region, 9, extra);
}

// What the screen tells a reader of `label`: its text as shown, markup taken as markup.
inline QString readAloud(QLabel* label) {
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(label);
    return reader ? reader->text(QAccessible::Name) : QStringLiteral("(no reader)");
}

} // namespace tesk::test::connection
