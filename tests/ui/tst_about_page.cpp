/*
 * Checks which parts of the about screen appear for a given user and remote configuration, and
 * what the administrators' panel does with an app word, a typed host and the configured hubs. A
 * test first puts its user and settings into process-wide state, then opens the page through the
 * fixture, acts on it, and reads widgets back by accessor or object name. That order matters where
 * the page is meant to be built from the prepared state. init() and cleanup() run around every
 * test and every data row, so a change to shared state must be undone there or by the fixture.
 */
#include "api/api_environment.h"
#include "api/host_lists.h"
#include "api/remote_config.h"
#include "core/app_globals.h"
#include "core/localisation.h"
#include "core/preference_store.h"
#include "core/settings.h"
#include "core/stored_keys.h"
#include "shell/screens/about_page.h"
#include "shell/screens/diagnostics_panel.h"
#include "ui/tile_button.h"

#include "account/form_screen_fixture.h"

#include "support/await_task.h"
#include "support/fake_hosts.h"
#include "support/press.h"
#include "support/render_shots.h"
#include "support/test_main.h"

#include "ui/ui_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace tesk;
using namespace tesk::test;

namespace {

// Both openPage() and cleanup() use this name, so it has to agree with the one aboutRoute()
// registers.
const QString kAbout = QStringLiteral("about");
const QString kPingPath = QStringLiteral("/api/v3/ping");
// Kept as text: where it is put into a Json value it becomes a string that itself holds JSON, not
// a nested object.
const char* const kReviewOn = R"({"status": "on", "windows": "all"})";

// Replaces only the roles in the ordinary status answer and sends the result through the real
// parser, so a test user is built the way a service answer is. Roles are one comma-separated
// string, such as "User,admin".
User userWithRoles(const QString& roles) {
    Json answer = statusAnswer();
    answer["user"]["roles"] = toStd(roles);
    return parseUserAnswer(answer);
}

} // namespace

// The about screen and its administrators' panel, under the real router and against the fake
// service.
class AboutPageTest : public QObject {
    Q_OBJECT

    FormScreenFixture fixture;

    // Returns null when the page is not on top within 3 seconds, so callers check the result
    // before using it. Set the user and configuration first if the page should open with them.
    AboutPage* openPage() {
        fixture.open(kAbout, {});
        AboutPage* page = nullptr;
        // The lambda assigns page on each poll, and qWaitFor runs the event loop between polls so
        // the router can get on with opening the screen.
        const bool shown =
            QTest::qWaitFor([&] { return (page = fixture.topAs<AboutPage>()) != nullptr; }, 3000);
        return shown ? page : nullptr;
    }

    // Counts visible buttons by object name instead of asking updateButton(), so a leftover or a
    // duplicate the page no longer points to is noticed too.
    static int shownUpdateButtons(AboutPage* page) {
        int shown = 0;
        for (QPushButton* button :
             page->findChildren<QPushButton*>(QStringLiteral("aboutUpdateButton")))
            shown += button->isVisible() ? 1 : 0;
        return shown;
    }

    // Null after 5 seconds without such a dialog. The result of qWaitFor can be dropped because
    // the pointer already tells the two cases apart.
    MessageDialog* waitForDialog(const char* name) {
        MessageDialog* dialog = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (dialog = FormScreenFixture::dialogNamed(name)) != nullptr; }, 5000);
        return dialog;
    }

