/*
 * Drives links through a live shell screen and checks the router's stack, the addresses handed to
 * the desktop and the analytics events recorded. Incoming links go either straight into
 * handleIncomingLink or through a hand-fed source given to initDeepLinks, while outgoing ones go
 * through openLinkOrRoute, navigateTo, launchExternalUrl and canOpenLink. Both test classes set
 * the screen up before a case and tear it down after it, so no stack carries over. Start-up order
 * matters: a launch link is handled while the screen is still at /init, but a link to a running
 * client needs completeStartup first. Where nothing more should happen, a test waits a short fixed
 * time and then checks again.
 */
#include "shell_fixture.h"
#include "support/recording_parts.h"
#include "support/seams.h"

#include "support/await_task.h"
#include "support/test_main.h"

#include <QSignalSpy>

using namespace tesk;
using tesk::test::awaitTask;

namespace {

// A platform link source the test feeds by hand.
class ManualLinkSource : public IncomingLinkSource {
public:
    // Must be set before initDeepLinks, because the test reads initialLink right after that call.
    QString launch;
    QString launchLink() const override { return launch; }
    // Nothing is queued here: a link sent before a receiver has connected to the signal is lost,
    // so initDeepLinks comes first.
    void send(const QString& text) { emit linkArrived(text); }
};

} // namespace

// Covers links that arrive from outside: version limits and fallbacks, the detour over home,
// pushed routes, and links held back until start-up has finished.
class IncomingLinksTest : public QObject {
    Q_OBJECT

    test::ShellScreen screen;

    // Waits until the handling has ended, pauses included, so checks that follow see the final
    // stack. A test that has to look at a state in between calls handleIncomingLink itself.
    bool handle(const QString& link, bool fromLaunch) {
        return awaitTask(handleIncomingLink(QUrl(link), fromLaunch));
    }

private slots:
    // Start-up is left unfinished on purpose: the launch cases need the screen at /init, and the
    // others call completeStartup themselves.
    void init() { screen.setUp(); }
    void cleanup() { screen.tearDown(); }

    // -- one link, at launch or while the client runs ------------------------------------------

    void linkOpensItsScreen_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("fromLaunch");
        // Screen names from the bottom of the stack to the top; home is the lowest in each row.
        QTest::addColumn<QStringList>("stack");
        // The route argument of the top screen, empty where that screen is home.
        QTest::addColumn<QString>("argument");

