#include "account/screens/plan_status_card.h"
#include "account/user.h"
#include "account/user_model.h"
#include "api/remote_config.h"
#include "connection/app_context.h"
#include "connection/home_state.h"
#include "connection/screens/connect_button.h"
#include "connection/screens/glow_box.h"
#include "connection/screens/home_page.h"
#include "core/app_globals.h"
#include "core/clock.h"
#include "core/completer.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/service_registry.h"
#include "ui/brand_theme.h"
#include "ui/home_content.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"
#include "ui/ticker_text.h"

#include "account/account_fixture.h"
#include "support/press.h"
#include "support/process_state.h"
#include "support/recording_navigator.h"
#include "support/render_shots.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>

using namespace tesk;
using namespace std::chrono_literals;

namespace {

// The home screen over a fresh app context and user model, filling a bare root view.
struct HomeScope {
    std::shared_ptr<AppContext> context;
    std::unique_ptr<test::UiRoot> ui;
    HomePage* page = nullptr;

    explicit HomeScope(const QString& brand = QStringLiteral("velmora")) {
        test::resetProcessState();
        test::pretendScreenUp();
        test::useBrand(brand);
        context = std::make_shared<AppContext>();
        registerAppContext(context);
        installUserModel(std::make_shared<UserModel>());
        internetTestSettings() = InternetTestSettings();
        ui = std::make_unique<test::UiRoot>();
    }
    ~HomeScope() {
        delete page;
        ui.reset();
        installUserModel(nullptr);
        test::resetProcessState();
    }

    HomePage& open() {
        page = new HomePage(ui->root.get());
        page->setGeometry(ui->root->rect());
        page->show();
        // The page's layout runs from the event loop; the checks measure it.
        QTest::qWait(20);
        return *page;
    }

    // Puts the state into a situation and lets the screen show it.
    void situation(bool busy, bool cancel, bool tunneled, InternetState internet,
                   std::optional<QString> key = std::nullopt) {
        context->setTunneled(tunneled);
        context->setInternetState(internet);
        context->refreshConnectionState(std::nullopt, false, true);
        HomeState& state = *page->state();
        state.isBusy = busy;
        state.cancelRequested = cancel;
        state.computeStatusKey();
        if (key)
            state.statusKey = *key;
        state.notifyChanged();
    }
};

// A tunnel whose disconnect ends only once released.
struct HeldDisconnect : TunnelOperations {
    Completer<> release;
    QCoro::Task<> disconnectLocked(AppContext& context, bool) override {
        QPointer<AppContext> guard(&context);
        Completer<> gate = release;
        co_await gate;
        if (!guard)
            co_return;
        context.setTunneled(false);
        context.notifyListeners();
    }
};

// A record whose plan ends `left` from now; signed in when it has a token.
User recordWithTime(std::chrono::seconds left, bool signedIn) {
    Json answer = test::statusAnswer();
    const QDateTime end = Clock::now().addSecs(left.count()).toUTC();
    answer["user"]["endtime"] = toStd(end.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (!signedIn)
        answer["token"] = Json::object();
    return parseUserAnswer(answer);
}

} // namespace

// The home screen shows the status key in its ring, glow and text, in the colours of the routing
// mode and the brand, and offers the guest entry to a user who is not signed in.
class HomePageTest : public QObject {
    Q_OBJECT

private slots:
    void ringFollowsTheStatus_data() {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("tunneled");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("segments");
        QTest::addColumn<bool>("spinning");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<qreal>("opacity");
        QTest::newRow("disconnected")
            << false << false << false << "disconnected" << 12 << false << false << 0.5;
        QTest::newRow("busy, tunnel down")
            << true << false << false << "disconnecting" << 12 << true << true << 0.5;
        QTest::newRow("reconnecting")
            << true << false << true << "connecting" << 12 << true << false << 1.0;
        QTest::newRow("connected")
            << false << false << true << "connected" << 30 << false << false << 1.0;
        QTest::newRow("cancelled")
            << true << true << true << "disconnecting" << 12 << true << true << 0.5;
    }
    void ringFollowsTheStatus() {
        QFETCH(bool, busy);
        QFETCH(bool, cancel);
        QFETCH(bool, tunneled);
        QFETCH(QString, key);
        QFETCH(int, segments);
        QFETCH(bool, spinning);
        QFETCH(bool, reverse);
        QFETCH(qreal, opacity);
        HomeScope scope;
        HomePage& page = scope.open();
        scope.situation(busy, cancel, tunneled, InternetState::Verified);

        QCOMPARE(page.state()->statusKey, key);
        QCOMPARE(page.statusLabel()->text(), translate(key));
        const ConnectRingLook& look = page.connectButton()->look();
        QCOMPARE(look.segmentCount, segments);
        QCOMPARE(look.spinning, spinning);
        QCOMPARE(look.reverse, reverse);
        QCOMPARE(qRound(look.colour.alphaF() * 100), qRound(opacity * 100));
        const bool connected = key == QLatin1String("connected");
        QCOMPARE(page.glowButton()->glow().spread, connected ? 70.0 : 0.0);
        QCOMPARE(page.glowButton()->glow().colour.alpha(), connected ? 255 : 0);
    }