private slots:
    void init() {
        QVERIFY(fixture.setUp());
        registerRouteScreen(aboutRoute());
    }
    // The brand is reset because shots() switches it, and a later test would otherwise run under
    // "velmora".
    void cleanup() {
        stopConfigRefreshTimer();
        unregisterRouteScreen(kAbout);
        useBrand(QStringLiteral("tesk"));
        fixture.tearDown();
    }

    // The review switch hides the update button, and only an administrator gets the panel; the
    // version line and the description stay in every case.
    void content_data() {
        QTest::addColumn<bool>("review");
        QTest::addColumn<QString>("roles");
        QTest::addColumn<bool>("updateShown");
        QTest::addColumn<bool>("panelShown");
        QTest::newRow("user") << false << "User" << true << false;
        QTest::newRow("user in review") << true << "User" << false << false;
        QTest::newRow("admin") << false << "User,admin" << true << true;
        QTest::newRow("admin in review") << true << "admin" << false << true;
        // The word contains "admin" yet must not open the panel: a role counts as a whole entry of
        // the list, not as a substring.
        QTest::newRow("administrator is no admin") << false << "administrator" << true << false;
    }
    void content() {
        QFETCH(bool, review);
        QFETCH(QString, roles);
        QFETCH(bool, updateShown);
        QFETCH(bool, panelShown);
        // Rows with review false leave the key alone, so they cover an absent switch and not one
        // turned off.
        if (review)
            appGlobals().remoteConfig["app_review_switch"] = kReviewOn;
        userModelOf()->setUser(userWithRoles(roles));
        AboutPage* page = openPage();
        QVERIFY(page);
        QCOMPARE(page->versionLabel()->text(),
                 translate(QStringLiteral("version_current"), std::nullopt,
                           {{QStringLiteral("version"), appGlobals().appVersion()}}));
        // The comparison above builds its expected text with the same translate() call, so a
        // translation that lost its version placeholder would pass it; this check would not.
        QVERIFY(page->versionLabel()->text().contains(appGlobals().appVersion()));
        QVERIFY(page->descriptionLabel()->isVisible());
        // In review the accessor has to return null, not a hidden button.
        QCOMPARE(page->updateButton() != nullptr, updateShown);
        QCOMPARE(page->findChild<DiagnosticsPanel*>() != nullptr, panelShown);
        if (updateShown)
            QCOMPARE(page->updateButton()->text(), translate(QStringLiteral("update_check")));
    }

    // While the screen is open, the panel follows sign-in and sign-out, and the update button
    // the review switch of each configuration applied.
    void followsTheUserAndTheConfiguration() {
        userModelOf()->setUser(userWithRoles(QStringLiteral("User")));
        AboutPage* page = openPage();
        QVERIFY(page);
        QVERIFY(page->updateButton() && !page->diagnosticsPanel());

        userModelOf()->setUser(userWithRoles(QStringLiteral("User,admin")));
        QTRY_VERIFY(page->diagnosticsPanel() && page->diagnosticsPanel()->isVisible());
        // The panel belongs strictly below the button. geometry() is relative to the parent
        // widget, so the comparison means something only while both share one parent.
        QVERIFY(page->diagnosticsPanel()->geometry().top() >
                page->updateButton()->geometry().bottom());

        // The checks after this do not retry: the button must be gone by the time the task ends.
        // The user is unchanged, so the panel stays.
        QVERIFY(awaitTask(applyRemoteConfig(Json{{"config", {{"app_review_switch", kReviewOn}}}})));
        QCOMPARE(shownUpdateButtons(page), 0);
        QVERIFY(!page->updateButton());
        QVERIFY(page->diagnosticsPanel());

        QVERIFY(awaitTask(userModelOf()->signOut(true)));
        QVERIFY(!page->diagnosticsPanel());
        // A panel object may still exist as a child after sign-out, for instance while its
        // deletion is pending, but then it must be hidden.
        QVERIFY(page->findChildren<DiagnosticsPanel*>().isEmpty() ||
                !page->findChild<DiagnosticsPanel*>()->isVisible());
        // This configuration has no review switch at all, and that alone must bring the button
        // back; the earlier value may not linger.
        QVERIFY(awaitTask(applyRemoteConfig(Json{{"config", Json::object()}})));
        // Exactly one, so a button added twice by repeated configurations fails here.
        QTRY_COMPARE(shownUpdateButtons(page), 1);
        QCOMPARE(page->updateButton()->text(), translate(QStringLiteral("update_check")));
        QVERIFY(page->updateButton()->geometry().top() >
                page->descriptionLabel()->geometry().bottom());
    }

    // Only letters, digits, "_" and "-" make an app word; the empty word stands for the default.
    void appWordRule_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("default") << "tesk" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("letters digits marks") << "Vel_mora-2" << true;
        QTest::newRow("hash") << "tesk#1" << false;
        QTest::newRow("ampersand") << "a&b" << false;
        QTest::newRow("semicolon") << "a;b" << false;
        QTest::newRow("path") << "../tesk" << false;
        QTest::newRow("blank") << "te sk" << false;
        // A letter in Unicode, but refused: only ASCII letters count.
        QTest::newRow("non-ascii") << QStringLiteral("t\u00e9sk") << false;
    }
    void appWordRule() {
        QFETCH(QString, word);
        QFETCH(bool, accepted);
        QCOMPARE(isAcceptableAppWord(word), accepted);
    }

    // A refused word stops the change before any request: no ping, the word dialog.
    void refusedWordSendsNothing() {
        userModelOf()->setUser(userWithRoles(QStringLiteral("admin")));
        answerPing(*fixture.account.service);
        AboutPage* page = openPage();
        QVERIFY(page);
        DiagnosticsPanel* panel = page->diagnosticsPanel();
        QVERIFY(panel);
        // The host is a working one, so the word is the only reason left to refuse the change.
        panel->hostField()->setText(fixture.account.service->baseUrl());
        panel->appField()->setText(QStringLiteral("tesk;drop"));
        // Drops whatever opening the page has sent, so the count below covers the change alone.
        fixture.account.service->clearRequests();
        panel->applyCustomHost();
        MessageDialog* dialog = waitForDialog("diagnosticsFailureDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), translate(QStringLiteral("brain_app_invalid")));
        QVERIFY(!panel->busy());
        QCOMPARE(fixture.requestCount(kPingPath), 0);
        QCOMPARE(appGlobals().appWord(), QStringLiteral("tesk"));
    }

    // A typed host becomes the custom host only when its ping answers with "mark"; any other
    // answer leaves the choice and the preference alone and says why.
    void customHost_data() {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QString>("message");
        QTest::newRow("mark") << Json{{"status", "ok"}, {"mark", "pong"}} << true << QString();
        // Qt Test calls the data function before init(), so this text must not depend on anything
        // the fixture sets up.
        QTest::newRow("no mark") << Json{{"status", "ok"}} << false
                                 << translate(QStringLiteral("brain_host_unanswered"));
        // The service's own reason is expected word for word in place of the general message.
        QTest::newRow("refused") << Json{{"ok", "fail"}, {"reason", "host retired"}} << false
                                 << QStringLiteral("host retired");
    }
    void customHost() {
        QFETCH(Json, answer);
        QFETCH(bool, applied);
        QFETCH(QString, message);
        userModelOf()->setUser(userWithRoles(QStringLiteral("admin")));
        FakeService::Options options;
        options.tcp = false;
        // A second service beside the fixture's, so its ping count belongs to this change alone
        // and its address differs from the host in use.
        FakeService custom(options);
        QVERIFY(custom.start());
        custom.answer(kPingPath, FakeAnswer::json(answer));
        const QString previous = apiEnvironment().chosenHost;
        // A host of the active list: the change needs no discovery to keep it.
        activeHostList() << custom.baseUrl();

        AboutPage* page = openPage();
        QVERIFY(page);
        DiagnosticsPanel* panel = page->diagnosticsPanel();
        QVERIFY(panel);
        QCOMPARE(panel->hostField()->text(), previous);
        panel->hostField()->setText(custom.baseUrl());
        QVERIFY(userClick(panel->changeButton()));
        // Checked straight after the click, with no wait: the busy flag has to be set before the
        // request is answered, or a second change could slip in.
        QVERIFY(panel->busy());
        panel->applyCustomHost(); // ignored while busy
        QVERIFY(QTest::qWaitFor([&] { return custom.requestsTo(kPingPath).size() == 1; }, 5000));

        const auto storedHost = [] {
            return preferenceStoreInstance()->getStringPreference(keys::host.text());
        };
        if (applied) {
            QVERIFY(waitForDialog("diagnosticsSuccessDialog"));
            const auto stored = storedHost();
            QCOMPARE(apiEnvironment().chosenHost, custom.baseUrl());
            QVERIFY(apiEnvironment().hostChosen);
            QCOMPARE(stored.value_or(QString()), custom.baseUrl());
        } else {
            MessageDialog* dialog = waitForDialog("diagnosticsFailureDialog");
            QVERIFY(dialog);
            QCOMPARE(dialog->lines().value(0), message);
            QCOMPARE(apiEnvironment().chosenHost, previous);
            // Expects no stored value at all, not the previous host written back, so it relies on
            // the preference being absent when the test starts.
            QVERIFY(!storedHost());
        }
        // The dialog may appear before the change has finished, hence the wait.
        QVERIFY(QTest::qWaitFor([&] { return !panel->busy(); }, 3000));
        // Still one ping, which proves that the second applyCustomHost() call sent nothing.
        QCOMPARE(custom.requestsTo(kPingPath).size(), 1);
        // The repainted results show the ping's outcome.
        panel->repaint();
        QWidget* result = nullptr;
        for (QWidget* row : panel->findChildren<QWidget*>(QStringLiteral("diagnosticsResultRow")))
            if (row->property("host").toString() == custom.baseUrl())
                result = row;
        QVERIFY(result && result->isVisible());
        // A positive status stands for a ping that was accepted. A missing property also reads as
        // 0, which is why the row itself is checked first.
        QCOMPARE(result->property("status").toInt() > 0, applied);
    }

    // The channel section lists the hubs of every channel the settings name, this build's own
    // among them or not, each under its channel's name.
    void everyChannelsHubsAreListed() {
        // Names under .invalid are reserved and never resolve, so the test depends on the listing
        // and not on an answer from the hubs.
        const QStringList seo = {QStringLiteral("https://seo-hub1.tesk.invalid")};
        const QStringList spring = {QStringLiteral("https://spring-hub1.tesk.invalid"),
                                    QStringLiteral("https://spring-hub2.tesk.invalid")};
        Settings::overlay(Json{
            {"channelHubDomains", Json{{"seo", Json{toStd(seo[0])}},
                                       {"spring", Json{toStd(spring[0]), toStd(spring[1])}}}}});
        QVERIFY(!seo.contains(appGlobals().appChannel()) &&
                appGlobals().appChannel() != QLatin1String("spring"));
        userModelOf()->setUser(userWithRoles(QStringLiteral("admin")));
        AboutPage* page = openPage();
        QVERIFY(page && page->diagnosticsPanel());
        QStringList addresses;
        for (QWidget* row :
             page->diagnosticsPanel()->findChildren<QWidget*>(QStringLiteral("diagnosticsHostRow")))
            addresses << row->property("address").toString();
        for (const QString& hub : seo + spring)
            QVERIFY2(addresses.contains(hub), qPrintable(hub));
        QStringList names;
        for (QLabel* label : page->diagnosticsPanel()->findChildren<QLabel*>(
                 QStringLiteral("diagnosticsChannelName")))
            names << label->text();
        // Compared as a whole list: "spring" has two hubs but its name appears once, after "seo",
        // and no other channel is shown.
        QCOMPARE(names, (QStringList{"seo", "spring"}));
    }

    // An empty page field reads nothing and says a page is needed.
    void emptyPageField() {
        userModelOf()->setUser(userWithRoles(QStringLiteral("admin")));
        AboutPage* page = openPage();
        QVERIFY(page && page->diagnosticsPanel());
        fixture.account.service->clearRequests();
        QVERIFY(userClick(page->diagnosticsPanel()->needleButton()));
        MessageDialog* dialog = waitForDialog("diagnosticsFailureDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Needle Test Failed"));
        // Looks at every request and not just one path, so a read of any kind would fail the test.
        QVERIFY(fixture.account.service->requests().isEmpty());
    }

    void shots_data() {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<bool>("admin");
        QTest::newRow("tesk user") << "tesk" << false;
        QTest::newRow("tesk admin") << "tesk" << true;
        QTest::newRow("velmora user") << "velmora" << false;
        QTest::newRow("velmora admin") << "velmora" << true;
    }
    void shots() {
        QFETCH(QString, brand);
        QFETCH(bool, admin);
        // Set before the page opens so that the page is built under this brand; cleanup() puts the
        // default back.
        useBrand(brand);
        userModelOf()->setUser(userWithRoles(admin ? QStringLiteral("admin") : QString()));
        AboutPage* page = openPage();
        QVERIFY(page);
        QTest::qWait(200);
        const QString name = QStringLiteral("about_") + brand +
                             (admin ? QStringLiteral("_admin") : QStringLiteral("_user"));
        QVERIFY(renderShots(fixture.root.get(), name));
        if (!admin)
            return;
        // The whole panel, as tall as it lays out.
        apiEnvironment().hostTestTable[toStd(fixture.account.service->baseUrl())] =
            Json{{"start", 1700000000000}, {"duration", 42}, {"status", 1}};
        // This and the host result above are filled in before the panel is constructed, so it has
        // them to show from the start.
        apiEnvironment().clipboardAttribution = Json{{"channel", "spring"}};
        QWidget frame;
        fillWithBrandBackground(frame);
        // The frame owns the panel and deletes it on leaving the function.
        auto* panel = new DiagnosticsPanel(&frame);
        // The width is fixed and the height comes from the panel's size hint. The frame has no
        // layout, so the panel is then sized by hand to fill it.
        frame.resize(420, panel->sizeHint().height());
        panel->resize(frame.size());
        frame.show();
        QTest::qWait(50);
        QVERIFY(renderShots(&frame, QStringLiteral("diagnostics_") + brand));
    }
};

TESK_TEST(AboutPageTest)
#include "tst_about_page.moc"
