#pragma once

#include "app/app_root.h"
#include "app/route_screens.h"
#include "app/router.h"
#include "core/app_globals.h"
#include "store/user_rewards.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/navigation.h"

#include "support/fake_rewards.h"
#include "support/home_root.h"
#include "support/recording_parts.h"
#include "ui/ui_fixture.h"

#include "store_fixture.h"

#include <QTest>

#include <chrono>
#include <memory>

namespace tesk::test {

inline const QString kRedeemPath = QString::fromLatin1(kRedeemPaths.current);
inline const QString kCheckInPath = QString::fromLatin1(kCheckInPaths.current);
inline const QString kStatusPath = QStringLiteral("/api/v3/user/get");

// The store fixture under the client's root view at home, with the service's rewards answered
// as the demo answers them for the signed-in account ("session-token-1"), and the refresh retry
// after a reward shortened.
struct RewardsFixture {
    StoreFixture store;
    std::unique_ptr<AppRoot> root;
    Router* router = nullptr;
    std::shared_ptr<RecordingContent> content;
    std::shared_ptr<RecordingAnalytics> analytics;

    bool setUp() {
        if (!store.setUp())
            return false;
        rewardTimings().refreshRetryDelay = std::chrono::milliseconds(20);
        content = install<RecordingContent>();
        analytics = install<RecordingAnalytics>();
        FakeService* service = store.service.get();
        answerRewards([service](const StorePaths& paths,
                                FakeHandler handler) { answerStore(*service, paths, handler); },
                      [](const QString& token) {
                          return token == QLatin1String("session-token-1") ? QStringLiteral("42")
                                                                           : QString();
                      });
        root = startRootAtHome();
        router = root->router();
        return true;
    }

    void tearDown() {
        while (dialogHost() && dialogHost()->openCount() > 0)
            dialogHost()->top().close();
        root.reset();
        appGlobals().remoteConfig = Json::object();
        content.reset();
        analytics.reset();
        store.tearDown();
    }

    QWidget* top() const { return router->currentScreen(); }

    // Opens `route` over the current screen; its screen once it is on top, null when it did not
    // come.
    template <typename Screen> Screen* openScreen(const char* route, NavigateOptions options = {}) {
        navigateTo(QLatin1String(route), top(), std::move(options));
        Screen* screen = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] { return (screen = qobject_cast<Screen*>(top())) != nullptr; }, 3000);
        return shown ? screen : nullptr;
    }

    int requestCount(const QString& path) const {
        return int(store.service->requestsTo(path).size());
    }

    // The top dialog once it is the MessageDialog `name` and has entered; none when it did not
    // come.
    static MessageDialog* waitForDialog(const char* name) {
        MessageDialog* dialog = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (dialog = topDialogNamed(name)) != nullptr && dialogEntered(dialog); },
            5000);
        return dialog;
    }
    static QString dialogTitle(const MessageDialog* dialog) {
        return dialog ? dialog->fields().title.value_or(QString()) : QStringLiteral("<none>");
    }
    static QString dialogMessage(const MessageDialog* dialog) {
        return dialog ? dialog->fields().message : QStringLiteral("<none>");
    }
    static int openDialogs() { return dialogHost() ? dialogHost()->openCount() : 0; }
};

} // namespace tesk::test
