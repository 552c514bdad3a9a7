#pragma once

#include "account/access_facts.h"
#include "account/user_model.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/host_lists.h"
#include "api/remote_config.h"
#include "api/translations.h"
#include "app/app_root.h"
#include "app/host_check.h"
#include "app/launch_sequence.h"
#include "app/route_screens.h"
#include "app/router.h"
#include "app/wiring.h"
#include "connection/app_context.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/device_identity.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/remote_switches.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/navigation.h"

#include "support/await_task.h"
#include "support/base_services.h"
#include "support/fake_hosts.h"
#include "support/fake_service.h"
#include "support/home_root.h"
#include "support/memory_protected_store.h"
#include "support/process_state.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace tesk::test {

// A process as the launch finds it: an in-memory secure store, empty preferences, a support
// folder of its own, no host chosen, and hubs that are all on loopback (by default one that
// refuses). The launch's own state and the start-up completer start fresh.
struct LaunchFixture : BaseServices {
    std::unique_ptr<QTemporaryDir> support;
    std::unique_ptr<AppRoot> root;

    void setUp(const QStringList& hubs = {refusedHostAddress()}) {
        registerBaseServices(true);
        preferenceStoreInstance()->replaceAll(Json::object());
        support = std::make_unique<QTemporaryDir>();
        appGlobals().supportDirectory = support->path();
        launchState().reset();
        startupCompleter() = Completer<>();
        initialLink() = QUrl(QStringLiteral("/"));
        internetTestSettings() = InternetTestSettings();
        Settings::overlay(Json{{"hubDomains", jsonList(hubs)},
                               {"channelHubDomains", Json::object()},
                               {"backupPages", Json::array()},
                               {"hostProbeTimeoutMs", 3000},
                               {"pingTimeoutMs", 3000}});
        deviceIdentity().deviceId = QStringLiteral("test-device-0001");
        // One localisation model for the whole run (requests of an earlier test may still be
        // under way in it); its remote texts come from this test's client.
        localeModelOf()->setRemoteTranslationSource(std::make_shared<ApiTranslationSource>(client));
        installUserModel(std::make_shared<UserModel>());
        // The launch's marks go to a log of this test, for a failure to show.
        resetLoggers();
        createLoggers(support->path());
    }

    QString log() const {
        QFile file(logFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The root view as the client builds it, with the launch wired in; the start-up screen
    // starts the launch once it is shown.
    void showRoot() {
        wireParts();
        root = showAppRoot();
    }

    // A run that was agreed to before, against `service`: set up, consent stored, the root shown
    // (after `beforeShow`), and the start-up ended. False when it did not end in time.
    bool launchAgreed(const FakeService& service, const std::function<void()>& beforeShow = {}) {
        setUp({service.baseUrl()});
        if (!awaitTask(preferences().setPreference(QStringLiteral("privacyPolicyAgreed"), true)))
            return false;
        if (beforeShow)
            beforeShow();
        showRoot();
        return QTest::qWaitFor([] { return startupCompleter().isCompleted(); }, 15000);
    }

    void tearDown() {
        resetLoggers();
        root.reset();
        unregisterRouteScreen(QStringLiteral("init"));
        stopConfigRefreshTimer();
        installUserModel(nullptr);
        resetProcessState();
    }

    PreferenceStore& preferences() { return *preferenceStoreInstance(); }

    // The dialog on top, when it is of type T.
    template <typename T> T* topDialog() const {
        DialogHost* host = dialogHost();
        if (!host || host->openCount() == 0)
            return nullptr;
        return qobject_cast<T*>(host->top().dialog());
    }
    template <typename T> T* waitDialog(const QString& name, int limitMs = 15000) const {
        T* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                found = topDialog<T>();
                return found && found->objectName() == name;
            },
            limitMs);
        return found && found->objectName() == name ? found : nullptr;
    }

    QString currentPath() const { return root ? root->router()->currentPath() : QString(); }
};

// A service that answers what the launch asks for: ping, hub report, configuration,
// translations, user status and accesses.
inline std::unique_ptr<FakeService> startLaunchService(Json config = Json::object()) {
    auto service = startHttpService();
    if (!service)
        return nullptr;
    answerPing(*service);
    answerHubReport(*service, Json{{"status", "ok"},
                                   {"hub", Json::array({toStd(service->baseUrl())})},
                                   {"needle", Json::array()}});
    answerConfig(*service, std::move(config));
    service->answer(QStringLiteral("/api/v3/translations"),
                    FakeAnswer::json(Json{{"privacy_policy_contents", "<p>Remote policy</p>"}}));
    return service;
}

} // namespace tesk::test