        const QStringList store = {QStringLiteral("home"), QStringLiteral("store")};
        const QStringList home = {QStringLiteral("home")};
        const QStringList faq = {QStringLiteral("home"), QStringLiteral("faq")};
        QTest::newRow("open/store while running")
            << "tesk://open/store?type=vip" << false << store << "vip";
        QTest::newRow("open/store at launch")
            << "tesk://open/store?type=vip" << true << store << "vip";
        QTest::newRow("open as first path segment")
            << "tesk:///open/store?type=vip" << false << store << "vip";
        QTest::newRow("launch dropped")
            << "tesk-win:///launch/store?type=vip" << false << store << "vip";
        // Without a scheme the whole text is a path, and its first segment is still dropped:
        // /launchapp/store becomes the store.
        QTest::newRow("launchapp dropped") << "/launchapp/store?type=vip" << true << store << "vip";
        QTest::newRow("init at launch is home") << "tesk://x/init" << true << home << "";
        QTest::newRow("no link at launch") << "/" << true << home << "";
        // The client is 1.0.0, below the minimum of 99.0.0. With no fallback to turn to, the link
        // opens nothing and home stays.
        QTest::newRow("too old, no fallback")
            << "tesk://open/store?type=vip&min_version=99.0.0" << false << home << "";
        // The fallback is percent-encoded so that its own query stays inside the one parameter. It
        // decodes to /faq?title=Update, which opens the FAQ with "Update" in place of the store.
        QTest::newRow("too old, with fallback")
            << "tesk://open/store?min_version=99.0&fallback=%2Ffaq%3Ftitle%3DUpdate" << false << faq
            << "Update";
        QTest::newRow("too new, with fallback") << "/faq?title=old&max_version=0.9.9&fallback=tesk%"
                                                   "3A%2F%2Fopen%2Fstore%3Ftype%3Dregular"
                                                << true << store << "regular";
        // Both limits equal the client's version, so they count as inside the window.
        QTest::newRow("inside the window")
            << "/store?type=vip&min_version=1.0.0&max_version=1.0.0" << false << store << "vip";
        QTest::newRow("unparsable fallback keeps the link")
            << "/store?type=vip&min_version=99&fallback=http%3A%2F%2F%5Bbad" << false << store
            << "vip";
    }
    void linkOpensItsScreen() {
        QFETCH(QString, link);
        QFETCH(bool, fromLaunch);
        QFETCH(QStringList, stack);
        QFETCH(QString, argument);
        // The version rows are written around 1.0.0; with another version their expected stacks
        // would no longer hold.
        QCOMPARE(appGlobals().appVersion(), QStringLiteral("1.0.0"));
        if (!fromLaunch)
            screen.completeStartup();
        else
            QCOMPARE(screen.path(), QStringLiteral("/init"));
        // The answer is true for rows whose link is dropped too, so only the stack tells whether a
        // screen was opened.
        QVERIFY(handle(link, fromLaunch));
        QCOMPARE(screen.stackNames(), stack);
        QCOMPARE(test::routeArgText(screen.top()), argument);
        QVERIFY(screen.launched.isEmpty());
    }

    // The store is already shown with "regular" when a link asks for it with "vip". The screen is
    // the same though the argument differs, so the handling goes home, pauses, and opens the store
    // anew with the new argument.
    void linkToTheShownScreenGoesHomeFirst() {
        screen.completeStartup();
        screen.router->go(QStringLiteral("/store?type=regular"));
        QStringList seen;
        // Connected after the first navigation, so the list holds only what the link itself
        // causes.
        connect(screen.router, &Router::locationChanged, this,
                [&seen](const QString& location) { seen << location; });
        // Not awaited through handle, because the check below needs the state before the pause is
        // over.
        auto task = handleIncomingLink(QUrl(QStringLiteral("tesk://open/store?type=vip")));
        bool done = false;
        task.then([&done] { done = true; });
        // Home at once; the store again only after the pause.
        QCOMPARE(screen.path(), QStringLiteral("/"));
        // Waiting runs the event loop, without which the pause could not end.
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QCOMPARE(seen, (QStringList{QStringLiteral("/"), QStringLiteral("/store?type=vip")}));
        QCOMPARE(screen.stackNames(),
                 (QStringList{QStringLiteral("home"), QStringLiteral("store")}));
        QCOMPARE(test::routeArgText(screen.top()), QStringLiteral("vip"));
    }

    void linkToHomeWhileHomeIsTheOnlyScreen() {
        screen.completeStartup();
        QStringList seen;
        connect(screen.router, &Router::locationChanged, this,
                [&seen](const QString& location) { seen << location; });
        QVERIFY(handle(QStringLiteral("tesk://open/?x=1"), false));
        // Home cannot go back: one navigation, no pause.
        QCOMPARE(seen, QStringList{QStringLiteral("/?x=1")});
    }

    // -- pushed routes -------------------------------------------------------------------------

    void pushAtLaunchOpensHomeThenTheRoute() {
        // The link names no main screen, only a push. At launch home is opened beneath it, so
        // share has a screen to go back to.
        QVERIFY(handle(QStringLiteral("tesk://open/push?push=share"), true));
        QCOMPARE(screen.stackNames(),
                 (QStringList{QStringLiteral("home"), QStringLiteral("share")}));
    }

    // A push adds to the stack and leaves the screens below it alone. Parameters reach a pushed
    // route through its name as prefix: faq-title=Hello becomes the title of faq, while the bare
    // title=other does not replace it. The two links leave home, store, share and faq, hence a
    // depth of 4.
    void pushWhileRunningKeepsTheCurrentScreen() {
        screen.completeStartup();
        screen.router->go(QStringLiteral("/store?type=vip"));
        QVERIFY(handle(QStringLiteral("tesk://x/push?push=share"), false));
        QCOMPARE(screen.stackNames(), (QStringList{QStringLiteral("home"), QStringLiteral("store"),
                                                   QStringLiteral("share")}));
        QVERIFY(handle(QStringLiteral("/push?push=faq&faq-title=Hello&title=other&store-type=x"),
                       false));
        QCOMPARE(screen.stackNames().last(), QStringLiteral("faq"));
        QCOMPARE(test::routeArgText(screen.top()), QStringLiteral("Hello"));
        QCOMPARE(screen.router->depth(), 4);
    }

    void pushesRunInOrderAfterTheMainNavigation() {
        screen.completeStartup();
        // Shows the FAQ beforehand, so that the link's main navigation has to take the detour over
        // home before the pushes run.
        screen.router->go(QStringLiteral("/faq"));
        // The main navigation reopens the FAQ after going home; the pushes follow it.
        QVERIFY(handle(QStringLiteral("/faq?push=store&push=about&store-type=vip"), false));
        QCOMPARE(screen.stackNames(),
                 (QStringList{QStringLiteral("home"), QStringLiteral("faq"),
                              QStringLiteral("store"), QStringLiteral("about")}));
        // Index 2 is the store, above home and faq; store-type=vip reached it although about was
        // pushed on top afterwards.
        QCOMPARE(test::routeArgText(screen.router->screens()[2]), QStringLiteral("vip"));
    }

    // An empty last value cancels the earlier pushes as well: faq is not opened and home stays
    // alone, yet the handling still answers true.
    void emptyLastPushEndsTheHandling() {
        screen.completeStartup();
        QVERIFY(handle(QStringLiteral("/push?push=faq&push="), false));
        QCOMPARE(screen.stackNames(), QStringList{QStringLiteral("home")});
    }

    // The menu rules are asked about telegram but not about about, and their answer replaces the
    // route to open. The parameter prefix stays the pushed name: telegram-title supplies the title
    // of the faq screen that telegram is turned into.
    void contactEntriesFollowTheMenuRules() {
        screen.completeStartup();
        struct MenuRules : test::RecordingMenus {
            QStringList asked;
            std::optional<QString> menuLinkRoute(const QString& name) override {
                asked << name;
                if (name == QLatin1String("telegram"))
                    return QStringLiteral("faq");
                return std::nullopt;
            }
        };
        auto rules = test::install<MenuRules>();
        // A reference, so that it shows the names added during the handling; a copy taken here
        // would stay empty.
        const QStringList& asked = rules->asked;
        QVERIFY(
            handle(QStringLiteral("/push?push=telegram&telegram-title=Channel&push=about"), false));
        QCOMPARE(asked, QStringList{QStringLiteral("telegram")});
        QCOMPARE(screen.stackNames(), (QStringList{QStringLiteral("home"), QStringLiteral("faq"),
                                                   QStringLiteral("about")}));
        QCOMPARE(test::routeArgText(screen.router->screens()[1]), QStringLiteral("Channel"));
    }

    // With no window left to show a screen, the handling must still end and answer true, and must
    // not pass the link to the desktop instead.
    void noScreenDropsTheLink() {
        screen.completeStartup();
        screen.window.reset(); // the root view goes with it
        QVERIFY(handle(QStringLiteral("/store"), false));
        QVERIFY(screen.launched.isEmpty());
    }

    // -- the stream and the launch link --------------------------------------------------------

    void streamWaitsForStartupAndKeepsOrder() {
        ManualLinkSource source;
        initDeepLinks(source);
        source.send(QStringLiteral("tesk://open/store?type=vip"));
        // An empty text between two links must neither open a screen nor stop the link after it.
        source.send(QStringLiteral(""));
        source.send(QStringLiteral("tesk://x/push?push=faq&faq-title=Later"));
        // Links that did not wait for the start-up would be handled within this.
        QTest::qWait(50);
        QCOMPARE(screen.path(), QStringLiteral("/init"));

        // Completing the start-up releases the held links. The store comes first and the push
        // lands on top of it, which gives the depth of 3 awaited below.
        startupCompleter().complete();
        QVERIFY(QTest::qWaitFor([&] { return screen.router->depth() == 3; }, 5000));
        QCOMPARE(screen.stackNames(), (QStringList{QStringLiteral("home"), QStringLiteral("store"),
                                                   QStringLiteral("faq")}));
        QCOMPARE(test::routeArgText(screen.top()), QStringLiteral("Later"));

        // Once started, a link is handled as it comes.
        source.send(QStringLiteral("tesk://open/about"));
        QVERIFY(QTest::qWaitFor([&] { return screen.path() == QLatin1String("/about"); }, 5000));
    }

    // An empty, blank or unparsable launch text becomes "/", the same link that the launch row "no
    // link at launch" resolves to home.
    void launchLinkBecomesTheInitialLink_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("initial");
        QTest::newRow("link") << "tesk://open/store?type=vip"
                              << "tesk://open/store?type=vip";
        QTest::newRow("none") << ""
                              << "/";
        QTest::newRow("blank") << "   "
                               << "/";
        QTest::newRow("unparsable") << "http://[bad"
                                    << "/";
    }
    void launchLinkBecomesTheInitialLink() {
        QFETCH(QString, argument);
        QFETCH(QString, initial);
        ManualLinkSource source;
        source.launch = argument;
        initDeepLinks(source);
        QCOMPARE(initialLink().toString(), initial);
    }

    void linkArgumentIsTheFirstNonOption_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("link");
        QTest::newRow("none") << QStringList{"tesk"} << "";
        QTest::newRow("link") << QStringList{"tesk", "tesk://open/faq"} << "tesk://open/faq";
        QTest::newRow("after settings")
            << QStringList{"tesk", "--settings", "a.json", "tesk://x"} << "tesk://x";
        QTest::newRow("after a flag")
            << QStringList{"tesk", "--settings=a.json", "tesk-win://y"} << "tesk-win://y";
    }
    void linkArgumentIsTheFirstNonOption() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, link);
        QCOMPARE(linkArgument(arguments), link);
    }
};