    // A ring that spins for a connect turns the other way at once when it becomes a disconnect.
    void ringReversesAtOnce() {
        HomeScope scope;
        HomePage& page = scope.open();
        scope.situation(true, false, true, InternetState::Verified);
        QVERIFY(page.connectButton()->isTurning());
        const qreal before = page.connectButton()->angle();
        QTRY_VERIFY(page.connectButton()->angle() > before);
        scope.situation(true, true, true, InternetState::Verified);
        const qreal turned = page.connectButton()->angle();
        // The angle loops over one turn: what counts is the way it moved since, within half a
        // turn, so a late look after a wrap still reads the direction.
        const auto movedBack = [&] {
            const qreal moved = std::remainder(turned - page.connectButton()->angle(), 2 * M_PI);
            return moved > 0;
        };
        QTRY_VERIFY(movedBack());
    }

    void modeColourFollowsRoutingAndBrand_data() {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<bool>("global");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("product, global") << "velmora" << true << QColor::fromRgba(0xFFF76525);
        QTest::newRow("product, split") << "velmora" << false << QColor::fromRgba(0xFF0EBA6C);
        QTest::newRow("second, global") << "tesk" << true << QColor::fromRgba(0xFFF8B500);
        QTest::newRow("second, split") << "tesk" << false << QColor::fromRgba(0xFFEB363A);
    }
    void modeColourFollowsRoutingAndBrand() {
        QFETCH(QString, brand);
        QFETCH(bool, global);
        QFETCH(QColor, colour);
        // The screen opens in the other brand and routing mode and follows both switches.
        HomeScope scope(brand == QLatin1String("tesk") ? QStringLiteral("velmora")
                                                       : QStringLiteral("tesk"));
        scope.context->setGlobalMode(!global);
        HomePage& page = scope.open();
        scope.context->setGlobalMode(global);
        test::useBrand(brand);
        QTRY_COMPARE(page.modeColour(), colour);
        QColor ring = page.connectButton()->look().colour;
        ring.setAlpha(255);
        QCOMPARE(ring, colour);
    }

    void signInButtonByAccount() {
        HomeScope scope;
        HomePage& page = scope.open();
        QVERIFY(page.signInButton()->isVisible());
        QCOMPARE(page.signInButton()->codePoint(), icons::kPersonOutline);

        userModelOf()->setUser(recordWithTime(3600s, false));
        QTRY_COMPARE(page.signInButton()->codePoint(), icons::kPerson);
        QVERIFY(page.signInButton()->isVisible());

        userModelOf()->setUser(recordWithTime(3600s, true));
        QTRY_VERIFY(!page.signInButton()->isVisible());
    }

