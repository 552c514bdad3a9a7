/*
 * Runs the client's launch from its first step to the first screen, against a fake service on
 * loopback, and checks the stored times, the custom host, consent, the signed-in user, ads, store
 * recovery and the log. Tests prepare the service's answers and the stored data before the root is
 * shown, because the start-up screen starts the launch by itself; two tests call the sequence
 * directly, without a screen. The start-up completer marks the end of the launch. Work that goes
 * on after it, such as the node list, is waited for separately.
 */
#include "account/user.h"
#include "api/refresh_bookkeeping.h"
#include "app/startup_steps.h"
#include "connection/native_binding.h"
#include "connection/node_list_access.h"
#include "core/async.h"
#include "core/device_identity.h"
#include "core/store_key_check.h"
#include "core/stored_keys.h"
#include "ui/button_style.h"
#include "ui/splash_view.h"

#include "launch_fixture.h"
#include "support/fake_nodes.h"
#include "support/recording_parts.h"

#include "support/press.h"
#include "support/test_main.h"

#include <QPointer>
#include <QTest>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

namespace {

// Passes an answer in the service's form through the client's own parser and writer, so the record
// has the shape the launch expects in the store. `roles` is one text with commas between the
// roles, such as "Admin, user".
Json adminRecord(const QString& roles) {
    Json data = {{"status", "ok"},
                 {"token", {{"token", "admin-token"}, {"id", 3}}},
                 {"user",
                  {{"uid", "7"},
                   {"name", "root"},
                   {"roles", toStd(roles)},
                   {"endtime", "2099-01-01 00:00:00"},
                   {"access", {{"type", "vip"}}}}}};
    return userToJson(parseUserAnswer(data));
}

// Sets `ready` once the native side of `context` serves.
QCoro::Task<> noteNativeReady(QPointer<AppContext> context, std::shared_ptr<bool> ready) {
    // A context that is already gone skips the wait, and `ready` is set all the same. Both
    // arguments are taken by value because the coroutine is detached and outlives the call.
    if (context)
        co_await context->waitNativeReady();
    *ready = true;
}

// The native binding's defaults again when a test that changed them ends.
struct NativeDefaultsAtEnd {
    // A destructor does this so that it also happens when a failed QVERIFY returns early.
    ~NativeDefaultsAtEnd() { nativeBindingOverrides() = NativeBindingOverrides(); }
};

// An access list that keeps no entries: it counts how often a load begins and holds the loading
// flag as it was last set. A test can thus tell that the launch asked for the accesses exactly
// once.
class RecordingAccessModel : public AccessListModel {
public:
    bool loading = false;
    int loads = 0;
    bool isLoading() const override { return loading; }
    void setLoading(bool value) override { loading = value; }
    void beginLoad(const Json&) override { ++loads; }
    // Gives real facts, read by the client's own reader, as the caller uses the returned value;
    // the entries themselves are then ignored.
    AccessFacts parseAccess(const Json& access) override { return readAccessFacts(access); }
    void addParsedAccess(bool) override {}
    void sortLists() override {}
    void notifyListeners() override {}
};

// Ad loads that hold the "ads" loading flag while they run, as the content layer's do.
struct FlaggingContent : RecordingContent {
    QCoro::Task<bool> loadAds(QString language) override {
        adLoads << language;
        // Read before the coroutine suspends. After the sleep only locals are used, so the flag is
        // cleared on the client it was set on and the result does not depend on later changes to
        // this object.
        const bool changes = adsChange;
        auto client = hostLayerClient();
        setLoading(*client, QStringLiteral("ads"), true);
        // Keeps the flag up long enough for the launch to find the ads still loading and have to
        // wait for them.
        co_await sleepFor(200ms);
        setLoading(*client, QStringLiteral("ads"), false);
        co_return changes;
    }
};

// Routing changes that wait, as the core's do until it is ready to serve.
struct HeldRouting : TunnelOperations {
    // Holds each routing change until the test completes it. `applied` rises only after that, so 0
    // means still held and 1 means that one change went through.
    Completer<> ready;
    int applied = 0;
    QCoro::Task<> applyRoutingModeLocked(AppContext&, bool) override {
        co_await ready;
        ++applied;
    }
};

// Presses the confirm button of the consent dialog.
void agree(ConfirmDialog* dialog) {
    // Takes the result of a wait as it is: a null pointer from a wait that ran out fails here
    // instead of being followed.
    QVERIFY(dialog && dialog->confirmButton());
    QVERIFY(test::userClick(dialog->confirmButton()));
}

} // namespace

