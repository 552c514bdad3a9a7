// A service that takes a request and then says nothing: every flow of the client ends in its
// failure once the stall limit passes, and the screen is usable again.

#include "account/screens/account_routes.h"
#include "account/screens/device_list_page.h"
#include "account/screens/email_completion_field.h"
#include "account/screens/guest_offer.h"
#include "account/screens/login_page.h"
#include "account/screens/my_account_page.h"
#include "account/screens/password_field.h"
#include "account/screens/register_page.h"
#include "api/host_lists.h"
#include "api/http_exchange.h"
#include "api/refresh_bookkeeping.h"
#include "api/remote_config.h"
#include "connection/app_context.h"
#include "connection/host_lookup.h"
#include "core/localisation.h"
#include "ui/button_style.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/tile_button.h"

#include "account/form_screen_fixture.h"
#include "launch/launch_fixture.h"

#include "support/fake_account_changes.h"
#include "support/press.h"
#include "support/test_main.h"

#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <optional>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

namespace {

// Short enough for a test, long enough that every answered request of a loaded sanitizer run
// keeps moving within it.
constexpr auto kStall = 1500ms;
// How long a flow may take past the stall limit to show its failure.
constexpr int kSlackMs = 8000;

const QString kPassword = QStringLiteral("Secret-pass-77");
const QString kEmail = QStringLiteral("alice@example.com");
const QString kGuestPath = QStringLiteral("/api/v3/guest/get");
const QString kConfigPath = QStringLiteral("/api/v3/configurations");

// Selects the member function that a data row runs; everyFlowEndsInItsFailure() maps each value to
// one.
enum class Flow {
    SignIn,
    SignUp,
    GuestStart,
    Deletion,
    DeviceChoice,
    LaunchConfig,
    LaunchSilentHost,
    RefreshConfig,
    NodeLookup
};

// Keeps the event loop running for up to 1500 + 8000 = 9500 ms and returns as soon as the
// condition holds.
bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, int(kStall.count()) + kSlackMs);
}

// Each poll stores what it found, so the result is null if the dialog did not appear in time;
// callers check it before use.
MessageDialog* waitForDialog(const char* name) {
    MessageDialog* dialog = nullptr;
    (void)waitFor([&] { return (dialog = topDialogNamed(name)) != nullptr; });
    return dialog;
}

// Types through key events instead of setting the text, so the fields react as they do to a user.
void typeCredentials(LoginPage* page) {
    page->accountField()->lineEdit()->setFocus();
    QTest::keyClicks(page->accountField()->lineEdit(), kEmail);
    page->passwordField()->lineEdit()->setFocus();
    QTest::keyClicks(page->passwordField()->lineEdit(), kPassword);
}

// Sessions in the form a refused device check lists them. deviceChoice() picks the one with id 12.
Json twoSessions() {
    return Json::array({{{"id", 11}, {"device", "laptop-1"}, {"device_name", "Old laptop"}},
                        {{"id", 12}, {"device", "phone-2"}, {"device_name", "Phone"}}});
}

// A home screen that shows the real guest dialogs.
class DialogHome : public QWidget, public GuestOfferHome {
public:
    bool busy = false;
    QWidget* homeView() override { return this; }
    bool guestBusy() const override { return busy; }
    void setGuestBusy(bool value) override { busy = value; }
    QCoro::Task<> reloadNodesForGuest() override { co_return; }
};

// A resolver that takes every look-up and answers none until it is let go.
class SilentResolver : public HostResolver {
public:
    // Shared by all the look-ups; completing it once, as cleanup() does, releases them.
    Completer<QStringList> held;
    int asked = 0;
    QCoro::Task<QStringList> lookUp(QString) override {
        ++asked;
        // The copy lives in the coroutine's frame and waits on the same completion as the member.
        Completer<QStringList> wait = held;
        co_return co_await wait;
    }
};

// Owns the task while it runs and raises the flag only if it ends without throwing. The flag is
// shared, so a test that returned early does not leave the coroutine writing to a dead local.
QCoro::Task<> markDone(QCoro::Task<> task, std::shared_ptr<bool> done) {
    co_await task;
    *done = true;
}

