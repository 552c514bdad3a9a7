#include "shell_fixture.h"
#include "support/seams.h"

#include "api/api_client.h"
#include "app/clean_exit.h"
#include "app/desktop_environment.h"
#include "app/main_window.h"
#include "app/startup_steps.h"
#include "app/tray_controller.h"
#include "app/tray_notifier.h"
#include "connection/app_context.h"
#include "connection/internet_test.h"
#include "core/asset_lookup.h"
#include "core/async.h"
#include "core/device_identity.h"
#include "core/service_registry.h"
#include "platform/desktop_notifier.h"
#include "platform/url_schemes.h"
#include "ui/retranslation.h"

#include "support/await_task.h"
#include "support/fake_service.h"
#include "support/recording_parts.h"
#include "support/test_main.h"

#include <QMenu>
#include <QSignalSpy>

#include <signal.h>
#include <unistd.h>

using namespace tesk;
using tesk::test::awaitTask;

namespace {

// Tunnel operations whose disconnect the test controls.
class ScriptedOperations : public TunnelOperations {
public:
    // Works takes the tunnel down at once, Fails throws before touching it, and Hangs stays
    // suspended until the test lets go.
    enum class Disconnect { Works, Fails, Hangs };
    Disconnect disconnect = Disconnect::Works;
    // Counted on entry, before the outcome is chosen, so a disconnect that throws or hangs counts
    // like one that works.
    int disconnects = 0;
    // What a hanging disconnect waits for. Cleanup completes it while the context still exists,
    // since the resumed coroutine goes on to change that context.
    Completer<> never;
    // The internet test as the client runs it, when the test gives one.
    std::shared_ptr<InternetTest> internet;

    // With no internet test given this finishes at once and sends nothing, so tests that merely
    // mark the tunnel as up need no network.
    QCoro::Task<> runInternetTest(AppContext& context, bool forced) override {
        if (internet)
            co_await internet->run(QPointer<AppContext>(&context), forced);
    }

    QCoro::Task<> disconnectLocked(AppContext& context, bool) override {
        ++disconnects;
        if (disconnect == Disconnect::Fails)
            throw std::runtime_error("core refused");
        // The coroutine waits on its own copy; completing the member must release that copy too,
        // and cleanup relies on this.
        if (disconnect == Disconnect::Hangs)
            co_await Completer<>(never);
        // Reached by a working disconnect and by a hanging one once released. A refused one has
        // thrown by now, so the context still counts as tunneled.
        context.setTunneled(false);
    }
};

// The desktop as the tests pretend it: a tray or none, tray messages or none (those shown
// kept), the exit code kept, and URL-scheme registrations that hang or fail when asked to.
struct TestDesktop : DesktopEnvironment {
    // No tray unless a test asks for one. Tests that hide the window must set this, because the
    // shell refuses to hide a window that no tray could bring back.
    bool trayShown = false;
    bool messages = false;
    // In the order in which they reached the desktop. Messages still queued in a notifier are not
    // here.
    QList<platform::DesktopNotification> messagesShown;
    // Empty until the client asks to exit, which lets a test tell "has not quit" from "quit with
    // code 0".
    std::optional<int> exitCode;
    // Desktop runs the real registration, Never suspends, and Refused throws with the scheme in
    // its text.
    enum class Registration { Desktop, Never, Refused } registration = Registration::Desktop;
    Completer<> never;
    // Counts attempts whatever their outcome, so a retry after a timeout would show as 2.
    int started = 0;

    bool trayAvailable() const override { return trayShown; }
    bool trayShowsMessages(const QSystemTrayIcon&) const override { return messages; }
    // The display time is ignored: nothing expires here by itself. A message leaves the screen
    // when the test emits a click or when the notifier's own timer runs out.
    void showTrayMessage(QSystemTrayIcon&, const platform::DesktopNotification& message,
                         std::chrono::milliseconds) override {
        messagesShown << message;
    }
    // Records the code instead of ending the process, so the test survives the quit and can look
    // at what came before it.
    void exitProcess(int code) override { exitCode = code; }
    QCoro::Task<> registerUrlScheme(QString scheme, QString executable) override {
        ++started;
        // The base class does the real work here, which is how the desktop entry test gets a file
        // to read.
        if (registration == Registration::Desktop)
            co_return co_await DesktopEnvironment::registerUrlScheme(scheme, executable);
        if (registration == Registration::Refused)
            throw std::runtime_error(("registry refused " + scheme).toStdString());
        // Left for Never alone. Once the test completes it, the coroutine ends normally, as if the
        // registration had succeeded late.
        co_await never;
    }
};

} // namespace