class LaunchSequenceTest : public QObject {
    Q_OBJECT

    LaunchFixture fixture;

private slots:
    void cleanup() {
        // The log is read before the tear-down, which begins by resetting the loggers.
        if (QTest::currentTestFailed())
            qDebug().noquote() << fixture.log();
        fixture.tearDown();
    }

    void installTimeIsWrittenOnce() {
        auto service = startLaunchService();
        QVERIFY(service);
        fixture.setUp({service->baseUrl()});
        // A host already chosen keeps the launch from discovering (no screen is up anyway).
        apiEnvironment().setChosenHost(service->baseUrl());
        apiEnvironment().setHostChosen(true);
        const QDateTime first(QDate(2030, 1, 2), QTime(3, 4, 5, 600), Qt::UTC);
        // The fixed time has 600 milliseconds, so the stored text shows that fractions and the UTC
        // mark "Z" are kept.
        Clock::setNow(first);
        QVERIFY(awaitTask(startLaunchSequence()));
        auto& preferences = fixture.preferences();
        QCOMPARE(preferences.getStringPreference(QStringLiteral("appInstallTime")),
                 QStringLiteral("2030-01-02 03:04:05.600Z"));
        QCOMPARE(preferences.getStringPreference(QStringLiteral("appLaunchTime")),
                 QStringLiteral("2030-01-02 03:04:05.600Z"));
        QCOMPARE(launchState().progress(), 2);

        // The next start of the process.
        launchState().reset();
        // 26 hours take 2 January 03:04 to 3 January 05:04. Both day and hour differ, so an
        // install time written again could not pass for the first one.
        Clock::advance(std::chrono::hours(26));
        QVERIFY(awaitTask(startLaunchSequence()));
        QCOMPARE(preferences.getStringPreference(QStringLiteral("appInstallTime")),
                 QStringLiteral("2030-01-02 03:04:05.600Z"));
        QCOMPARE(preferences.getStringPreference(QStringLiteral("appLaunchTime")),
                 QStringLiteral("2030-01-03 05:04:05.600Z"));
    }

    void customHostOfNonAdminIsRemoved_data() {
        QTest::addColumn<QString>("storedRoles");
        QTest::addColumn<bool>("kept");
        QTest::newRow("no user") << QString() << false;
        QTest::newRow("plain user") << "user" << false;
        // Administrator is one role of several here, so the test needs it to be found within the
        // list.
        QTest::newRow("administrator") << "Admin, user" << true;
    }