// A dialog's widget can still be found after the dialog was closed, so its handle is asked whether
// it is open. Without a host there is no dialog to find.
bool progressOpen() {
    DialogHost* host = dialogHost();
    if (!host)
        return false;
    const auto dialogs = host->findChildren<QWidget*>(QStringLiteral("progressDialog"));
    return std::any_of(dialogs.begin(), dialogs.end(),
                       [host](QWidget* dialog) { return host->handleOf(dialog).isOpen(); });
}

} // namespace

// Lets Flow travel through the test table, whose cells are QVariants. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Flow)

class HeldRequestsTest : public QObject {
    Q_OBJECT

    std::optional<FormScreenFixture> form;
    std::optional<LaunchFixture> launch;
    // Held here and not in the flow, so that it lives until the launch fixture has been torn down.
    std::unique_ptr<FakeService> launchService;

    // Valid only in flows for which the form fixture was created; the launch flows leave form
    // empty.
    FakeService& accountService() { return *form->account.service; }

    // Holds the device check, which sign-in sends first, and expects the page to be usable
    // afterwards. The second half proves it by signing in for real from the same page.
    void signIn(const FakeAnswer& held) {
        accountService().answer(kDeviceCheckPath, held);
        LoginPage* page = form->openLogin();
        QVERIFY(page);
        typeCredentials(page);
        QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);
        MessageDialog* failure = waitForDialog("formFailureDialog");
        QVERIFY(failure);
        QCOMPARE(failure->titleLabel()->text(), translate(QStringLiteral("login_failed")));
        QCOMPARE(failure->lines(), QStringList{translate(QStringLiteral("error_7408"))});
        QVERIFY(!page->busy());
        QCOMPARE(page->submitButton()->label(), translate(QStringLiteral("login_button")));