    // The ring lies under the column's views; a press anywhere in its circle reaches it through
    // the window, connected or not, and one outside the circle does not.
    void ringTakesPressesInItsCircle_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QPointF>("offset"); // from the ring's centre
        QTest::addColumn<bool>("taps");
        for (bool connected : {false, true}) {
            const char* look = connected ? "connected" : "disconnected";
            QTest::addRow("%s, centre", look) << connected << QPointF(0, 0) << true;
            QTest::addRow("%s, near the edge", look) << connected << QPointF(0, 70) << true;
            QTest::addRow("%s, diagonal inside", look) << connected << QPointF(-50, -50) << true;
            QTest::addRow("%s, corner outside", look) << connected << QPointF(70, 70) << false;
        }
    }
    void ringTakesPressesInItsCircle() {
        QFETCH(bool, connected);
        QFETCH(QPointF, offset);
        QFETCH(bool, taps);
        HomeScope scope;
        HomePage& page = scope.open();
        scope.situation(false, false, connected, InternetState::Verified);
        QWidget* window = page.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        RoundGlowButton* button = page.glowButton();
        QSignalSpy tapped(button, &RoundGlowButton::tapped);
        const QPoint centre =
            button->mapTo(window, button->boxRect().center().toPoint()) + offset.toPoint();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, centre);
        QCOMPARE(tapped.count(), taps ? 1 : 0);
    }

    // The connect flow outlives the screen: a disconnect pressed on one home screen still shows
    // on the screen built in its place (the new one comes before the old one goes, as the router
    // does it) and ends there, with one set of timers.
    void flowGoesOnOnTheNextScreen() {
        HomeScope scope;
        auto tunnel = std::make_shared<HeldDisconnect>();
        scope.context->setTunnelOperations(tunnel);
        const auto releaseTunnel = qScopeGuard([&] { tunnel->release.complete(); });
        scope.context->setTunneled(true);
        userModelOf()->setUser(recordWithTime(3600s, true));
        HomePage& first = scope.open();
        QWidget* window = first.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        RoundGlowButton* button = first.glowButton();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(window, button->boxRect().center().toPoint()));
        QTRY_COMPARE(first.statusLabel()->text(), translate(home_status::disconnecting));

        HomePage& next = scope.open();
        delete &first;
        QCOMPARE(next.statusLabel()->text(), translate(home_status::disconnecting));
        tunnel->release.complete();
        QTRY_COMPARE(next.statusLabel()->text(), translate(home_status::disconnected));
        HomeState* state = next.state();
        QVERIFY(!state->isBusy);
        QVERIFY(!state->sessionRefreshRunning());
        QVERIFY(state->hostRetryRunning());
        QCOMPARE(state->findChildren<QTimer*>().size(), 1);
    }

    // The status follows a switch of the language at once, not only the next change of state.
    void statusFollowsTheLanguage() {
        HomeScope scope;
        HomePage& page = scope.open();
        scope.situation(false, false, true, InternetState::Verified);
        QCOMPARE(page.statusLabel()->text(), QStringLiteral("Connected"));
        // As the root view does: every window hears of the change.
        followLanguage(localeModelOf());
        const auto stopFollowing = qScopeGuard([] { followLanguage(nullptr); });
        localeModelOf()->setLanguage(QStringLiteral("zh_hans"));
        QTRY_COMPARE(page.statusLabel()->text(), QStringLiteral("已连接"));
        localeModelOf()->setLanguage(QStringLiteral("en"));
        QTRY_COMPARE(page.statusLabel()->text(), QStringLiteral("Connected"));
        // The next test starts from the built-in texts alone.
        installLocaleModel(nullptr);
    }

    // The notice bar shows the text of the configuration applied last.
    void noticeBarFollowsTheConfiguration() {
        HomeScope scope;
        HomePage& page = scope.open();
        QVERIFY(!page.findChild<TickerText*>());
        appGlobals().remoteConfig["home_notice_bar"] = "Maintenance tonight";
        emit remoteConfigNotifier().applied();
        TickerText* ticker = nullptr;
        QTRY_VERIFY((ticker = page.findChild<TickerText*>()));
        QCOMPARE(ticker->text(), QStringLiteral("Maintenance tonight"));
    }

    // A guest with time left asks the sign-in button for the guest status; its buttons lead to an
    // account, the close control nowhere.
    void guestStatusLeadsToAnAccount_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("sign up") << "dismiss" << QStringList{QStringLiteral("code")};
        QTest::newRow("sign in") << "guestLogin" << QStringList{QStringLiteral("login")};
        QTest::newRow("closed") << "dialogCloseIcon" << QStringList();
    }
    void guestStatusLeadsToAnAccount() {
        QFETCH(QString, button);
        QFETCH(QStringList, opened);
        test::RecordingNavigator nav;
        // After the scope: it starts the process afresh, navigator included.
        HomeScope scope;
        setNavigator(&nav);
        const auto unset = qScopeGuard([] { setNavigator(nullptr); });
        userModelOf()->setUser(recordWithTime(3600s, false));
        HomePage& page = scope.open();
        QVERIFY(test::userClick(page.signInButton()));
        MessageDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (dialog = test::topDialogNamed("guestStatusDialog")); }, 2000));
        QTRY_VERIFY(test::dialogEntered(dialog));
        QWidget* target = button == QLatin1String("dismiss") ? dialog->dismissButton()
                                                             : dialog->findChild<QWidget*>(button);
        QVERIFY(target);
        QVERIFY(test::userClick(target));
        QTRY_COMPARE(scope.ui->host->openCount(), 0);
        QTRY_COMPARE(nav.opened(), opened);
    }

    // A failed internet test that leaves the tunnel up says so under the status; one that takes
    // the tunnel down does not.
    void unverifiedRowOnlyWhileTheTunnelStays_data() {
        QTest::addColumn<bool>("disconnectOnFailure");
        QTest::addColumn<bool>("shown");
        QTest::newRow("tunnel stays") << false << true;
        QTest::newRow("tunnel goes") << true << false;
    }
    void unverifiedRowOnlyWhileTheTunnelStays() {
        QFETCH(bool, disconnectOnFailure);
        QFETCH(bool, shown);
        HomeScope scope;
        internetTestSettings().disconnectOnFailure = disconnectOnFailure;
        HomePage& page = scope.open();
        scope.situation(false, false, true, InternetState::Failed);
        QCOMPARE(page.unverifiedRow()->isVisible(), shown);
    }

    // The screen as the user sees it, in every status, both brands and both routing modes, and
    // with a plan card counting down or run out.
    void renders_data() {
        QTest::addColumn<QString>("brand");
        QTest::newRow("velmora") << "velmora";
        QTest::newRow("tesk") << "tesk";
    }
    void renders() {
        QFETCH(QString, brand);
        struct Shot {
            const char* name;
            bool busy;
            bool tunneled;
            bool global;
            InternetState internet = InternetState::Verified;
        };
        // The unverified row reads on the glow of either mode.
        const Shot shots[] = {{"disconnected-global", false, false, true},
                              {"connecting-split", true, false, false},
                              {"connected-global", false, true, true},
                              {"connected-split", false, true, false},
                              {"unverified-global", false, true, true, InternetState::Failed},
                              {"unverified-split", false, true, false, InternetState::Failed}};
        for (const Shot& shot : shots) {
            HomeScope scope(brand);
            scope.context->setGlobalMode(shot.global);
            userModelOf()->setUser(recordWithTime(5h + 3min, true));
            scope.open();
            scope.situation(shot.busy, false, shot.tunneled, shot.internet,
                            shot.busy ? std::optional<QString>(QStringLiteral("connecting"))
                                      : std::nullopt);
            QTRY_VERIFY(!scope.page->glowButton()->fading());
            QVERIFY(test::renderShots(scope.ui->root.get(),
                                      QStringLiteral("home-") + shot.name + u'-' + brand));
        }
        HomeScope scope(brand);
        userModelOf()->setUser(recordWithTime(0s, false));
        HomePage& page = scope.open();
        QTRY_VERIFY(page.planCard()->timeExpired());
        QVERIFY(test::renderShots(scope.ui->root.get(), QStringLiteral("home-expired-") + brand));
    }
};

TESK_TEST(HomePageTest)
#include "tst_home_page.moc"