    void customHostOfNonAdminIsRemoved() {
        QFETCH(QString, storedRoles);
        QFETCH(bool, kept);
        auto custom = startLaunchService();
        QVERIFY(custom);
        // The only hub refuses, so a ping that reaches `custom` can only come from the stored
        // preference.
        fixture.setUp();
        if (!storedRoles.isEmpty())
            QVERIFY(awaitTask(secureWrite(toJsonText(adminRecord(storedRoles)),
                                          QStringLiteral("user"), fixture.store)));
        // A new model, since the one from setUp() was made before the user record was in the
        // store.
        installUserModel(std::make_shared<UserModel>());
        auto& preferences = fixture.preferences();
        QVERIFY(
            awaitTask(preferences.setPreference(QStringLiteral("host"), toStd(custom->baseUrl()))));
        // The app word is stored along with the custom host and shares its fate: kept for an
        // administrator, otherwise removed and back to "tesk".
        QVERIFY(awaitTask(preferences.setPreference(QStringLiteral("app"), "vel")));
        appGlobals().setAppWord(QStringLiteral("vel"));

        QVERIFY(awaitTask(startLaunchSequence()));
        if (kept) {
            QCOMPARE(preferences.getStringPreference(QStringLiteral("host")), custom->baseUrl());
            QCOMPARE(apiEnvironment().chosenHost, custom->baseUrl());
            QVERIFY(apiEnvironment().hostChosen);
            QVERIFY(launchState().initialDataStarted);
            QCOMPARE(appGlobals().appWord(), QStringLiteral("vel"));
        } else {
            QVERIFY(!preferences.hasPreference(QStringLiteral("host")));
            QVERIFY(!preferences.hasPreference(QStringLiteral("app")));
            QCOMPARE(appGlobals().appWord(), QStringLiteral("tesk"));
            // The host is dropped before it is tried: not even a ping goes to an address a plain
            // user may not set.
            QVERIFY(custom->requestsTo(QStringLiteral("/api/v3/ping")).isEmpty());
        }
        // Let the discoveries of this launch end before the next test.
        QTest::qWait(500);
    }

    void firstRunAsksForConsentThenOpensHome() {
        auto service = startLaunchService();
        QVERIFY(service);
        fixture.setUp({service->baseUrl()});
        fixture.showRoot();
        QCOMPARE(fixture.currentPath(), QStringLiteral("/init"));
        auto* splash = qobject_cast<SplashView*>(fixture.root->router()->currentScreen());
        QVERIFY(splash);

        auto* consent = fixture.waitDialog<ConfirmDialog>(QStringLiteral("privacyPolicyDialog"));
        QVERIFY(consent);
        // Consent comes before the first screen: the launch holds on the start-up screen.
        QCOMPARE(fixture.currentPath(), QStringLiteral("/init"));
        QVERIFY(!startupCompleter().isCompleted());
        // The progress is already full while consent is awaited: the host, configuration and
        // translations are fetched before the question, so the dialog can show the remote policy.
        QCOMPARE(splash->progressBar()->text(), QStringLiteral("100%"));
        QVERIFY(!service->requestsTo(QStringLiteral("/api/v3/configurations")).isEmpty());
        QVERIFY(!service->requestsTo(QStringLiteral("/api/v3/translations")).isEmpty());
        // The remote policy text is what the dialog shows.
        QVERIFY(consent->findChild<QWidget*>(QStringLiteral("privacyPolicyText")));

        // The back action cannot dismiss it.
        QTest::keyClick(dialogHost()->top().dialog(), Qt::Key_Escape);
        // Compares the pointer, so a dialog that closed and was asked anew would fail as well.
        QVERIFY(fixture.topDialog<ConfirmDialog>() == consent);

        agree(consent);
        QVERIFY(QTest::qWaitFor([&] { return startupCompleter().isCompleted(); }, 10000));
        QCOMPARE(fixture.currentPath(), QStringLiteral("/"));
        // Compared as an optional, so that a missing preference and a stored false both fail.
        QCOMPARE(fixture.preferences().getBoolPreference(QStringLiteral("privacyPolicyAgreed")),
                 std::optional<bool>(true));
        QVERIFY(fixture.preferences().hasPreference(QStringLiteral("appInstallTime")));
    }