        // The account operations that follow are sent again.
        QVERIFY(userClick(failure->dismissButton()));
        QVERIFY(QTest::qWaitFor([] { return !topDialogNamed("formFailureDialog"); }, 3000));
        // The held answer is replaced only after the failure was seen. The credentials are not
        // typed again, so the retry also shows that the page kept them.
        accountService().answer(kDeviceCheckPath, FakeAnswer::json(okAnswer()));
        accountService().answer(kSignInPath, FakeAnswer::json(statusAnswer()));
        accountService().answer(kStatusPath, FakeAnswer::json(statusAnswer()));
        QVERIFY(userClick(page->submitButton()));
        QVERIFY(QTest::qWaitFor([&] { return !form->topAs<LoginPage>(); }, 5000));
        QVERIFY(userModelOf()->isSignedIn());
    }

    // Same pattern as signIn(), with the sign-up request held. The retry uses the password and
    // code already in the fields and must reach the success dialog.
    void signUp(const FakeAnswer& held) {
        accountService().answer(kSignUpPath, held);
        RegisterPage* page =
            form->openRegister({{QStringLiteral("type"), QStringLiteral("register")},
                                {QStringLiteral("registerType"), QStringLiteral("email")},
                                {QStringLiteral("name"), QStringLiteral("new.user@example.com")},
                                {QStringLiteral("prev"), QStringLiteral("register")}});
        QVERIFY(page);
        page->passwordField()->lineEdit()->setFocus();
        QTest::keyClicks(page->passwordField()->lineEdit(), kPassword);
        page->codeField()->setFocus();
        QTest::keyClicks(page->codeField(), QStringLiteral("482913"));
        QTest::keyClick(page->submitButton(), Qt::Key_Return);
        MessageDialog* failure = waitForDialog("formFailureDialog");
        QVERIFY(failure);
        QCOMPARE(failure->titleLabel()->text(), translate(QStringLiteral("register_failed")));
        QCOMPARE(failure->lines(), QStringList{translate(QStringLiteral("error_7408"))});
        QVERIFY(!page->busy());

        QVERIFY(userClick(failure->dismissButton()));
        QVERIFY(QTest::qWaitFor([] { return !topDialogNamed("formFailureDialog"); }, 3000));
        accountService().answer(kSignUpPath, FakeAnswer::json(okAnswer()));
        accountService().answer(kSignInPath, FakeAnswer::json(statusAnswer()));
        accountService().answer(kStatusPath, FakeAnswer::json(statusAnswer()));
        QVERIFY(userClick(page->submitButton()));
        QVERIFY(QTest::qWaitFor([] { return topDialogNamed("registerSuccessDialog"); }, 5000));
    }

    // Guest mode is started with a home that only records its busy state, while the dialogs are
    // the real ones.
    void guestStart(const FakeAnswer& held) {
        appGlobals().remoteConfig["guest_mode_status"] = "true";
        appGlobals().remoteConfig["guest_mode_repeat_status"] = "off";
        accountService().answer(kGuestPath, held);
        auto* home = new DialogHome;
        // The form's top widget becomes the parent and thereby the owner, as nothing here deletes
        // the home.
        home->setParent(form->top());
        auto done = std::make_shared<bool>(false);
        // The task ends only after the failure dialog is closed, further down, so waiting for it
        // here would block the test; the flag reports its end instead.
        detach(markDone(startGuestMode(home), done));
        QVERIFY(QTest::qWaitFor([] { return progressOpen(); }, 3000));
        MessageDialog* failure = waitForDialog("guestFailureDialog");
        QVERIFY(failure);
        QCOMPARE(failure->lines(), QStringList{translate(QStringLiteral("error_7408"))});
        // The progress dialog must be gone once the failure shows, or it would keep covering the
        // screen.
        QVERIFY(!progressOpen());
        QVERIFY(failure->closeIcon() && userClick(failure->closeIcon()));
        QVERIFY(QTest::qWaitFor([&] { return *done; }, 3000));
        QVERIFY(!home->busy);
        QCOMPARE(dialogHost()->openCount(), 0);
    }

    // A deletion that gets no answer must not sign the user out, as the client cannot know whether
    // it took place.
    void deletion(const FakeAnswer& held) {
        registerRouteScreen(myAccountRoute());
        // The setting is JSON text inside a string. It is put in place before the page opens, and
        // the page is then expected to have its delete button.
        appGlobals().remoteConfig["acc_deletion_status"] = R"({"status":"on","windows":"all"})";
        accountService().answer(kStatusPath, FakeAnswer::json(statusAnswer()));
        accountService().answer(QString::fromLatin1(kAccountDeletePath), held);
        userModelOf()->setUser(signedInUser());
        (void)awaitTask(userModelOf()->saveUser(signedInUser()));
        auto* page = form->openPage<MyAccountPage>(QStringLiteral("account"));
        QVERIFY(page && page->deleteButton());
        QVERIFY(userClick(page->deleteButton()));
        ConfirmDialog* confirm = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The dialog on top may be of another kind while this one is opening; the cast
                // then gives null and the wait goes on.
                confirm = qobject_cast<ConfirmDialog*>(dialogHost()->top().dialog());
                return confirm && confirm->objectName() == QLatin1String("accountDeletionDialog");
            },
            3000));
        auto* field = confirm->findChild<QLineEdit*>(QStringLiteral("deletionConfirmationField"));
        QVERIFY(field);
        field->clear();
        // The confirmation is the translated phrase and has to be typed into the field before the
        // confirm button is pressed.
        QTest::keyClicks(field, translate(QStringLiteral("confirm_delete_account")));
        QVERIFY(userClick(confirm->confirmButton()));
        // Seen in progress first, so that the later checks for an idle page prove a change and not
        // a deletion that never began.
        QVERIFY(QTest::qWaitFor([&] { return page->deleting() && progressOpen(); }, 3000));

        MessageDialog* failure = waitForDialog("formFailureDialog");
        QVERIFY(failure);
        QCOMPARE(failure->lines(),
                 QStringList{translate(QStringLiteral("acc_deletion_error_msg"))});
        QVERIFY(!page->deleting());
        QVERIFY(!progressOpen());
        QVERIFY(userModelOf()->isSignedIn());
        QVERIFY(userClick(failure->dismissButton()));
        QVERIFY(QTest::qWaitFor([] { return dialogHost()->openCount() == 0; }, 3000));
    }

    // The device check is refused with a list of sessions, which brings up the device page. The
    // held answer is on the sign-in request that follows the choice, so the stall comes in the
    // second stage.
    void deviceChoice(const FakeAnswer& held) {
        accountService().answer(
            kDeviceCheckPath,
            FakeAnswer::json(refusal(QStringLiteral("invalid link"), {{"tokens", twoSessions()}})));
        accountService().answer(kSignInPath, held);
        LoginPage* page = form->openLogin();
        QVERIFY(page);
        typeCredentials(page);
        QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);
        DeviceListPage* list = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (list = form->topAs<DeviceListPage>()); }, 5000));
        list->unbind(QStringLiteral("12"));
        QVERIFY(QTest::qWaitFor([] { return progressOpen(); }, 3000));

        MessageDialog* failure = waitForDialog("formFailureDialog");
        QVERIFY(failure);
        QCOMPARE(failure->lines(), QStringList{translate(QStringLiteral("error_7408"))});
        QVERIFY(!progressOpen());
        // The very same page must still be on top with its row no longer loading, so the user can
        // choose again.
        QCOMPARE(form->topAs<DeviceListPage>(), list);
        QVERIFY(!list->rowLoading(QStringLiteral("12")));
        QVERIFY(!userModelOf()->isSignedIn());
    }

    // The launch goes on past a configuration that never comes: the first screen opens.
    void launchConfig(const FakeAnswer& held) {
        launchService = startLaunchService();
        QVERIFY(launchService);
        launchService->answer(kConfigPath, held);
        launch.emplace();
        // The short limit has to apply while launchAgreed() is running, so it is handed over as a
        // callback. refreshConfig() can set it afterwards, because its launch gets normal answers.
        QVERIFY(
            launch->launchAgreed(*launchService, [] { httpExchangeLimits().stallLimit = kStall; }));
        QCOMPARE(launch->currentPath(), QStringLiteral("/"));
        // Makes sure that the configuration was really asked for; a launch that skipped the
        // request would reach the first screen too.
        QVERIFY(!launchService->requestsTo(kConfigPath).isEmpty());
        QVERIFY(!isLoading(*hostLayerClient(), QStringLiteral("config")));
    }

    // A host that takes every request and answers none: the launch ends in the host failure
    // dialog, as for a host that refuses.
    void launchSilentHost(const FakeAnswer& held) {
        launchService = startHttpService();
        QVERIFY(launchService);
        // The answer is captured by value, because the service lives until cleanup(), after the
        // test's own copy is gone.
        launchService->setFallback([held](const RecordedRequest&) { return held; });
        launch.emplace();
        launch->setUp({launchService->baseUrl()});
        httpExchangeLimits().stallLimit = kStall;
        // Agreement is stored before the root is shown, so the launch does not wait for it.
        QVERIFY(awaitTask(
            launch->preferences().setPreference(QStringLiteral("privacyPolicyAgreed"), true)));
        launch->showRoot();
        // Allows 1500 * 4 + 3 * 8000 = 30000 ms, since several requests may stall one after
        // another before the launch gives up.
        auto* failure = launch->waitDialog<MessageDialog>(QStringLiteral("hostFailureDialog"),
                                                          int(kStall.count()) * 4 + 3 * kSlackMs);
        QVERIFY(failure);
        QCOMPARE(failure->titleLabel()->text(), translate(QStringLiteral("host_get_failed_title")));
        QVERIFY(!failure->lines().isEmpty());
        QCOMPARE(launch->currentPath(), QStringLiteral("/init"));
        // Startup is still waiting at "/init" behind the dialog; closing it lets the launch finish
        // on the home path.
        dialogHost()->top().close();
        QVERIFY(QTest::qWaitFor([] { return startupCompleter().isCompleted(); }, 5000));
        QCOMPARE(launch->currentPath(), QStringLiteral("/"));
    }

    // A refresh that never hears back ends, and the next one is sent.
    void refreshConfig(const FakeAnswer& held) {
        launchService = startLaunchService();
        QVERIFY(launchService);
        launch.emplace();
        QVERIFY(launch->launchAgreed(*launchService));
        httpExchangeLimits().stallLimit = kStall;
        launchService->answer(kConfigPath, held);
        ConfigRefreshOptions forced;
        // Forces the request, since the launch has just fetched a configuration and a refresh
        // might not be due.
        forced.force = true;
        const auto outcome = awaitTask(refreshRemoteConfig(forced), int(kStall.count()) + kSlackMs);
        // Two separate checks: the refresh ended within the limit, and it ended as a failure.
        QVERIFY(outcome);
        QVERIFY(!outcome->succeeded());
        QVERIFY(!isLoading(*hostLayerClient(), QStringLiteral("config")));

        answerConfig(*launchService, Json::object());
        // Counted after the failed refresh, so exactly one more request shows that the earlier
        // stall does not hold back the next one.
        const qsizetype sent = launchService->requestsTo(kConfigPath).size();
        const auto next = awaitTask(refreshRemoteConfig(forced), 10000);
        QVERIFY(next && next->succeeded());
        QCOMPARE(launchService->requestsTo(kConfigPath).size(), sent + 1);
    }

    // A node's host name whose look-up never ends is pushed as it stands.
    void nodeLookup() {
        auto resolver = std::make_shared<SilentResolver>();
        // Replaced before the AppContext is fetched, so that the context works with the silent
        // resolver.
        registry().replaceSingleton<HostResolver>(resolver);
        heldResolver = resolver;
        hostLookupLimits().limit = kStall;
        auto context = registry().get<AppContext>();
        QVERIFY(context);
        const auto addresses =
            awaitTask(context->resolveHostAddresses(QStringLiteral("n7.example")),
                      int(kStall.count()) + kSlackMs);
        QVERIFY(addresses);
        // An empty list is how the context reports that no address was found in time; the single
        // look-up shows that it did ask.
        QVERIFY(addresses->isEmpty());
        QCOMPARE(resolver->asked, 1);
    }

    // Keeps the resolver reachable after nodeLookup() returns, so that cleanup() can release the
    // look-up.
    std::shared_ptr<SilentResolver> heldResolver;