// Qt Test runs init and cleanup around each test function and around each row of a data-driven
// one. Counters, exit code and shown messages therefore start fresh for each row, and exact counts
// such as "one disconnect" hold.
class TrayTest : public QObject {
    Q_OBJECT

    test::ShellScreen screen;
    // Started before anything else in init, so what the client logs during setup is caught as
    // well.
    test::LogCapture log;
    // Shared with the registry. Cleanup has to empty the registry as well as this pointer to let
    // go of it.
    std::shared_ptr<AppContext> context;
    std::shared_ptr<ScriptedOperations> operations;
    std::shared_ptr<TestDesktop> desktop;

    // Not owned here: it points at the controller that the window's setup returns. Null until
    // setUpTray runs, so helpers that read the menu must not be called before that.
    TrayController* tray = nullptr;

    // Called by each test rather than by init, so a test can first choose the tray, the language,
    // the nodes or the navigator context that the setup will see.
    void setUpTray() { tray = &screen.window->setUpShell(context); }

    // Object names stay the same in each language, so they show the menu's structure apart from
    // its texts. Both separators share one name, which therefore appears twice in a full menu.
    QStringList menuNames() const {
        QStringList names;
        for (QAction* action : tray->icon()->contextMenu()->actions())
            names << action->objectName();
        return names;
    }