// Covers links opened from within the client: which go to the desktop, which become routes, which
// are refused, and what analytics event a launch leaves.
class LinkOpeningTest : public QObject {
    Q_OBJECT

    test::ShellScreen screen;
    std::shared_ptr<test::RecordingAnalytics> analytics;

private slots:
    void init() {
        screen.setUp();
        screen.completeStartup();
        // Installed after start-up, so events recorded before this point do not enter the counts
        // the tests compare.
        analytics = test::install<test::RecordingAnalytics>();
    }
    void cleanup() { screen.tearDown(); }

    // An empty "launched" means that nothing goes to the desktop, and "/" as path means that the
    // client stays at home. Rows with both are links that are neither launched nor turned into a
    // route.
    void linksOpenOutsideOrAsRoutes_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("launched");
        QTest::addColumn<QString>("path");
        QTest::newRow("web address") << "https://www.example.com/help?x=1"
                                     << "https://www.example.com/help?x=1"
                                     << "/";
        // The placeholder is filled with the current language before the launch: {{lang}} becomes
        // en.
        QTest::newRow("placeholder filled") << "https://example.com/{{lang}}/faq"
                                            << "https://example.com/en/faq"
                                            << "/";
        QTest::newRow("mail") << "mailto:help@example.com"
                              << "mailto:help@example.com"
                              << "/";
        QTest::newRow("telegram") << "tg://resolve?domain=tesk"
                                  << "tg://resolve?domain=tesk"
                                  << "/";
        QTest::newRow("hash route") << "#redeem"
                                    << ""
                                    << "/redeem";
        QTest::newRow("route name") << "redeem"
                                    << ""
                                    << "/redeem";
        QTest::newRow("local file") << "file:///etc/passwd"
                                    << ""
                                    << "/";
        QTest::newRow("script") << "javascript:alert(1)"
                                << ""
                                << "/";
        // The client's own scheme is understood for incoming links, but not opened from here.
        QTest::newRow("own scheme") << "tesk://open/store"
                                    << ""
                                    << "/";
        // Three slashes leave the host empty, and a web address without a host is not launched.
        QTest::newRow("web without host") << "https:///nohost"
                                          << ""
                                          << "/";
        QTest::newRow("no route") << "nowhere"
                                  << ""
                                  << "/";
        QTest::newRow("empty") << ""
                               << ""
                               << "/";
    }
    void linksOpenOutsideOrAsRoutes() {
        QFETCH(QString, link);
        QFETCH(QString, launched);
        QFETCH(QString, path);
        std::optional<bool> answer = awaitTask(openLinkOrRoute(link));
        QVERIFY(answer);
        // The answer tells whether the link went outside, so it is false for redeem even though
        // that navigation succeeds.
        QCOMPARE(*answer, !launched.isEmpty());
        QCOMPARE(screen.launched.size(), launched.isEmpty() ? 0 : 1);
        if (!launched.isEmpty())
            QCOMPARE(screen.launched.first().toString(), launched);
        // Rows that expect "/" can pass this at once, before a wrong navigation has had time to
        // show; the second check after the pause catches that.
        QVERIFY(QTest::qWaitFor([&] { return screen.path() == path; }, 2000));
        // A second navigation would follow within this.
        QTest::qWait(20);
        QCOMPARE(screen.path(), path);
    }

    // A name that is no route is tried as a link, and its launch is recorded under
    // launch_url_route rather than the default launch_url. The file link that follows is not
    // launched, so the count stays at 1.
    void navigateToAnUnknownNameTriesItAsALink() {
        navigateTo(QStringLiteral("https://example.com/x"), screen.root);
        QVERIFY(QTest::qWaitFor([&] { return !screen.launched.isEmpty(); }, 2000));
        QCOMPARE(analytics->events.size(), 1);
        QCOMPARE(analytics->events.first().first, QStringLiteral("launch_url_route"));
        navigateTo(QStringLiteral("file:///tmp/x"), screen.root);
        // A launch would follow within this.
        QTest::qWait(20);
        QCOMPARE(screen.launched.size(), 1);
    }

    void aLaunchTheDesktopRefusesAnswersFalse() {
        // Replaces the launcher with one that refuses each address, so that launchExternalUrl has
        // a failure to report.
        tesk::test::useUrlLauncher([](const QUrl&) { return false; });
        QCOMPARE(awaitTask(launchExternalUrl(QStringLiteral("https://example.com"))), false);
        // openLinkOrRoute answers true for an openable link whatever the launch reports.
        QCOMPARE(awaitTask(openLinkOrRoute(QStringLiteral("https://example.com"))), true);
    }

    // The event name has three cases: an invalid QVariant leaves the default name, a filled one
    // replaces it, and a valid but empty one means that no event is recorded. The recorded address
    // loses its query and fragment, so ?token=secret#top does not reach analytics.
    void launchEvents_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QVariant>("eventName");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("url");
        QTest::newRow("default name, no query or fragment")
            << "https://example.com/a/b?token=secret#top" << QVariant() << "launch_url"
            << "https://example.com/a/b";
        QTest::newRow("port kept") << "https://example.com:8443/p"
                                   << QVariant(QStringLiteral("launch_url_ad")) << "launch_url_ad"
                                   << "https://example.com:8443/p";
        // 80 is the default port for http and is dropped from the recorded address, while 8443 in
        // the row above is kept.
        QTest::newRow("80 left out")
            << "http://example.com:80/p" << QVariant(QStringLiteral("launch_url_update"))
            << "launch_url_update"
            << "http://example.com/p";
        QTest::newRow("empty name builds none")
            << "https://example.com/p" << QVariant(QString()) << ""
            << "";
    }
    void launchEvents() {
        QFETCH(QString, link);
        QFETCH(QVariant, eventName);
        QFETCH(QString, expectedName);
        QFETCH(QString, url);
        LaunchOptions options;
        // Assigned only when the row gives a value; assigning the empty text of an invalid
        // QVariant would suppress the event instead of testing the default name.
        if (eventName.isValid())
            options.eventName = eventName.toString();
        options.eventParams = Json{{"slot", "home"}};
        // The launch succeeds whatever the event name is; an empty name suppresses only the event.
        QCOMPARE(awaitTask(launchExternalUrl(link, options)), true);
        QCOMPARE(screen.launched.size(), 1);
        if (expectedName.isEmpty()) {
            QVERIFY(analytics->events.isEmpty());
            return;
        }
        QCOMPARE(analytics->events.size(), 1);
        QCOMPARE(analytics->events.first().first, expectedName);
        QCOMPARE(fromStd(analytics->events.first().second.value("url", "")), url);
        QCOMPARE(fromStd(analytics->events.first().second.value("slot", "")),
                 QStringLiteral("home"));
        // The address has to stand before the caller's own parameters. In alphabetical order
        // "slot" would come first.
        QCOMPARE(fromStd(analytics->events.first().second.begin().key()), QStringLiteral("url"));
    }

    void canOpenLinkAnswers_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("openable");
        QTest::newRow("web") << "https://example.com" << false << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.com" << false << true;
        // With expanded set, the placeholder is not filled in, and the braces left in the host
        // make the link unopenable. The next row has the same link with the flag off, and there it
        // is filled and can be opened.
        QTest::newRow("placeholder, expanded") << "https://{{lang}}.example.com" << true << false;
        QTest::newRow("placeholder filled") << "https://{{lang}}.example.com" << false << true;
        QTest::newRow("file") << "file:///etc/hosts" << false << false;
        QTest::newRow("relative") << "/store" << false << false;
        QTest::newRow("unparsable") << "http://[bad" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void canOpenLinkAnswers() {
        QFETCH(QString, link);
        QFETCH(bool, expanded);
        QFETCH(bool, openable);
        QCOMPARE(awaitTask(canOpenLink(link, expanded)), openable);
        // Asking whether a link can be opened must not open it.
        QVERIFY(screen.launched.isEmpty());
    }
};

TESK_TEST(IncomingLinksTest)
TESK_TEST(LinkOpeningTest)
#include "tst_links.moc"
