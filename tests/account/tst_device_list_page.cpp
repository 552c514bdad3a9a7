/*
 * Drives the device list page against canned service answers and checks what its rows show and
 * what unbinding does to them. The page runs in two ways: opened without parameters it loads the
 * sessions of the signed-in account, and opened with a token list and a callback it only reports
 * which session was picked. Tests register their answers first, then open the page, then poll with
 * time limits, because loading and unbinding finish on the event loop. The fixture is set up and
 * torn down around every test, so answers and sign-in state do not carry over by way of the test
 * object.
 */
#include "core/localisation.h"
#include "ui/button_style.h"

#include "form_screen_fixture.h"

#include "support/press.h"
#include "support/recording_parts.h"
#include "support/render_shots.h"
#include "support/test_main.h"

#include "ui/ui_fixture.h"

#include <QLabel>

using namespace tesk;
using namespace tesk::test;

namespace {

// The first canned session carries this id, and the page is expected to recognise that row as the
// running device: one currentDevice label and no unbind button on it.
const QString kThisDevice = QStringLiteral("test-device-0001");

// Three sessions with less and less detail: 7 is complete, 8 lacks model and version, 9 has
// neither name, platform nor last use. The order matters, since tests pick entries by index and
// expect the unbind buttons in the same order.
Json accountSessions() {
    return Json::array({{{"id", 7},
                         {"device", toStd(kThisDevice)},
                         {"device_name", "This laptop"},
                         {"device_model", "ThinkPad X1"},
                         {"platform", "windows"},
                         {"device_os_version", "11"},
                         {"last_used", "2026-12-15 09:30:00"}},
                        {{"id", 8},
                         {"device", "phone-1"},
                         {"device_name", "Phone"},
                         {"platform", "android"},
                         {"last_used", "2026-12-01 18:00:00"}},
                        {{"id", 9}, {"device", "tablet-1"}}});
}

// Puts the given sessions under "tokens" in an otherwise ordinary status answer. The list is taken
// by value and moved in, so a caller's own copy stays usable.
Json statusWithSessions(Json sessions) {
    Json answer = statusAnswer();
    answer["tokens"] = std::move(sessions);
    return answer;
}

// Reads the page's session data, not its labels, so a session without a name gives "?" here and
// not the translated text for an unknown device.
QStringList shownNames(const DeviceListPage* page) {
    QStringList names;
    for (const Json& session : page->devices())
        names << jsonString(session, "device_name", QStringLiteral("?"));
    return names;
}

// The index counts buttons, not rows. With the three canned sessions the first row has no button,
// so 0 is session 8 and 1 is session 9. An index past the end gives null.
StyledButton* unbindButtonOf(DeviceListPage* page, int row) {
    const QList<StyledButton*> buttons =
        page->findChildren<StyledButton*>(QStringLiteral("unbindButton"));
    return row < buttons.size() ? buttons.at(row) : nullptr;
}

} // namespace

class DeviceListPageTest : public QObject {
    Q_OBJECT

    FormScreenFixture fixture;

    // Polls for up to 3 seconds until the top screen is a DeviceListPage, and returns null if none
    // appears. The params decide which use of the page is opened.
    DeviceListPage* openList(QVariantMap params = {}) {
        fixture.open(QStringLiteral("unbind"), std::move(params));
        DeviceListPage* page = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] { return (page = fixture.topAs<DeviceListPage>()) != nullptr; }, 3000);
        return shown ? page : nullptr;
    }

    // The status answer and the user must be in place before the page opens, because the page
    // loads its sessions on opening. Returns only once three sessions have arrived, so callers can
    // act on rows at once; null means the page or its sessions never came.
    DeviceListPage* openSignedIn() {
        fixture.account.service->answer(kStatusPath,
                                        FakeAnswer::json(statusWithSessions(accountSessions())));
        userModelOf()->setUser(signedInUser());
        DeviceListPage* page = openList();
        if (!page || !QTest::qWaitFor([&] { return page->devices().size() == 3; }, 5000))
            return nullptr;
        return page;
    }