    // Separators have no text of their own worth comparing; writing them as "-" keeps their
    // position in the list.
    QStringList menuTexts() const {
        QStringList texts;
        for (QAction* action : tray->icon()->contextMenu()->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    // Title and link both end in the id, so a launched link tells which message was clicked. Id 2,
    // for example, gives "Title 2" and a link ending in 2.
    static platform::DesktopNotification message(const QString& id) {
        return {id, QStringLiteral("Title ") + id, QStringLiteral("Body"), QString(),
                QStringLiteral("https://example.com/") + id};
    }

    // What the desktop was really handed, to be held against what the notifier's own signal
    // claims.
    QStringList messageIds() const {
        QStringList ids;
        for (const platform::DesktopNotification& shown : desktop->messagesShown)
            ids << shown.id;
        return ids;
    }

    // For signals whose first argument is a text or converts to one. An emission without arguments
    // gives an empty string instead of failing.
    static QStringList firstArguments(const QSignalSpy& spy) {
        QStringList texts;
        for (const QList<QVariant>& arguments : spy)
            texts << arguments.value(0).toString();
        return texts;
    }

    // Returns the first entry of that name, or null if the menu has none. Callers use the result
    // directly, so they must be sure that the entry is there; trayHide, for one, is missing while
    // the window is hidden.
    QAction* menuAction(const QString& name) const {
        for (QAction* action : tray->icon()->contextMenu()->actions()) {
            if (action->objectName() == name)
                return action;
        }
        return nullptr;
    }

private slots:
    void init() {
        log.start();
        registry().reset();
        registry().allowReassignment(true);
        context = std::make_shared<AppContext>();
        operations = std::make_shared<ScriptedOperations>();
        context->setTunnelOperations(operations);
        registerAppContext(context);
        desktop = std::make_shared<TestDesktop>();
        registry().replaceSingleton<DesktopEnvironment>(desktop);
        // Process-wide, and changed by the icon tests, so it is set again for each test.
        appGlobals().startSource = QStringLiteral("tesk");
        screen.setUp();
    }

    void cleanup() {
        // A disconnect left hanging ends with the test, not parked until the process exits.
        operations->never.complete();
        // The window goes while the context and the registry are still filled, because parts of
        // the shell may use them until they are gone.
        screen.tearDown();
        // The window has been torn down, so the old address must not be used by the next test.
        tray = nullptr;
        registry().reset();
        context.reset();
        log.stop();
    }

    // -- the menu ------------------------------------------------------------------------------

    void firstMenuIsEnglishUntilTheFirstRebuild() {
        // Without a navigator context the tray is in the state it has before any screen exists.
        // The real one is kept and put back below, since the second rebuild and the teardown need
        // a screen.
        QWidget* root = navigatorContext();
        setNavigatorContext(nullptr);
        setUpTray();
        const QStringList first = {QStringLiteral("trayShow"), QStringLiteral("trayHide"),
                                   QStringLiteral("traySeparator"), QStringLiteral("trayQuit")};
        QCOMPARE(menuNames(), first);
        // "Show" here and "Show window" after the rebuild are different texts, so the comparison
        // tells which of the two menus is in place.
        QCOMPARE(menuTexts(), (QStringList{"Show", "Hide", "-", "Quit"}));
        // No screen yet: a rebuild leaves it as it is.
        tray->updateMenu();
        QCOMPARE(menuNames(), first);

        setNavigatorContext(root);
        tray->updateMenu();
        QCOMPARE(menuTexts(),
                 (QStringList{"Not connected", "-", "Show window", "Hide window", "-", "Quit"}));
        // The status line is there to be read; disabled, it cannot be triggered.
        QVERIFY(!menuAction(QStringLiteral("trayStatus"))->isEnabled());
    }

    void hideEntryOnlyWhileTheWindowIsVisible() {
        desktop->trayShown = true;
        setUpTray();
        tray->updateMenu();
        QCOMPARE(menuNames(), (QStringList{"trayStatus", "traySeparator", "trayShow", "trayHide",
                                           "traySeparator", "trayQuit"}));

        menuAction(QStringLiteral("trayHide"))->trigger();
        QVERIFY(!screen.window->isVisible());
        // The window hides at once but the menu is rebuilt later, so the missing entry has to be
        // waited for.
        QVERIFY(QTest::qWaitFor([&] { return !menuNames().contains(QLatin1String("trayHide")); },
                                5000));
        QCOMPARE(menuNames(), (QStringList{"trayStatus", "traySeparator", "trayShow",
                                           "traySeparator", "trayQuit"}));

        // A click on the icon brings the window back, and Hide with it.
        emit tray->icon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(
            QTest::qWaitFor([&] { return menuNames().contains(QLatin1String("trayHide")); }, 5000));
        QVERIFY(screen.window->isVisible());

        // Double clicks and the context button change nothing.
        menuAction(QStringLiteral("trayHide"))->trigger();
        // The hide must have settled first; otherwise a late menu change from it could blur what
        // the next two signals do.
        QVERIFY(QTest::qWaitFor([&] { return !menuNames().contains(QLatin1String("trayHide")); },
                                5000));
        emit tray->icon()->activated(QSystemTrayIcon::DoubleClick);
        emit tray->icon()->activated(QSystemTrayIcon::Context);
        // A window brought back would show within this.
        QTest::qWait(50);
        QVERIFY(!screen.window->isVisible());

        menuAction(QStringLiteral("trayShow"))->trigger();
        QVERIFY(QTest::qWaitFor([&] { return screen.window->isVisible(); }, 5000));
    }

    void withoutATrayTheWindowIsNeverHidden() {
        setUpTray();
        tray->updateMenu();
        menuAction(QStringLiteral("trayHide"))->trigger();
        // A hide would take effect within this.
        QTest::qWait(50);
        QVERIFY(screen.window->isVisible());
        // The refusal is logged, so a Hide entry that does nothing leaves a trace.
        QVERIFY2(log.debugLogShows(QStringLiteral("Tray error: no system tray")),
                 qPrintable(log.text()));
    }

    void statusLineAndTooltip_data() {
        QTest::addColumn<bool>("tunneled");
        // The integer value of an InternetState. Of the values used here, 1 gives the plain
        // connected line, while 0 and -1 count as not verified.
        QTest::addColumn<int>("internet");
        QTest::addColumn<int>("testsInFlight");
        QTest::addColumn<bool>("disconnectOnFailure");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("tooltip");

        QTest::newRow("off") << false << 0 << 0 << false << "us_west"
                             << "en"
                             << "Not connected"
                             << "Tesk ( Not connected )";
        // A running test takes precedence over the state: with 0 alone the line would say "not
        // verified", but one test in flight turns it into "checking".
        QTest::newRow("testing") << true << 0 << 1 << false << "us_west"
                                 << "en"
                                 << "Connected: US West (checking internet access…)"
                                 << "Tesk ( Connected: US West (checking internet access…) )";
        QTest::newRow("unverified") << true << -1 << 0 << false << "us_west"
                                    << "en"
                                    << "Connected: US West (internet access not verified)"
                                    << "Tesk ( Connected: US West (internet access not verified) )";
        QTest::newRow("verified") << true << 1 << 0 << false << "us_west"
                                  << "en"
                                  << "Connected: US West"
                                  << "Tesk ( Connected: US West )";
        // An empty region leaves nothing after the colon. The tooltip wraps "Connected: " between
        // "( " and " )", which gives the two spaces before the bracket.
        QTest::newRow("no selection") << true << 1 << 0 << false << ""
                                      << "en"
                                      << "Connected: "
                                      << "Tesk ( Connected:  )";
        // No name is installed for this region in any language, so its code is shown as it is.
        QTest::newRow("region without a name") << true << 1 << 0 << false << "jp_tokyo"
                                               << "en"
                                               << "Connected: jp_tokyo"
                                               << "Tesk ( Connected: jp_tokyo )";
        // When failures are set to disconnect, a tunnel that is up but not verified is reported as
        // off. The same state without that setting gives "not verified".
        QTest::newRow("unverified counts as off") << true << 0 << 0 << true << "us_west"
                                                  << "en"
                                                  << "Not connected"
                                                  << "Tesk ( Not connected )";
        // The tooltip's pattern is translated along with the status: full-width brackets and no
        // spaces around them.
        QTest::newRow("chinese") << true << 1 << 0 << false << "us_west"
                                 << "zh_hans"
                                 << "已连接：美西"
                                 << "泰斯克（已连接：美西）";
    }
    void statusLineAndTooltip() {
        QFETCH(bool, tunneled);
        QFETCH(int, internet);
        QFETCH(int, testsInFlight);
        QFETCH(bool, disconnectOnFailure);
        QFETCH(QString, region);
        QFETCH(QString, language);
        QFETCH(QString, status);
        QFETCH(QString, tooltip);
        // Installed before the tray is built, so no language change has to be waited for.
        installLocaleModel(std::make_unique<LocaleModel>(language, language));
        internetTestSettings().disconnectOnFailure = disconnectOnFailure;
        context->setTunneled(tunneled);
        context->setInternetState(InternetState(internet));
        context->setInternetTestsInFlight(testsInFlight);
        // Names are looked up by language and then by region, so the same us_west gives a
        // different name in each language.
        auto nodes = test::install<test::FixedNodes>();
        nodes->region = region;
        nodes->names[QStringLiteral("en")][QStringLiteral("us_west")] = QStringLiteral("US West");
        nodes->names[QStringLiteral("zh_hans")][QStringLiteral("us_west")] = QStringLiteral("美西");
        setUpTray();
        // Rebuilds the menu and the tooltip before returning, which is why both can be compared
        // without a wait.
        tray->updateMenu();
        QCOMPARE(menuAction(QStringLiteral("trayStatus"))->text(), status);
        QCOMPARE(tray->icon()->toolTip(), tooltip);
    }

    // The status line follows a whole internet test through the running connection: not
    // verified before it, checking while it runs, connected once the last test has ended.
    void statusLineFollowsAWholeInternetTest() {
        test::FakeService site(test::FakeService::Options{.tls = false, .tcp = false});
        QVERIFY(site.start());
        test::FakeAnswer slow = test::FakeAnswer::empty(204);
        // Long enough for the event loop to show the "checking" line; an instant answer could pass
        // before the menu had a chance to change.
        slow.delayMs = 300;
        site.answer(QStringLiteral("/generate_204"), slow);
        internetTestSettings().domains = {site.baseUrl() + QStringLiteral("/generate_204")};
        internetTestSettings().enabled = true;
        // A machine with a system tunnel: the test's request takes the direct road.
        deviceIdentity().proxyOnlyPlatform = false;
        // Replaces the empty internet test by the real one, so the in-flight count and the state
        // are changed by the client's own code.
        operations->internet = std::make_shared<InternetTest>(std::make_shared<ApiClient>());
        auto nodes = test::install<test::FixedNodes>();
        nodes->region = QStringLiteral("us_west");
        nodes->names[QStringLiteral("en")][QStringLiteral("us_west")] = QStringLiteral("US West");
        setUpTray();
        tray->updateMenu();
        // Held through the whole test, so this relies on updates changing the existing entry's
        // text rather than putting a new entry in its place.
        QAction* status = menuAction(QStringLiteral("trayStatus"));
        QStringList lines;
        // The changed signal reports a change of any property, not just the text. Consecutive
        // repeats are dropped, which leaves one line per phase.
        connect(status, &QAction::changed, this, [&] {
            if (lines.isEmpty() || lines.last() != status->text())
                lines << status->text();
        });

        // What a connect does: the tunnel is up, then its test starts.
        context->setTunneled(true);
        context->notifyListeners();
        // Not awaited: the test goes on to its own wait, which turns the event loop that the
        // request and the menu both need.
        detach(context->tunnelOperations().runInternetTest(*context, true));
        QVERIFY(QTest::qWaitFor([&] { return context->internetTestsInFlight() == 0; }, 10000));
        QCOMPARE(context->internetState(), InternetState::Verified);
        QCOMPARE(lines, (QStringList{"Connected: US West (internet access not verified)",
                                     "Connected: US West (checking internet access…)",
                                     "Connected: US West"}));
        QCOMPARE(tray->icon()->toolTip(), QStringLiteral("Tesk ( Connected: US West )"));
        // One domain that answers is enough; a second request would mean the test had been run
        // again.
        QCOMPARE(site.requestsTo(QStringLiteral("/generate_204")).size(), 1);
    }

    void trayFollowsTheLanguageAndTheConnection() {
        setUpTray();
        tray->updateMenu();
        QCOMPARE(screen.window->windowTitle(), QStringLiteral("Tesk"));

        // The scaffold follows the new model as it follows every one: Qt's LanguageChange.
        installLocaleModel(
            std::make_unique<LocaleModel>(QStringLiteral("zh_hans"), QStringLiteral("zh")));
        followLanguage(localeModelOf());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return menuAction(QStringLiteral("trayStatus"))->text() ==
                           QStringLiteral("未连接") &&
                       screen.window->windowTitle() == QStringLiteral("泰斯克");
            },
            5000));
        QCOMPARE(menuTexts(), (QStringList{"未连接", "-", "显示窗口", "隐藏窗口", "-", "退出"}));
        QCOMPARE(tray->icon()->toolTip(), QStringLiteral("泰斯克（未连接）"));

