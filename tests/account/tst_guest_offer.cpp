#include "account/guest_session.h"
#include "account/screens/account_required_sheet.h"
#include "account/screens/guest_offer.h"
#include "account/user_model.h"
#include "app/app_root.h"
#include "app/route_screens.h"
#include "app/router.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/stored_keys.h"
#include "ui/button_style.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/navigation.h"

#include "account_fixture.h"

#include "support/home_root.h"
#include "support/press.h"
#include "support/recording_parts.h"
#include "support/test_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <memory>

using namespace tesk;
using namespace tesk::test;

namespace {

// Tests count the requests to this path to show that a flow sent exactly one, or none.
const char* kGuestPath = "/api/v3/guest/get";

// Serves both as the service's reply to a guest start and, through parseGuestAnswer, as a guest
// record the device already holds.
Json guestAnswer() {
    return Json{{"status", "ok"},
                {"guest",
                 {{"token", {{"token", "guest-token-1"}, {"uid", "20001"}}},
                  {"access", {{"end", "2099-01-01 00:00:00"}, {"flow", 1024}}}}}};
}

// The home screen's side of the guest offer: records which of its dialogs were asked for and
// answers each with the test's choice.
class TestHome : public QWidget, public GuestOfferHome {
public:
    // Dialogs in the order they were asked for; a failure is noted with its message, as in
    // "failure: busy today".
    QStringList shown;
    // Prepared results by kind of dialog. A kind with no entry gives an empty result, as if no
    // choice had been made.
    QHash<QString, DialogResult> answers;
    int nodeReloads = 0;
    bool busy = false;

    QWidget* homeView() override { return this; }
    bool guestBusy() const override { return busy; }
    void setGuestBusy(bool value) override { busy = value; }

    // These coroutines return without suspending, so a flow using this home passes straight
    // through its dialogs and waits only for other things, such as the service.
    QCoro::Task<DialogResult> showGuestTrialDialog() override { co_return answer("trial"); }
    QCoro::Task<DialogResult> showGuestStatusDialog() override { co_return answer("status"); }
    // The message goes into the record, but the answer is still looked up under "failure" alone.
    QCoro::Task<DialogResult> showGuestFailureDialog(QString message) override {
        co_return answer(QStringLiteral("failure: ") + message);
    }
    QCoro::Task<DialogResult> showGuestOffDialog() override { co_return answer("off"); }
    QCoro::Task<DialogResult> showGuestSuccessDialog() override { co_return answer("success"); }
    QCoro::Task<> reloadNodesForGuest() override {
        ++nodeReloads;
        co_return;
    }

private:
    DialogResult answer(const QString& dialog) {
        shown << dialog;
        // Takes the part before the first colon, so "failure: busy today" becomes "failure", and a
        // name without a colon is used whole.
        const QString kind = dialog.section(u':', 0, 0);
        return answers.value(kind, std::nullopt);
    }
};

// A home screen that shows the real guest dialogs.
class DialogHome : public QWidget, public GuestOfferHome {
public:
    bool busy = false;
    int nodeReloads = 0;
    // None of the dialog methods is overridden in this class, which is what leaves them to
    // GuestOfferHome.
    QWidget* homeView() override { return this; }
    bool guestBusy() const override { return busy; }
    void setGuestBusy(bool value) override { busy = value; }
    QCoro::Task<> reloadNodesForGuest() override {
        ++nodeReloads;
        co_return;
    }
};

// Takes the task by value, so the coroutine owns it until it ends. The flag is shared, so it stays
// valid even if the test returns first. A task that ends in an exception leaves the flag false.
QCoro::Task<> markDone(QCoro::Task<> task, std::shared_ptr<bool> done) {
    co_await task;
    *done = true;
}

// Starts a flow without waiting for it; the flag says when it has ended.
std::shared_ptr<bool> started(QCoro::Task<> task) {
    auto done = std::make_shared<bool>(false);
    // The task runs up to its first suspension before this returns, so early effects such as the
    // busy state can be checked straight after the start.
    detach(markDone(std::move(task), done));
    return done;
}

// The top dialog when it is the one named.
MessageDialog* openDialogNamed(const char* name) {
    // The host is asked for its count first, because top() is meant for a host that has a dialog
    // open.
    DialogHost* host = dialogHost();
    if (!host || host->openCount() == 0)
        return nullptr;
    // A top dialog of another type, or with another name, counts as not open yet, so callers can
    // poll with this.
    auto* dialog = qobject_cast<MessageDialog*>(host->top().dialog());
    return dialog && dialog->objectName() == QLatin1String(name) ? dialog : nullptr;
}

MessageDialog* openAccountSheet() {
    return openDialogNamed("accountRequiredDialog");
}

} // namespace