private slots:
    void init() { QVERIFY(fixture.setUp()); }
    // The screenshots switch the brand, which outlives the fixture, so it is put back here for
    // whichever test runs next.
    void cleanup() {
        fixture.tearDown();
        useBrand(QStringLiteral("tesk"));
    }

    void rowTexts_data() {
        QTest::addColumn<QByteArray>("session");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("lastUsed");
        const QString unknownUse = translate(QStringLiteral("device_last_used_unavailable"));
        // The expected time is converted from UTC to local time in the same way as the row's, so
        // the case holds in any time zone: 09:30 UTC is expected as 10:30 on a machine at UTC+1.
        QTest::newRow("all")
            << QByteArray(R"({"device_name":"Desk","platform":"windows","device_os_version":"11",
                             "last_used":"2026-12-15 09:30:00"})")
            << "Desk"
            << "Windows 11"
            << translate(QStringLiteral("device_last_used"), std::nullopt,
                         {{QStringLiteral("last_used"),
                           QDateTime(QDate(2026, 12, 15), QTime(9, 30), Qt::UTC)
                               .toLocalTime()
                               .toString(QStringLiteral("yyyy/MM/dd HH:mm"))}});
        QTest::newRow("bare") << QByteArray(R"({"id":3})")
                              << translate(QStringLiteral("unknown_device")) << "<none>"
                              << unknownUse;
        // A last use in 1999 is a well-formed date, yet it must read the same as a missing one.
        QTest::newRow("before 2000")
            << QByteArray(R"({"last_used":"1999-06-01 00:00:00"})")
            << translate(QStringLiteral("unknown_device")) << "<none>" << unknownUse;
        // A numeric name is shown as its digits, and a platform without a version keeps the space
        // that would have come before the version: "Android ".
        QTest::newRow("platform without version")
            << QByteArray(R"({"device_name":7,"platform":"android"})") << "7"
            << "Android " << unknownUse;
    }
    void rowTexts() {
        QFETCH(QByteArray, session);
        QFETCH(QString, name);
        QFETCH(QString, platform);
        QFETCH(QString, lastUsed);
        const DeviceRowTexts texts = deviceRowTexts(*parseJson(session));
        QCOMPARE(texts.name, name);
        QCOMPARE(texts.platform.value_or(QStringLiteral("<none>")), platform);
        QCOMPARE(texts.lastUsed, lastUsed);
    }

    // The account use loads the sessions with the devices flag; this device's row has no
    // action; unbinding removes exactly that row.
    void accountUseUnbindsOneRow() {
        // The answer to the removal is a status whose tokens are sessions 7 and 9, the list
        // expected once 8 is gone.
        fixture.account.service->answer(
            kTokenDeletePath, FakeAnswer::json(statusWithSessions(
                                  Json::array({accountSessions()[0], accountSessions()[2]}))));
        DeviceListPage* page = openSignedIn();
        QVERIFY(page);
        const Json sent = fixture.account.service->requestsTo(kStatusPath).first().params();
        // The flag may travel as a boolean or as the text "1"; either form passes.
        QVERIFY(sent.value("devices", false) == true || jsonString(sent, "devices") == "1");
        QCOMPARE(page->findChildren<QLabel*>(QStringLiteral("currentDevice")).size(), 1);
        QCOMPARE(page->findChildren<StyledButton*>(QStringLiteral("unbindButton")).size(), 2);

        // Button 0 belongs to session 8, because the row of session 7 offers none.
        QVERIFY(userClick(unbindButtonOf(page, 0)));
        // Checked before waiting for the answer: the row has to show its spinner from the click
        // on, not from the reply.
        QVERIFY(page->rowLoading(QStringLiteral("8")));
        QVERIFY(QTest::qWaitFor([&] { return page->devices().size() == 2; }, 5000));
        QCOMPARE(shownNames(page), (QStringList{"This laptop", "?"}));
        const Json deleted = fixture.account.service->requestsTo(kTokenDeletePath).first().params();
        QCOMPARE(jsonString(deleted, "tid"), QStringLiteral("8"));
        QCOMPARE(page->findChildren<StyledButton*>(QStringLiteral("unbindButton")).size(), 1);
    }

    // A refused unbind keeps the row, ends its spinner and says so.
    void refusedUnbindKeepsTheRow() {
        fixture.account.service->answer(kTokenDeletePath,
                                        FakeAnswer::json(refusal(QStringLiteral("no such token"))));
        DeviceListPage* page = openSignedIn();
        QVERIFY(page);
        // Calls the page directly with a session id, so this test does not depend on which button
        // sits where.
        page->unbind(QStringLiteral("9"));
        MessageDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (dialog = fixture.dialogNamed("formFailureDialog")) != nullptr; }, 5000));
        QCOMPARE(dialog->titleLabel()->text(), translate(QStringLiteral("unbind_error_title")));
        // By the time the dialog is up the row must be usable again, without the dialog having
        // been closed.
        QVERIFY(!page->rowLoading(QStringLiteral("9")));
        QCOMPARE(page->devices().size(), 3);
        // An ordinary refusal leaves the user signed in, unlike the "invalid token" reason in the
        // next test.
        QVERIFY(userModelOf()->isSignedIn());
    }

    // The service ending the session during an unbind: the row's spinner still ends.
    void forcedSignOutEndsTheSpinner() {
        fixture.account.service->answer(kTokenDeletePath,
                                        FakeAnswer::json(refusal(QStringLiteral("invalid token"))));
        DeviceListPage* page = openSignedIn();
        QVERIFY(page);
        // The sign-out may take the page down with it, so it is watched through a QPointer. The
        // last check accepts a page that is gone or one whose row has stopped loading.
        QPointer<DeviceListPage> guard(page);
        page->unbind(QStringLiteral("8"));
        QVERIFY(QTest::qWaitFor([&] { return !userModelOf()->isSignedIn(); }, 5000));
        QVERIFY(!guard || !guard->rowLoading(QStringLiteral("8")));
    }

    // A failed load shows its message and closes the page after the dialog.
    void failedLoadClosesThePage() {
        fixture.account.service->answer(
            kStatusPath,
            FakeAnswer::json(refusal(QStringLiteral("db is down"), {{"user", {{"uid", "42"}}}})));
        userModelOf()->setUser(signedInUser());
        // Closing the dialog is expected to remove the page, and the QPointer turns null if it is
        // deleted, so the final wait can test it without touching freed memory.
        QPointer<DeviceListPage> page = openList();
        QVERIFY(page);
        MessageDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (dialog = fixture.dialogNamed("formFailureDialog")) != nullptr; }, 5000));
        QCOMPARE(dialog->lines(), QStringList{QStringLiteral("db is down")});
        // No title is expected, whether the label is missing, empty or hidden.
        QVERIFY(!dialog->titleLabel() || dialog->titleLabel()->text().isEmpty() ||
                !dialog->titleLabel()->isVisible());
        // Loading has to end while the dialog is still open. The page itself leaves only after the
        // dialog is closed below.
        QVERIFY(!page->loadingDevices());
        DialogHost* host = dialogHost();
        host->top().close();
        QVERIFY(QTest::qWaitFor([&] { return page.isNull() || !fixture.topAs<DeviceListPage>(); },
                                3000));
    }

    // Signed out, the account use asks for an account; the device-limit use never does, and
    // neither loads nor removes anything.
    void signedOutUses() {
        DeviceListPage* page = openList();
        QVERIFY(page);
        // The one open dialog is the request for an account; closing it without a choice counts as
        // declining.
        QVERIFY(QTest::qWaitFor([&] { return dialogHost()->openCount() == 1; }, 3000));
        dialogHost()->closeAll();
        // The declined sheet closes the list once 350 ms have passed since it was asked for.
        QTRY_VERIFY(!fixture.topAs<DeviceListPage>());

        QStringList picked;
        const SignInCallback pick = [&picked](std::optional<QString> id) -> QCoro::Task<> {
            picked << id.value_or(QStringLiteral("<none>"));
            co_return;
        };
        // Route parameters are QVariants, so the JSON sessions are converted one by one before
        // they are passed on.
        QVariantList tokens;
        for (const Json& session : accountSessions())
            tokens << toVariant(session);
        DeviceListPage* limit = openList({{QStringLiteral("tokens"), tokens},
                                          {QStringLiteral("login"), QVariant::fromValue(pick)}});
        QVERIFY(limit);
        // The account use would ask for an account within this.
        QTest::qWait(100);
        QCOMPARE(dialogHost()->openCount(), 0);
        // In this use unbinding hands the id to the callback. The row stays, and its spinner must
        // not be left running.
        limit->unbind(QStringLiteral("9"));
        QVERIFY(QTest::qWaitFor([&] { return picked.size() == 1; }, 2000));
        QCOMPARE(picked, QStringList{QStringLiteral("9")});
        QCOMPARE(limit->devices().size(), 3);
        QVERIFY(!limit->rowLoading(QStringLiteral("9")));
        // The count covers the whole test, so it also shows that the declined account use sent no
        // status request.
        QCOMPARE(fixture.requestCount(kStatusPath), 0);
    }

    void screenshots_data() {
        QTest::addColumn<QString>("word");
        for (const char* word : {"velmora", "tesk"})
            QTest::newRow(word) << word;
    }
    void screenshots() {
        QFETCH(QString, word);
        useBrand(word);
        // The removal is answered only after 5 seconds, while the pictures are taken after about
        // 100 ms, so the row of session 9 is caught with its spinner on.
        FakeAnswer slow = FakeAnswer::json(statusAnswer());
        slow.delayMs = 5000;
        fixture.account.service->answer(kTokenDeletePath, slow);
        DeviceListPage* page = openSignedIn();
        QVERIFY(page);
        page->unbind(QStringLiteral("9"));
        QTest::qWait(100);
        QVERIFY(tesk::test::renderShots(fixture.root.get(), QStringLiteral("device-list-") + word));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
TESK_TEST(DeviceListPageTest)
#include "tst_device_list_page.moc"