    // The core serves only seconds after its start; the configuration's routing mode is applied
    // then, and the first question does not wait for it.
    void firstRunAsksBeforeTheCoreIsReady() {
        auto service = startLaunchService(Json{{"default_routing_mode", "split"}});
        QVERIFY(service);
        fixture.setUp({service->baseUrl()});
        auto routing = std::make_shared<HeldRouting>();
        // Put in place before the root is shown, as the launch applies the configuration's routing
        // mode on its own.
        fixture.context->setTunnelOperations(routing);
        fixture.showRoot();
        auto* consent = fixture.waitDialog<ConfirmDialog>(QStringLiteral("privacyPolicyDialog"));
        QVERIFY(consent);
        // The context already holds the split mode from the configuration, while applying it to
        // the tunnel is still held back.
        QVERIFY(!fixture.context->isGlobalMode());
        QCOMPARE(routing->applied, 0);
        routing->ready.complete();
        // Polled, as the held change may need the event loop before it is counted.
        QTRY_COMPARE(routing->applied, 1);
        agree(consent);
        QVERIFY(QTest::qWaitFor([&] { return startupCompleter().isCompleted(); }, 10000));
    }

    // As the start-up does it: the real core bound with the operations held until then, its
    // readiness far off (the test takes that wait in hand). The consent question comes, and home
    // after it, while the readiness is still awaited; only the routing mode waits for it.
    void firstRunAsksWhileTheNativeReadinessIsPending() {
        // Declared first, so the defaults come back after the other locals are gone, whichever
        // line the test leaves by.
        const NativeDefaultsAtEnd defaults;
        auto service = startLaunchService(Json{{"default_routing_mode", "split"}});
        QVERIFY(service);
        fixture.setUp({service->baseUrl()});
        deviceIdentity().proxyOnlyPlatform = true;
        nativeBindingOverrides().libraryPath = std::nullopt;
        // Far beyond the waits of this test, so readiness cannot arrive by itself and hide a
        // launch that waits for it.
        nativeBindingOverrides().readinessDelay = 1h;
        startup::holdTunnelOperations(*fixture.context);
        QVERIFY(awaitTask(startup::bindNativeLibrary(*fixture.context), 30000));
        QVERIFY(fixture.context->hasNativeReady());
        Completer<> readiness;
        // Replaces the readiness that binding set up with one the test completes. It has to happen
        // before anything waits, or noteNativeReady() and the launch would be left waiting for the
        // one an hour away.
        fixture.context->setNativeReady(readiness);
        auto ready = std::make_shared<bool>(false);
        detach(noteNativeReady(fixture.context.get(), ready));

        fixture.showRoot();
        auto* consent = fixture.waitDialog<ConfirmDialog>(QStringLiteral("privacyPolicyDialog"));
        QVERIFY(consent);
        QVERIFY(!*ready);
        QVERIFY(!fixture.context->isGlobalMode());
        agree(consent);
        QVERIFY(QTest::qWaitFor([&] { return startupCompleter().isCompleted(); }, 10000));
        QCOMPARE(fixture.currentPath(), QStringLiteral("/"));
        QVERIFY(!*ready);

        // The native side serves: what waited for it goes on and ends.
        readiness.complete();
        // Checked with no wait in between: complete() resumes those who wait before it returns.
        QVERIFY(*ready);
        // The held routing change works under this lock. Neither a holder nor anyone waiting means
        // it has ended, so the tear-down does not cut into it.
        AsyncLock& lock = fixture.context->connectionLock();
        QVERIFY(QTest::qWaitFor([&] { return !lock.isHeld() && lock.waiting() == 0; }, 15000));
    }

    void laterRunSkipsConsent() {
        auto service = startLaunchService();
        QVERIFY(service);
        // Nobody presses a button in this test, so a consent question would hold the launch until
        // the time limit and make this call return false.
        QVERIFY(fixture.launchAgreed(*service));
        QCOMPARE(fixture.currentPath(), QStringLiteral("/"));
        QVERIFY(!fixture.topDialog<ConfirmDialog>());
    }