class GuestOfferTest : public QObject {
    Q_OBJECT

    AccountFixture fixture;
    // Owns the router and the screens, so the two raw pointers below are valid only while it
    // lives.
    std::unique_ptr<AppRoot> root;
    Router* router = nullptr;
    // A child of the home screen, which deletes it. A test that deletes it earlier must set this
    // to null, because allEnded() reads through it.
    TestHome* home = nullptr;
    std::shared_ptr<RecordingConnectFlow> connectFlow;

    // Gives an empty string when the current screen is not a placeholder page, so a comparison
    // with a route name fails cleanly instead of crashing.
    QString topRoute() const {
        auto* page = qobject_cast<RoutePlaceholderPage*>(router->currentScreen());
        return page ? page->routeName() : QString();
    }

    // The two switches are spelt differently, "true" and "false" for one, "on" and "off" for the
    // other, and the tests count on both spellings being understood.
    void setSwitches(bool guestOn, bool repeat) {
        appGlobals().remoteConfig["guest_mode_status"] = guestOn ? "true" : "false";
        appGlobals().remoteConfig["guest_mode_repeat_status"] = repeat ? "on" : "off";
    }

    // A device on which the mark was never stored counts as unmarked.
    bool guestMarked() {
        return preferenceStoreInstance()->getBoolPreference(keys::guest).value_or(false);
    }

    // Nothing of a guest start is left behind.
    bool allEnded() const { return !home->busy && dialogHost()->openCount() == 0; }

private slots:
    void init() {
        QVERIFY(fixture.setUp());
        fixture.context->setNativeSecurityVersion(QStringLiteral("sv"));
        fixture.context->setNativeSign(QStringLiteral("sign"));
        connectFlow = install<RecordingConnectFlow>();
        root = startRootAtHome();
        router = root->router();
        home = new TestHome;
        home->setParent(router->currentScreen());
        fixture.makeModel();
    }
    void cleanup() {
        root.reset();
        home = nullptr;
        fixture.tearDown();
    }

    // Which dialog the offer leads to, by the switches, the device's mark, an ended guest
    // record and where the offer came from.
    void offerMatrix_data() {
        QTest::addColumn<bool>("guestOn");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("used");
        QTest::addColumn<bool>("endedGuest");
        QTest::addColumn<bool>("connectAfter");
        QTest::addColumn<QString>("expected");
        // With guest mode off the answer is the account sheet, whether or not repeats are allowed.
        QTest::newRow("off, repeat on, connect")
            << false << true << false << false << true << "account";
        QTest::newRow("off, repeat on, entry")
            << false << true << false << true << false << "account";
        QTest::newRow("used, no repeat, connect")
            << true << false << true << true << true << "account";
        // The status dialog needs three things together: a used device, a guest record and an
        // offer from the entry. From the connect button, or without the record, the account sheet
        // comes instead.
        QTest::newRow("used, no repeat, entry, ended guest")
            << true << false << true << true << false << "status";
        QTest::newRow("used, no repeat, entry, no record")
            << true << false << true << false << false << "account";
        // An unused device gets the trial even when repeats are off, and a used one gets it when
        // they are on.
        QTest::newRow("never used") << true << false << false << false << true << "trial";
        QTest::newRow("used, repeat allowed") << true << true << true << true << false << "trial";
    }
    void offerMatrix() {
        QFETCH(bool, guestOn);
        QFETCH(bool, repeat);
        QFETCH(bool, used);
        QFETCH(bool, endedGuest);
        QFETCH(bool, connectAfter);
        QFETCH(QString, expected);
        setSwitches(guestOn, repeat);
        // The mark is stored and awaited before the offer starts, because the offer decides by it.
        if (used)
            QVERIFY(awaitTask(preferenceStoreInstance()->setPreference(keys::guest, true)));
        if (endedGuest)
            userModelOf()->setUser(parseGuestAnswer(guestAnswer()));
        auto done = started(offerGuestMode(home, connectAfter));
        if (expected == QLatin1String("account")) {
            // The account sheet is a real dialog even with the recording home, so nothing is noted
            // in shown and the flow ends only after the sheet is closed by a click.
            QVERIFY(QTest::qWaitFor([] { return openAccountSheet() != nullptr; }, 5000));
            QVERIFY(home->shown.isEmpty());
            QVERIFY(userClick(openAccountSheet()->closeIcon()));
            QVERIFY(QTest::qWaitFor([&] { return *done; }, 5000));
        } else {
            QVERIFY(QTest::qWaitFor([&] { return *done; }, 5000));
            QCOMPARE(home->shown, QStringList{expected});
        }
        // Whichever dialog was reached, an offer alone must leave no busy state and no open
        // dialog.
        QVERIFY(allEnded());
        // Nothing was asked of the guest endpoint.
        QVERIFY(fixture.service->requestsTo(QString::fromLatin1(kGuestPath)).isEmpty());
    }