private slots:
    // Runs after a failed row too, wherever its flow stopped, so each part is taken down only if
    // it exists.
    void cleanup() {
        httpExchangeLimits() = {};
        // The look-up still waiting ends, so nothing is left suspended.
        if (heldResolver)
            heldResolver->held.complete(QStringList());
        heldResolver.reset();
        if (form) {
            // Undoes the registration made in deletion().
            unregisterRouteScreen(QStringLiteral("account"));
            form->tearDown();
            form.reset();
        }
        if (launch) {
            launch->tearDown();
            launch.reset();
        }
        // Goes after the launch fixture, so the service is still there while the fixture is torn
        // down.
        launchService.reset();
    }

    // Each flow against a service that takes its request and never answers, or answers the
    // head and then stops.
    void everyFlowEndsInItsFailure_data() {
        QTest::addColumn<Flow>("flow");
        QTest::addColumn<FakeAnswer>("held");
        const FakeAnswer silent = FakeAnswer::unanswered();
        // The head arrives and the body does not, so a limit that covered only the wait for the
        // first byte would not end this request.
        const FakeAnswer headOnly = FakeAnswer::headThenStall(FakeAnswer::json(okAnswer()));
        QTest::newRow("sign-in") << Flow::SignIn << silent;
        QTest::newRow("sign-in, head only") << Flow::SignIn << headOnly;
        QTest::newRow("sign-up") << Flow::SignUp << silent;
        QTest::newRow("guest start") << Flow::GuestStart << silent;
        QTest::newRow("account deletion") << Flow::Deletion << silent;
        QTest::newRow("sign-in after a device choice") << Flow::DeviceChoice << silent;
        QTest::newRow("configuration at launch") << Flow::LaunchConfig << silent;
        QTest::newRow("every request at launch") << Flow::LaunchSilentHost << silent;
        QTest::newRow("configuration at refresh") << Flow::RefreshConfig << headOnly;
        QTest::newRow("node address look-up") << Flow::NodeLookup << silent;
    }

    void everyFlowEndsInItsFailure() {
        QFETCH(Flow, flow);
        QFETCH(FakeAnswer, held);
        // The launch flows build their own LaunchFixture and set the limit at a point that suits
        // them; the others share the form fixture prepared here.
        if (flow != Flow::LaunchConfig && flow != Flow::LaunchSilentHost &&
            flow != Flow::RefreshConfig) {
            form.emplace();
            QVERIFY(form->setUp());
            httpExchangeLimits().stallLimit = kStall;
        }
        // A failed check returns only from the function it stands in, so each flow is the last
        // thing the test does.
        switch (flow) {
        case Flow::SignIn:
            return signIn(held);
        case Flow::SignUp:
            return signUp(held);
        case Flow::GuestStart:
            return guestStart(held);
        case Flow::Deletion:
            return deletion(held);
        case Flow::DeviceChoice:
            return deviceChoice(held);
        case Flow::LaunchConfig:
            return launchConfig(held);
        case Flow::LaunchSilentHost:
            return launchSilentHost(held);
        case Flow::RefreshConfig:
            return refreshConfig(held);
        case Flow::NodeLookup:
            return nodeLookup();
        }
    }
};

TESK_TEST(HeldRequestsTest)
#include "tst_held_requests.moc"