    void theLaunchLoadsTheNodeListIntoTheRootsModel() {
        auto service = startLaunchService();
        QVERIFY(service);
        // Answers are registered before launchAgreed(), which starts the launch and so the
        // requests for them.
        answerNodeList(*service, Json::array({nodeEntry("1", "free", "us", 9),
                                              nodeEntry("2", "vip", "jp", 9)}));
        answerRegionNames(*service, Json{{"en", {{"us", "United States"}, {"jp", "Japan"}}}});
        QVERIFY(fixture.launchAgreed(*service));
        auto nodes = registry().get<NodeListAccess>();
        QVERIFY(nodes);
        // The list may arrive after the first screen; the end of the start-up does not promise it,
        // nor that it has been stored.
        QVERIFY(QTest::qWaitFor([&] { return nodes->hasNodes(); }, 10000));
        QVERIFY(
            QTest::qWaitFor([&] { return fixture.stored(keys::nodes.text()).has_value(); }, 5000));
        // Both entries are stored, the "vip" one too, although nobody is signed in. The cast gives
        // QCOMPARE the same type on both sides.
        QCOMPARE(fixture.stored(keys::nodes.text())->size(), std::size_t(2));
        QVERIFY(QTest::qWaitFor(
            [&] { return nodes->regionNames().value("en").value("jp") == "Japan"; }, 5000));
    }

    void agreedRunShowsTheLaunchAdOnceTheAdsHaveLoaded() {
        auto service = startLaunchService();
        QVERIFY(service);
        std::shared_ptr<FlaggingContent> content;
        // Installed between setUp() and the root, so the launch finds this content from its first
        // step.
        QVERIFY(fixture.launchAgreed(*service, [&] { content = install<FlaggingContent>(); }));
        // The wait gives up after a minute; the ad comes as soon as the ads' load has ended.
        QVERIFY(QTest::qWaitFor([&] { return !content->shownSlots.isEmpty(); }, 15000));
        // The whole list is compared: the launch slot was shown once and no other slot with it.
        QCOMPARE(content->shownSlots, QStringList{QStringLiteral("launch")});
        QVERIFY(!content->adLoads.isEmpty());
        QVERIFY(!isLoading(*hostLayerClient(), QStringLiteral("ads")));
    }

    void signedInUserIsRefreshedAndKept() {
        auto service = startLaunchService(Json{{"default_routing_mode", "split"}});
        QVERIFY(service);
        service->handle(QStringLiteral("/api/v3/user/get"), [](const RecordedRequest&) {
            Json answer = {{"status", "ok"},
                           {"token", {{"token", "t-1"}, {"id", 1}}},
                           {"user",
                            {{"uid", "42"},
                             {"name", "alice"},
                             {"endtime", "2099-01-01 00:00:00"},
                             {"access", {{"type", "vip"}}}}}};
            return FakeAnswer::json(answer);
        });
        service->answer(QStringLiteral("/api/v3/user/access/get"),
                        FakeAnswer::json(Json{{"status", "ok"}, {"accesses", Json::array()}}));
        fixture.setUp({service->baseUrl()});
        RecordingAccessModel access;
        install<RecordingStoreAccounts>()->model = &access;
        // The stored record names no access, while the service's answer says "vip". The user type
        // checked below can therefore only come from the refresh.
        Json stored = userToJson(parseUserAnswer(Json{
            {"status", "ok"},
            {"token", {{"token", "t-1"}}},
            {"user", {{"uid", "42"}, {"name", "alice"}, {"endtime", "2099-01-01 00:00:00"}}}}));
        QVERIFY(awaitTask(secureWrite(toJsonText(stored), QStringLiteral("user"), fixture.store)));
        installUserModel(std::make_shared<UserModel>());
        QVERIFY(awaitTask(
            fixture.preferences().setPreference(QStringLiteral("privacyPolicyAgreed"), true)));
        fixture.showRoot();
        QVERIFY(QTest::qWaitFor([&] { return startupCompleter().isCompleted(); }, 15000));
        QVERIFY(userModelOf()->isSignedIn());
        QCOMPARE(userModelOf()->userType(), QStringLiteral("vip"));
        QCOMPARE(service->requestsTo(QStringLiteral("/api/v3/user/get")).size(), 1);
        // The accesses are loaded with the first screen, with the kept record's token.
        const auto accesses = service->requestsTo(QStringLiteral("/api/v3/user/access/get"));
        QCOMPARE(accesses.size(), 1);
        // toJsonText() keeps the quotes of a JSON string, hence the quotes in the expected text.
        QCOMPARE(toJsonText(accesses[0].params()["token"]), QStringLiteral("\"t-1\""));
        QCOMPARE(access.loads, 1);
        // The configuration's routing mode is taken while the user has never chosen one.
        QVERIFY(!fixture.context->isGlobalMode());
    }