    void trialChoicesOpenTheirRoutes_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("route");
        QTest::newRow("login") << "login"
                               << "login";
        QTest::newRow("code") << "code"
                              << "code";
        // An empty choice stands for leaving the trial unanswered, which keeps the home screen on
        // top.
        QTest::newRow("none") << ""
                              << "home";
    }
    void trialChoicesOpenTheirRoutes() {
        QFETCH(QString, choice);
        QFETCH(QString, route);
        setSwitches(true, false);
        if (!choice.isEmpty())
            home->answers.insert(QStringLiteral("trial"), QVariant(choice));
        auto done = started(offerGuestMode(home));
        QVERIFY(QTest::qWaitFor([&] { return *done; }, 5000));
        // The chosen route must already be open when the flow ends, so there is no further wait
        // here.
        QCOMPARE(topRoute(), route);
        QVERIFY(fixture.service->requestsTo(QString::fromLatin1(kGuestPath)).isEmpty());
    }

    // The trial's guest choice: from the guest entry the success dialog, from the connect
    // button the connection; the device is marked either way and the nodes reload.
    void guestStartSucceeds_data() {
        QTest::addColumn<bool>("connectAfter");
        QTest::newRow("guest entry") << false;
        QTest::newRow("connect button") << true;
    }
    void guestStartSucceeds() {
        QFETCH(bool, connectAfter);
        setSwitches(true, false);
        fixture.service->answer(QString::fromLatin1(kGuestPath), FakeAnswer::json(guestAnswer()));
        // This is the choice that turns the offer into a real start and so into a request.
        home->answers.insert(QStringLiteral("trial"), QVariant(QStringLiteral("guest")));
        auto done = started(offerGuestMode(home, connectAfter));
        QVERIFY(QTest::qWaitFor([&] { return *done; }, 5000));
        QCOMPARE(fixture.service->requestsTo(QString::fromLatin1(kGuestPath)).size(), 1);
        QCOMPARE(userModelOf()->userType(), QStringLiteral("guest"));
        QCOMPARE(home->nodeReloads, 1);
        QVERIFY(guestMarked());
        // From the connect button the flow toggles the connection once and skips the success
        // dialog; from the entry it does the opposite.
        QCOMPARE(connectFlow->toggles, connectAfter ? 1 : 0);
        QCOMPARE(home->shown,
                 connectAfter ? QStringList{"trial"} : (QStringList{"trial", "success"}));
        QVERIFY(allEnded());
    }

    void refusalsShowTheFailureDialog_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shownText");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<QString>("route");
        // Reaching the limit marks the device as used, although no guest session was given.
        QTest::newRow("over limit") << "over limit guest"
                                    << "guest_mode_limit_reached" << true << "code";
        // A fault on the service's side must not use up the device's trial, so the mark stays off.
        QTest::newRow("redis") << "not connect redis"
                               << "guest_mode_off_msg" << false << "login";
        // The empty text means that an unknown reason is shown exactly as the service sent it.
        QTest::newRow("unknown reason") << "busy today"
                                        << "" << false << "home";
    }
    void refusalsShowTheFailureDialog() {
        QFETCH(QString, reason);
        QFETCH(QString, shownText);
        QFETCH(bool, marked);
        QFETCH(QString, route);
        setSwitches(true, false);
        fixture.service->answer(
            QString::fromLatin1(kGuestPath),
            FakeAnswer::json(Json{{"status", "fail"}, {"reason", toStd(reason)}}));
        // The type of the failure dialog's result matters: true leads to the code route, the text
        // "login" to sign-in, and no result leaves the home screen.
        if (route == QLatin1String("code"))
            home->answers.insert(QStringLiteral("failure"), QVariant(true));
        else if (route == QLatin1String("login"))
            home->answers.insert(QStringLiteral("failure"), QVariant(route));
        // Starts directly, without the offer, so the failure is the only dialog in the record.
        auto done = started(startGuestMode(home));
        QVERIFY(QTest::qWaitFor([&] { return *done; }, 5000));
        const QString text = shownText.isEmpty() ? reason : translate(shownText);
        QCOMPARE(home->shown, QStringList{QStringLiteral("failure: ") + text});
        QCOMPARE(guestMarked(), marked);
        QCOMPARE(topRoute(), route);
        // A refused start must leave no user behind.
        QVERIFY(!userModelOf()->user());
        QVERIFY(allEnded());
    }

    // The start looks at the switch again by itself, so an offer made while guest mode was on
    // cannot get a request through after it is turned off.
    void guestModeTurnedOffBeforeTheChoice() {
        setSwitches(false, false);
        auto done = started(startGuestMode(home));
        QVERIFY(QTest::qWaitFor([&] { return *done; }, 5000));
        QCOMPARE(home->shown, QStringList{"off"});
        QVERIFY(fixture.service->requestsTo(QString::fromLatin1(kGuestPath)).isEmpty());
        QVERIFY(allEnded());
    }

    // A second start while one is under way sends nothing; the first ends the busy state once.
    void secondStartDoesNothing() {
        setSwitches(true, false);
        FakeAnswer slow = FakeAnswer::json(guestAnswer());
        // The delay keeps the first start under way while the second is made.
        slow.delayMs = 300;
        fixture.service->answer(QString::fromLatin1(kGuestPath), slow);
        auto first = started(startGuestMode(home));
        // Busy is set before the first suspension, and that is what lets the second start see it
        // without the event loop having run.
        QVERIFY(home->busy);
        auto second = started(startGuestMode(home));
        // The second start has ended already, with no wait in between: it returned without
        // suspending.
        QVERIFY(*second);
        QVERIFY(QTest::qWaitFor([&] { return *first; }, 5000));
        QCOMPARE(fixture.service->requestsTo(QString::fromLatin1(kGuestPath)).size(), 1);
        QCOMPARE(home->shown, QStringList{"success"});
        QVERIFY(allEnded());
    }

    // A session-ending answer to a signed-in user signs out behind the logged-out notice; the
    // guest start still ends its busy state and its progress dialog.
    void forcedSignOutEndsTheBusyState() {
        // Installed before the request, so the notice is recorded and not really shown.
        auto notice = install<RecordingSessionEndNotice>();
        setSwitches(true, false);
        userModelOf()->setUser(signedInUser());
        fixture.service->answer(
            QString::fromLatin1(kGuestPath),
            FakeAnswer::json(Json{{"status", "fail"}, {"reason", "invalid token"}}));
        auto done = started(startGuestMode(home));
        QVERIFY(QTest::qWaitFor([&] { return *done; }, 5000));
        // The notice is awaited separately from the flow, so their order does not matter.
        QVERIFY(QTest::qWaitFor([&] { return notice->shown == 1; }, 5000));
        // The session's end has its own notice, so no failure dialog may be asked for as well.
        QVERIFY(home->shown.isEmpty());
        QVERIFY(allEnded());
    }

    // The home screen closing while the request runs: the late answer changes nothing there.
    void homeClosedDuringTheRequest() {
        setSwitches(true, false);
        FakeAnswer slow = FakeAnswer::json(guestAnswer());
        slow.delayMs = 200;
        fixture.service->answer(QString::fromLatin1(kGuestPath), slow);
        auto done = started(startGuestMode(home));
        delete home;
        // Keeps the pointer from dangling. The check at the end asks the dialog host directly,
        // because allEnded() would read through home.
        home = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return *done; }, 5000));
        QCOMPARE(dialogHost()->openCount(), 0);
    }

    // The account-required sheet's three buttons, clicked; with `replace` the choice takes the
    // calling page's place and declining closes the page.
    void accountSheetButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("depthChange");
        // The depth is counted from the open "about" page: opening a route on top adds 1,
        // replacing that page adds 0, and closing it takes 1 away.
        QTest::newRow("register") << "register" << false << "code" << 1;
        QTest::newRow("login") << "login" << false << "login" << 1;
        QTest::newRow("close") << "close" << false << "about" << 0;
        QTest::newRow("register, replace") << "register" << true << "code" << 0;
        QTest::newRow("login, replace") << "login" << true << "login" << 0;
        QTest::newRow("close, replace") << "close" << true << "home" << -1;
    }
    void accountSheetButtons() {
        QFETCH(QString, button);
        QFETCH(bool, replace);
        QFETCH(QString, route);
        QFETCH(int, depthChange);
        navigateTo(QStringLiteral("about"), router->currentScreen());
        QCOMPARE(topRoute(), QStringLiteral("about"));
        const int depth = router->depth();
        QElapsedTimer sinceAsked;
        // Started before the sheet is asked for, so the measured time is never shorter than the
        // delay the page has gone through.
        sinceAsked.start();
        auto done = started(showAccountRequiredSheet(router->currentScreen(), replace));
        QVERIFY(QTest::qWaitFor([] { return openAccountSheet() != nullptr; }, 5000));
        MessageDialog* sheet = openAccountSheet();
        QCOMPARE(sheet->titleLabel()->text(), translate(QStringLiteral("account_required_title")));
        QWidget* target = nullptr;
        // The sheet's register choice is its ordinary dismiss button, and login is an extra button
        // found by name.
        if (button == QLatin1String("register"))
            target = sheet->dismissButton();
        else if (button == QLatin1String("login"))
            target = sheet->findChild<StyledButton*>(QStringLiteral("accountRequiredLogin"));
        else
            target = sheet->closeIcon();
        QVERIFY(target);
        QVERIFY(userClick(target));
        QVERIFY(QTest::qWaitFor([&] { return *done; }, 5000));
        // A declined sheet closes its page once 350 ms have passed since it was asked for, not
        // before. A slow build can take that long to open it; the page then closes at once.
        if (replace && button == QLatin1String("close")) {
            // Checked only below 300 ms, which leaves 50 ms before the page may close, so a slow
            // run skips the check instead of failing.
            if (sinceAsked.elapsed() < 300)
                QCOMPARE(topRoute(), QStringLiteral("about"));
            QVERIFY(QTest::qWaitFor([&] { return topRoute() == route; }, 2000));
        } else {
            // Outlasts the 350 ms after which a declined sheet would close its page.
            QTest::qWait(400);
        }
        QCOMPARE(topRoute(), route);
        // The route name alone could not tell a page that was replaced from one that was covered;
        // the depth can.
        QCOMPARE(router->depth(), depth + depthChange);
    }

    // The real dialogs, clicked: the trial's guest choice starts the session and its success
    // dialog closes with its button.
    void trialAndSuccessDialogsClicked() {
        setSwitches(true, false);
        fixture.service->answer(QString::fromLatin1(kGuestPath), FakeAnswer::json(guestAnswer()));
        // A second home beside the recording one, also owned by the current screen. Only the home
        // passed to the flow takes part in it.
        auto* dialogHome = new DialogHome;
        dialogHome->setParent(router->currentScreen());
        auto done = started(offerGuestMode(dialogHome));
        // The returned pointer is itself the condition: null means keep waiting.
        QVERIFY(QTest::qWaitFor([] { return openDialogNamed("guestTrialDialog"); }, 5000));
        auto* trial = openDialogNamed("guestTrialDialog")
                          ->findChild<StyledButton*>(QStringLiteral("guestTrial"));
        QVERIFY(trial);
        QCOMPARE(trial->text(), translate(QStringLiteral("guest_trial")));
        QVERIFY(userClick(trial));
        QVERIFY(QTest::qWaitFor([] { return openDialogNamed("guestSuccessDialog"); }, 5000));
        QCOMPARE(userModelOf()->userType(), QStringLiteral("guest"));
        // The busy state ends and the nodes reload while the success dialog is still open, not
        // after it is closed.
        QVERIFY(!dialogHome->busy);
        QCOMPARE(dialogHome->nodeReloads, 1);
        // The flow waits for this dialog, so it cannot end before the click.
        QVERIFY(userClick(openDialogNamed("guestSuccessDialog")->dismissButton()));
        QVERIFY(QTest::qWaitFor([&] { return *done; }, 5000));
        QCOMPARE(dialogHost()->openCount(), 0);
    }

    // A refusal's dialog leads to sign-in by its footer button.
    void failureDialogLeadsToSignIn() {
        setSwitches(true, false);
        // Another reason than in the refusal table, but it must lead to the same text as the
        // reached limit.
        fixture.service->answer(
            QString::fromLatin1(kGuestPath),
            FakeAnswer::json(Json{{"status", "fail"}, {"reason", "invalid client ip"}}));
        auto* dialogHome = new DialogHome;
        dialogHome->setParent(router->currentScreen());
        auto done = started(startGuestMode(dialogHome));
        QVERIFY(QTest::qWaitFor([] { return openDialogNamed("guestFailureDialog"); }, 5000));
        MessageDialog* failure = openDialogNamed("guestFailureDialog");
        QCOMPARE(failure->lines(),
                 QStringList{translate(QStringLiteral("guest_mode_limit_reached"))});
        auto* login = failure->findChild<StyledButton*>(QStringLiteral("guestLogin"));
        QVERIFY(login);
        // The click has to close the dialog, open sign-in and let the flow end, which the next
        // checks confirm in turn.
        QVERIFY(userClick(login));
        QVERIFY(QTest::qWaitFor([&] { return *done; }, 5000));
        QCOMPARE(topRoute(), QStringLiteral("login"));
        QVERIFY(!dialogHome->busy);
        QCOMPARE(dialogHost()->openCount(), 0);
    }

    // Every text of the open sheet is read again in the new language.
    void sheetTextsFollowTheLanguage() {
        auto done = started(showAccountRequiredSheet(router->currentScreen()));
        QVERIFY(QTest::qWaitFor([] { return openAccountSheet() != nullptr; }, 5000));
        MessageDialog* sheet = openAccountSheet();
        auto* login = sheet->findChild<StyledButton*>(QStringLiteral("accountRequiredLogin"));
        QVERIFY(login);
        // Confirms the English starting point, so the texts below can only come from the change of
        // language.
        QCOMPARE(login->text(), QStringLiteral("I have an account"));
        localeModelOf()->setLanguageCode(QStringLiteral("zh_hans"));
        // A posted event belongs to Qt, which deletes it after delivery, so it has to be created
        // on the heap. It arrives only when the event loop runs, hence the retrying check on the
        // title.
        QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
        QTRY_COMPARE(sheet->titleLabel()->text(), QStringLiteral("需要账号"));
        // Compared without a wait: once the title has changed, the other texts must have changed
        // with it.
        QCOMPARE(login->text(), QStringLiteral("我已有账号"));
        QCOMPARE(sheet->dismissButton()->text(), QStringLiteral("创建账号"));
        // Put back so that tests which run later read English texts again.
        localeModelOf()->setLanguageCode(QStringLiteral("en"));
        QVERIFY(userClick(sheet->closeIcon()));
        QVERIFY(QTest::qWaitFor([&] { return *done; }, 5000));
    }
};

// The moc include has to follow here, since the Q_OBJECT class has no header of its own.
TESK_TEST(GuestOfferTest)
#include "tst_guest_offer.moc"