        // The setters are followed by an explicit notification, which is what the tray reacts to.
        context->setTunneled(true);
        context->setInternetState(InternetState::Verified);
        context->notifyListeners();
        QVERIFY(QTest::qWaitFor(
            [&] { return tray->iconAsset().endsWith(QLatin1String("_check.ico")); }, 5000));
        // No node names or region are set in this test, so nothing follows the colon.
        QCOMPARE(menuAction(QStringLiteral("trayStatus"))->text(), QStringLiteral("已连接："));
    }

    // -- the icon ------------------------------------------------------------------------------

    void iconFollowsTheConnection_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("tunneled");
        QTest::addColumn<int>("internet");
        // When false, the loader denies each path containing "_check", as if no such icon had been
        // shipped.
        QTest::addColumn<bool>("withCheckIcons");
        QTest::addColumn<QString>("asset");
        QTest::newRow("off") << "tesk" << false << 0 << true
                             << "assets/images/alias/tesk/app_icon.ico";
        QTest::newRow("unverified")
            << "tesk" << true << 0 << true << "assets/images/alias/tesk/app_icon.ico";
        QTest::newRow("verified") << "tesk" << true << 1 << true
                                  << "assets/images/alias/tesk/app_icon_check.ico";
        // The source has no folder of its own, so the lookup falls back to the tesk folder and
        // still finds the check variant there.
        QTest::newRow("source without a folder")
            << "partner" << true << 1 << true << "assets/images/alias/tesk/app_icon_check.ico";
        // With no check icon to be found, the result is the general icon and not the plain
        // app_icon.ico of the same folder.
        QTest::newRow("no check icon anywhere")
            << "tesk" << true << 1 << false << "assets/images/icon.ico";
    }
    void iconFollowsTheConnection() {
        QFETCH(QString, source);
        QFETCH(bool, tunneled);
        QFETCH(int, internet);
        QFETCH(bool, withCheckIcons);
        QFETCH(QString, asset);
        appGlobals().startSource = source;
        if (!withCheckIcons) {
            tesk::test::useAssetLoader([](const QString& path) {
                return !path.contains(QLatin1String("_check")) &&
                       QFile::exists(assetResourcePath(path));
            });
        }
        context->setTunneled(tunneled);
        context->setInternetState(InternetState(internet));
        setUpTray();
        // Awaited directly, so the asset below comes from a finished update and not from one still
        // under way.
        QVERIFY(awaitTask(tray->updateIcon()));
        QCOMPARE(tray->iconAsset(), asset);
        // The right path is not enough: the image must have been loaded from it too.
        QVERIFY(!tray->icon()->icon().isNull());
    }

    void unreadableIconKeepsThePreviousOne() {
        setUpTray();
        // A good icon has to be in place first, or there would be no previous one to keep.
        QVERIFY(awaitTask(tray->updateIcon()));
        const QString before = tray->iconAsset();
        // A source whose icon the lookup "finds" but that is not there.
        appGlobals().startSource = QStringLiteral("ghost");
        // The loader answers yes for ghost paths alone, though no such file exists. The lookup
        // therefore settles on a path that fails only when it is read.
        tesk::test::useAssetLoader(
            [](const QString& path) { return path.contains(QLatin1String("ghost")); });
        context->setTunneled(true);
        context->setInternetState(InternetState::Verified);
        QVERIFY(awaitTask(tray->updateIcon()));
        QCOMPARE(tray->iconAsset(), before);
        QVERIFY2(log.debugLogShows(QStringLiteral("Tray error: cannot read")),
                 qPrintable(log.text()));
    }

    // -- quitting and the close button ---------------------------------------------------------

    void quitDisconnectsThenExits_data() {
        QTest::addColumn<int>("disconnect");
        // Text the log must contain. Empty means the opposite check: no tray error may appear at
        // all.
        QTest::addColumn<QString>("logged");
        QTest::newRow("works") << int(ScriptedOperations::Disconnect::Works) << "";
        // The context logs a failed disconnect itself and carries on.
        QTest::newRow("fails") << int(ScriptedOperations::Disconnect::Fails)
                               << "disconnect: core refused";
        QTest::newRow("hangs") << int(ScriptedOperations::Disconnect::Hangs)
                               << "Tray error: disconnect did not finish in time";
    }
    void quitDisconnectsThenExits() {
        QFETCH(int, disconnect);
        QFETCH(QString, logged);
        operations->disconnect = ScriptedOperations::Disconnect(disconnect);
        // Two of the three rows leave the tunnel up for a while or for good, and the quit must
        // still get through to the exit.
        context->setTunneled(true);
        setUpTray();
        bool done = false;
        // The limit matters to the hanging row, where the quit gives up on the disconnect after
        // 300 ms. The other two end without needing it.
        tray->quit(std::chrono::milliseconds(300)).then([&done] { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 10000));
        QCOMPARE(operations->disconnects, 1);
        // The exit code is 0 for each row: a disconnect that fails or hangs does not turn the quit
        // into an error.
        QCOMPARE(desktop->exitCode, std::optional<int>(0));
        QVERIFY(!screen.window->isVisible());
        const QString text = log.text();
        if (logged.isEmpty())
            QVERIFY(!text.contains(QLatin1String("Tray error: ")));
        else
            QVERIFY2(log.debugLogShows(logged), qPrintable(text));
    }

    void quitEntryQuitsOnce() {
        setUpTray();
        tray->updateMenu();
        menuAction(QStringLiteral("trayQuit"))->trigger();
        // Triggered again before the event loop has run, as an impatient user might do. The entry
        // must still be in the menu at this point.
        menuAction(QStringLiteral("trayQuit"))->trigger();
        QVERIFY(QTest::qWaitFor([&] { return desktop->exitCode.has_value(); }, 5000));
        // A second quit would disconnect again within this.
        QTest::qWait(50);
        // The context was never marked as tunneled in this test, so a quit asks for the disconnect
        // whether or not the tunnel is up.
        QCOMPARE(operations->disconnects, 1);
        QCOMPARE(*desktop->exitCode, 0);
    }

    // The system's requests to end go the way of the Quit entry: the tunnel goes down first.
    void terminationSignalsQuitAsTheQuitEntryDoes_data() {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void terminationSignalsQuitAsTheQuitEntryDoes() {
        QFETCH(int, number);
        context->setTunneled(true);
        setUpTray();
        QObject watching;
        // Must be in place before the signal is sent; without it, each of the three signals would
        // end the test run itself.
        quitOnTerminationSignals(&watching);
        QCOMPARE(::kill(::getpid(), number), 0);
        QVERIFY(QTest::qWaitFor([&] { return desktop->exitCode.has_value(); }, 5000));
        QCOMPARE(*desktop->exitCode, 0);
        QCOMPARE(operations->disconnects, 1);
        // Shows that the disconnect ran to its end before the exit, not merely that it was
        // started.
        QVERIFY(!context->isTunneled());
        QVERIFY(!screen.window->isVisible());
    }

    void closeButtonHidesToTheTrayOrQuits_data() {
        QTest::addColumn<bool>("withTray");
        QTest::newRow("with a tray") << true;
        QTest::newRow("without a tray") << false;
    }
    void closeButtonHidesToTheTrayOrQuits() {
        QFETCH(bool, withTray);
        desktop->trayShown = withTray;
        setUpTray();
        tray->updateMenu();
        // With a tray the window hides within this call. Without one the close is held back and a
        // quit starts instead.
        screen.window->close();
        if (withTray) {
            QVERIFY(!screen.window->isVisible());
            QVERIFY(QTest::qWaitFor(
                [&] { return !menuNames().contains(QLatin1String("trayHide")); }, 5000));
            // A quit would start within this.
            QTest::qWait(50);
            QVERIFY(!desktop->exitCode);
            // Hiding to the tray must leave the connection alone.
            QCOMPARE(operations->disconnects, 0);
        } else {
            // Nothing could bring a hidden window back: the window stays until the quit ends it.
            QVERIFY(screen.window->isVisible());
            QVERIFY(QTest::qWaitFor([&] { return desktop->exitCode.has_value(); }, 5000));
            QCOMPARE(operations->disconnects, 1);
            QVERIFY(!screen.window->isVisible());
        }
    }

    // -- notifications -------------------------------------------------------------------------

    // The tray shows one message at a time: the others wait until the one on screen was
    // clicked, and each click opens the link of the message clicked.
    void trayMessagesWaitForTheirTurn() {
        desktop->trayShown = true;
        desktop->messages = true;
        setUpTray();
        // An hour is far beyond the test's length, so clicks alone move the queue on.
        TrayNotifier notifier(tray->icon(), std::chrono::hours(1));
        QSignalSpy shown(&notifier, &platform::DesktopNotifier::shown);
        QSignalSpy launched(&notifier, &platform::DesktopNotifier::launched);
        // Id 2 comes twice. The repeat is accepted, so show returns true, but it does not queue a
        // second copy.
        for (const char* id : {"1", "2", "3", "2"})
            QVERIFY(notifier.show(message(QString::fromLatin1(id))));
        QCOMPARE(messageIds(), QStringList{"1"});
        // The signal is sent when a message reaches the screen, not when it is queued, so four
        // calls to show give one emission so far.
        QCOMPARE(firstArguments(shown), QStringList{"1"});
        // Of the four calls, 1 is on screen and the repeated 2 adds nothing, which leaves 2 and 3.
        QCOMPARE(notifier.waiting(), 2);

        emit tray->icon()->messageClicked();
        QCOMPARE(messageIds(), (QStringList{"1", "2"}));
        QCOMPARE(firstArguments(launched), QStringList{"https://example.com/1"});
        // This click opens 2 and brings up 3; the next one opens 3 and finds nothing left to show.
        emit tray->icon()->messageClicked();
        emit tray->icon()->messageClicked();
        QCOMPARE(messageIds(), (QStringList{"1", "2", "3"}));
        QCOMPARE(firstArguments(shown), (QStringList{"1", "2", "3"}));
        QCOMPARE(firstArguments(launched),
                 (QStringList{"https://example.com/1", "https://example.com/2",
                              "https://example.com/3"}));
    }

    // Unclicked, each message makes way after its time; a click after the last one's time
    // still opens its own link.
    void trayMessagesMakeWayAfterTheirTime() {
        desktop->trayShown = true;
        desktop->messages = true;
        setUpTray();
        TrayNotifier notifier(tray->icon(), std::chrono::milliseconds(20));
        QSignalSpy launched(&notifier, &platform::DesktopNotifier::launched);
        for (const char* id : {"1", "2", "3"})
            QVERIFY(notifier.show(message(QString::fromLatin1(id))));
        QTRY_COMPARE(messageIds(), (QStringList{"1", "2", "3"}));
        // The last message's time has run out with none to follow it. The notifier must still
        // remember its link for the late click below.
        QTRY_VERIFY(!notifier.onScreen());
        emit tray->icon()->messageClicked();
        // The earlier messages were never clicked, so their links must not appear.
        QCOMPARE(firstArguments(launched), QStringList{"https://example.com/3"});
    }

    // A tray that shows no messages takes none, so none counts as shown.
    void withoutTrayMessagesNothingIsShown() {
        desktop->trayShown = true;
        setUpTray();
        TrayNotifier notifier(tray->icon(), std::chrono::milliseconds(20));
        QSignalSpy shown(&notifier, &platform::DesktopNotifier::shown);
        // The false result tells the caller that the message was not taken, so it can avoid
        // counting it as shown.
        QVERIFY(!notifier.show(message(QStringLiteral("1"))));
        QVERIFY(desktop->messagesShown.isEmpty());
        QCOMPARE(shown.size(), 0);
        QVERIFY2(
            log.debugLogShows(QStringLiteral("Tray error: this desktop shows no tray messages")),
            qPrintable(log.text()));
    }

    // -- URL schemes ---------------------------------------------------------------------------

    void schemeRegistrationGivesUpAfterItsLimit() {
        desktop->registration = TestDesktop::Registration::Never;
        // The task ends normally when the limit passes; the timeout is logged and not thrown at
        // the caller.
        QVERIFY(awaitTask(
            startup::registerUrlScheme(QStringLiteral("tesk"), std::chrono::milliseconds(100))));
        QCOMPARE(desktop->started, 1);
        QVERIFY(log.text().contains(QLatin1String("registerUrlScheme tesk: rttl")));
        // The registration the limit gave up on ends with the test.
        desktop->never.complete();
    }

    void schemeRegistrationFailureIsLogged() {
        desktop->registration = TestDesktop::Registration::Refused;
        // The exception is caught and logged after the name of the step and the scheme. The scheme
        // appears twice in the line because the exception's own text carries it too.
        QVERIFY(awaitTask(startup::registerUrlScheme(QStringLiteral("tesk-win"))));
        QVERIFY(log.text().contains(
            QLatin1String("registerUrlScheme tesk-win: registry refused tesk-win")));
    }

    void desktopEntryCarriesBothSchemes() {
        // A file left by an earlier run could already hold both schemes and hide a registration
        // that writes nothing.
        QFile::remove(platform::desktopEntryPath());
        QVERIFY(awaitTask(startup::registerUrlScheme(QStringLiteral("tesk"))));
        // Both schemes share one file, so the second registration must add to the first one's
        // entry and not replace it.
        QVERIFY(awaitTask(startup::registerUrlScheme(QStringLiteral("tesk-win"))));
        const QString path = platform::desktopEntryPath();
        // Keeps the written file under the home directory given by the environment.
        QVERIFY(path.startsWith(qEnvironmentVariable("HOME")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains(
            QLatin1String("MimeType=x-scheme-handler/tesk;x-scheme-handler/tesk-win;")));
        // The quotes keep a path with spaces together as one argument, and %u is where the desktop
        // puts the link being opened.
        QVERIFY(text.contains(QStringLiteral("Exec=\"") + QCoreApplication::applicationFilePath() +
                              QStringLiteral("\" %u\n")));
        // A failed registration is logged under this name, so its absence shows that both went
        // through.
        QVERIFY(!log.text().contains(QLatin1String("registerUrlScheme")));
    }
};

// The moc output has to be included after this because the Q_OBJECT class is declared in a source
// file and not in a header.
TESK_TEST(TrayTest)
#include "tst_tray.moc"