    // When the status request fails with a server error, the stored user is signed out and the
    // launch still ends.
    void failedStatusSignsTheStoredUserOut() {
        auto service = startLaunchService();
        QVERIFY(service);
        service->answer(QStringLiteral("/api/v3/user/get"),
                        FakeAnswer::json(Json{{"reason", "broken"}}, 500));
        fixture.setUp({service->baseUrl()});
        Json stored = userToJson(parseUserAnswer(Json{
            {"status", "ok"},
            {"token", {{"token", "t-1"}, {"id", 5}}},
            {"user", {{"uid", "42"}, {"name", "alice"}, {"endtime", "2099-01-01 00:00:00"}}}}));
        QVERIFY(awaitTask(secureWrite(toJsonText(stored), QStringLiteral("user"), fixture.store)));
        installUserModel(std::make_shared<UserModel>());
        QVERIFY(awaitTask(
            fixture.preferences().setPreference(QStringLiteral("privacyPolicyAgreed"), true)));
        fixture.showRoot();
        QVERIFY(QTest::qWaitFor([&] { return startupCompleter().isCompleted(); }, 15000));
        QVERIFY(!userModelOf()->user());
        // The model is already without a user when the start-up ends; the stored record may go a
        // little later, so it is waited for.
        QVERIFY(QTest::qWaitFor([&] { return !fixture.stored(QStringLiteral("user")); }, 5000));
        // Locally only, and the accesses of a user who is gone are not asked for.
        QVERIFY(service->requestsTo(QStringLiteral("/api/v3/user/token/delete")).isEmpty());
        QVERIFY(service->requestsTo(QStringLiteral("/api/v3/user/access/get")).isEmpty());
    }

    void noServiceShowsHostFailureAfterConsent() {
        // The default hub refuses each connection, so the launch finds no host.
        fixture.setUp();
        fixture.showRoot();
        auto* consent = fixture.waitDialog<ConfirmDialog>(QStringLiteral("privacyPolicyDialog"));
        QVERIFY(consent);
        // The failure is known by now but held back: consent is asked first and the host failure
        // is told after it.
        QVERIFY(!fixture.topDialog<MessageDialog>());
        agree(consent);

        auto* failure = fixture.waitDialog<MessageDialog>(QStringLiteral("hostFailureDialog"));
        QVERIFY(failure);
        QVERIFY(!failure->lines().isEmpty());
        QVERIFY(!failure->lines().first().isEmpty());
        QCOMPARE(failure->titleLabel()->text(), translate(QStringLiteral("host_get_failed_title")));
        // A refused connection is a client error of the HTTP layer: the repair is offered.
        QCOMPARE(failure->dismissButton()->text(), translate(QStringLiteral("repair_network")));
        // The first screen waits for the dialog.
        QCOMPARE(fixture.currentPath(), QStringLiteral("/init"));
        // Closing the dialog without the repair is enough to let the launch go on: the client
        // opens home even with no host.
        dialogHost()->top().close();
        QVERIFY(QTest::qWaitFor([&] { return startupCompleter().isCompleted(); }, 5000));
        QCOMPARE(fixture.currentPath(), QStringLiteral("/"));
    }

    void aStoreSetAsideIsToldOnceBeforeConsent() {
        auto service = startLaunchService();
        QVERIFY(service);
        fixture.setUp({service->baseUrl()});
        // The store of this start could not be read as a whole at its first use.
        fixture.memory->entries.insert(QStringLiteral("deviceID"), QStringLiteral("old"));
        // Marks the store as unreadable with an entry already in it. The check then moves the
        // contents aside under a name of their own, which the notice has to tell the user.
        fixture.memory->damaged = true;
        QVERIFY(awaitTask(checkStoreKey(fixture.memory)));
        QCOMPARE(fixture.memory->setAsideStores.size(), 1);
        const QString aside = fixture.memory->setAsideStores.firstKey();

        fixture.showRoot();
        auto* notice = fixture.waitDialog<MessageDialog>(QStringLiteral("storeRecoveryDialog"));
        QVERIFY(notice);
        QCOMPARE(notice->titleLabel()->text(), translate(QStringLiteral("store_recovered_title")));
        QVERIFY(notice->lines().join(u'\n').contains(aside));
        QVERIFY(
            notice->lines().first().contains(translate(QStringLiteral("store_recovered_damaged"))));
        // Consent waits until the user has read why it is asked again: it does not come within
        // this.
        QTest::qWait(200);
        QCOMPARE(dialogHost()->openCount(), 1);

        QVERIFY(test::userClick(notice->dismissButton()));
        auto* consent = fixture.waitDialog<ConfirmDialog>(QStringLiteral("privacyPolicyDialog"));
        agree(consent);
        QVERIFY(QTest::qWaitFor([&] { return startupCompleter().isCompleted(); }, 15000));
        // The note about the recovery is removed once it has been read, so the next start does not
        // tell it again.
        QVERIFY(!fixture.memory->entries.contains(keys::storeRecovery.text()));
        // The old contents are still there under that name: the store was set aside, not deleted.
        QCOMPARE(fixture.memory->setAsideStores.value(aside).value(QStringLiteral("deviceID")),
                 QStringLiteral("old"));
    }

    // The launch writes where it goes ("Go to screen ..." in a debug build); the link's secrets
    // never reach the file in any build.
    void linkSecretsNeverReachTheLog() {
        auto service = startLaunchService();
        QVERIFY(service);
        fixture.setUp({service->baseUrl()});
        QVERIFY(awaitTask(
            fixture.preferences().setPreference(QStringLiteral("privacyPolicyAgreed"), true)));
        // The link carries two secrets and a harmless title; the log has to hide the values of all
        // three, not only those of parameters known to be secret.
        initialLink() = QUrl(
            QStringLiteral("tesk://open/faq?title=Hello&token=tok-7f3a9c21&password=pw-Secr3t-55"));
        fixture.showRoot();
        QVERIFY(QTest::qWaitFor([&] { return startupCompleter().isCompleted(); }, 15000));
        // No notice is expected, so the wait would use up its whole limit; 50 ms replaces the
        // default of 15 seconds.
        QVERIFY(!fixture.waitDialog<MessageDialog>(QStringLiteral("storeRecoveryDialog"), 50));
        const QString log = fixture.log();
        // The line with the target is written only when debug logging is on, so it is looked for
        // only then. Its "***" shows that the parameter's name is kept and its value masked.
        if (debugLogEnabled())
            QVERIFY(log.contains(QStringLiteral("Go to screen tesk://open/faq?title=***")));
        QVERIFY(!log.contains(QStringLiteral("tok-7f3a9c21")));
        QVERIFY(!log.contains(QStringLiteral("pw-Secr3t-55")));
        QVERIFY(!log.contains(QStringLiteral("Hello")));
    }
};

TESK_TEST(LaunchSequenceTest)
#include "tst_launch_sequence.moc"
