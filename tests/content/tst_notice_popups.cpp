#include "account/user.h"
#include "account/user_model.h"
#include "connection/app_context.h"
#include "connection/home_state.h"
#include "connection/screens/home_page.h"
#include "content/screens/notice_popups.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/completer.h"
#include "core/localisation.h"
#include "core/preference_store.h"
#include "core/remote_switches.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"
#include "ui/button_style.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/home_content.h"
#include "ui/snack_bar.h"

#include "account/account_fixture.h"
#include "support/await_task.h"
#include "support/memory_protected_store.h"
#include "support/press.h"
#include "support/process_state.h"
#include "support/recording_parts.h"
#include "support/render_shots.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QTest>

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::userClick;

namespace {

const QString kLink = QStringLiteral("https://www.tesk.invalid/news");

// The recording opener whose link check answers only once released.
struct GatedOpener : test::RecordingOpener {
    Completer<> release;
    int checks = 0;
    QCoro::Task<bool> canLaunch(QString link) override {
        ++checks;
        Completer<> gate = release;
        co_await gate;
        co_return launchable.contains(link);
    }
};

// Counts the update checks the home screen runs after its notices, which tells that the notices
// of one home start have ended.
struct CountingUpdateCheck : UpdateCheck {
    int checks = 0;
    QCoro::Task<> checkForUpdate(bool, bool) override {
        ++checks;
        co_return;
    }
};

QCoro::Task<bool> waitForLoad(Completer<std::optional<User>> load) {
    co_await load;
    co_return true;
}

// The notices over a fresh process: an in-memory secure store, the recording link opener, a user
// model, and home screens that open in a bare root view of the brand.
struct NoticeScope {
    std::shared_ptr<test::MemoryProtectedStore> memory =
        std::make_shared<test::MemoryProtectedStore>();
    std::shared_ptr<AppContext> context;
    std::shared_ptr<test::RecordingOpener> opener;
    std::shared_ptr<CountingUpdateCheck> updates = std::make_shared<CountingUpdateCheck>();
    std::unique_ptr<test::UiRoot> ui;
    HomePage* page = nullptr;

    explicit NoticeScope(const QString& brand = QStringLiteral("velmora")) {
        test::resetProcessState();
        registry().registerSingleton(
            std::make_shared<SecureStore>(memory, QStringLiteral("tesk_app_config_service")));
        test::pretendScreenUp();
        test::useBrand(brand);
        context = std::make_shared<AppContext>();
        registerAppContext(context);
        installUserModel(std::make_shared<UserModel>());
        // The stored record's load must not land over the record a test installs.
        (void)test::awaitTask(waitForLoad(userModelOf()->initialLoad()));
        opener = test::install<test::RecordingOpener>();
        opener->launchable = {kLink};
        registry().replaceSingleton<HomeNotices>(std::make_shared<NoticePopups>());
        registry().replaceSingleton<UpdateCheck>(updates);
        ui = std::make_unique<test::UiRoot>();
    }
    ~NoticeScope() {
        ui->host->closeAll();
        // The closed dialogs' waiters resume from the event loop; let them end first.
        QTest::qWait(10);
        delete page;
        ui.reset();
        installUserModel(nullptr);
        test::resetProcessState();
    }

    static void configure(const Json& entries) {
        for (auto it = entries.begin(); it != entries.end(); ++it)
            appGlobals().remoteConfig[it.key()] = it.value();
    }

    static MessageDialog* dialogNamed(const char* name) { return test::topDialogNamed(name); }
    static MessageDialog* homeNotice() { return dialogNamed("homeNoticeDialog"); }

    // Opens a new home screen (closing the one before) and answers the home pop-up it shows,
    // or null when its notices ended without one.
    MessageDialog* startHome() {
        delete page;
        const int before = updates->checks;
        page = new HomePage(ui->root.get());
        page->setGeometry(ui->root->rect());
        page->show();
        (void)QTest::qWaitFor([&] { return homeNotice() || updates->checks > before; }, 3000);
        return homeNotice();
    }

    // Closes the home pop-up by its button, ticking "not_show_again" first when asked, and waits
    // until the closing is stored.
    void answer(MessageDialog* dialog, bool tick = false) {
        const int before = updates->checks;
        if (tick)
            QVERIFY(userClick(dialog->checkBox()));
        QVERIFY(userClick(dialog->dismissButton()));
        QVERIFY(QTest::qWaitFor([&] { return updates->checks > before; }, 3000));
    }

    static std::optional<qint64> storedCount() {
        return preferenceStoreInstance()->getIntPreference(keys::homeNoticePopupCount);
    }
    static std::optional<QString> lastClosed() {
        return test::awaitTask(secureRead(keys::homeNotice)).value_or(std::nullopt);
    }
};

// A record whose plan ends `left` from now, of the access type given.
User planRecord(std::chrono::seconds left, const QString& type) {
    Json answer = test::statusAnswer();
    const QDateTime end = Clock::now().addSecs(left.count()).toUTC();
    answer["user"]["endtime"] = toStd(end.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    answer["user"]["access"]["type"] = toStd(type);
    return parseUserAnswer(answer);
}

} // namespace

// The home pop-up counts its displays per text up to the display limit, the shop pop-up shows
// every time, their links open only through the link opener and only by their button, and the
// plan-expiry notice tells the whole days left of a paid plan.
class NoticePopupsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { test::useBrand(QStringLiteral("tesk")); }

    // Each row is a series of home starts, one text each ("" for none); `shown` has a 1 for every
    // start that shows the pop-up. `tickAt` is the display at which "not_show_again" is ticked.
    void homeNoticeCountsPerText_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("tickAt");
        QTest::addColumn<qint64>("finalCount");
        const QStringList same = {"A", "A", "A", "A", "B", "B"};
        QTest::newRow("limit 3, then a new text") << 3 << same << "111011" << -1 << qint64(2);
        QTest::newRow("a new text below the limit goes on counting")
            << 3 << QStringList{"A", "B", "B"} << "111" << -1 << qint64(3);
        QTest::newRow("not_show_again at the first display")
            << 3 << QStringList{"A", "A", "B"} << "101" << 0 << qint64(1);
        QTest::newRow("limit 0") << 0 << QStringList{"A", "B"} << "00" << -1 << qint64(0);
        QTest::newRow("a text that went away is new again")
            << 1 << QStringList{"A", "A", "", "A"} << "1001" << -1 << qint64(1);
    }
    void homeNoticeCountsPerText() {
        QFETCH(int, limit);
        QFETCH(QStringList, texts);
        QFETCH(QString, shown);
        QFETCH(int, tickAt);
        QFETCH(qint64, finalCount);
        NoticeScope scope;
        remoteConfigState().popupDisplayLimit = limit;
        int displays = 0;
        for (qsizetype start = 0; start < texts.size(); ++start) {
            NoticeScope::configure(Json{{"home_popup", toStd(texts[start])}});
            MessageDialog* dialog = scope.startHome();
            QVERIFY2(bool(dialog) == (shown[start] == u'1'),
                     qPrintable(QStringLiteral("start %1").arg(start)));
            if (texts[start].isEmpty())
                QCOMPARE(NoticeScope::lastClosed(), std::optional<QString>(QString()));
            if (!dialog)
                continue;
            QCOMPARE(dialog->lines(), QStringList{texts[start]});
            QCOMPARE(dialog->titleLabel()->text(), translate(QStringLiteral("notice_home_title")));
            QVERIFY(!dialog->checkBox()->isChecked());
            scope.answer(dialog, displays++ == tickAt);
            QCOMPARE(NoticeScope::lastClosed(), std::optional<QString>(texts[start]));
        }
        QCOMPARE(NoticeScope::storedCount().value_or(0), finalCount);
    }

    // The return to the foreground asks with the changed-text flag: the text last closed is not
    // shown again even below the limit, a new one is and starts its count at 0; a pop-up already
    // on screen is never doubled.
    void changedTextFlagShowsOnlyANewText() {
        NoticeScope scope;
        NoticeScope::configure(Json{{"home_popup", "A"}});
        MessageDialog* first = scope.startHome();
        QVERIFY(first);
        scope.page->showHomeNotice(true);
        // A second pop-up would open within this.
        QTest::qWait(50);
        QCOMPARE(dialogHost()->openCount(), 1);
        scope.answer(first);
        QCOMPARE(NoticeScope::storedCount(), std::optional<qint64>(1));

        scope.page->showHomeNotice(true);
        // A pop-up would open within this.
        QTest::qWait(50);
        QCOMPARE(dialogHost()->openCount(), 0);

        NoticeScope::configure(Json{{"home_popup", "B"}});
        scope.page->showHomeNotice(true);
        QVERIFY(QTest::qWaitFor([] { return NoticeScope::homeNotice() != nullptr; }, 3000));
        QVERIFY(scope.page->state()->homeNoticeShowing);
        QCOMPARE(NoticeScope::storedCount(), std::optional<qint64>(0));
        QVERIFY(userClick(NoticeScope::homeNotice()->dismissButton()));
        QVERIFY(
            QTest::qWaitFor([] { return NoticeScope::lastClosed() == QStringLiteral("B"); }, 3000));
        QVERIFY(!scope.page->state()->homeNoticeShowing);
        QCOMPARE(NoticeScope::storedCount(), std::optional<qint64>(1));
    }

    // The button reads "popup_redirect" only for a link the opener takes, and only that button
    // opens it, through the opener with the pop-up's event; a click outside opens nothing.
    void popupLinkOpensOnlyByItsButton_data() {
        QTest::addColumn<bool>("home");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("byButton");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("opened");
        const QString home = kLink + QStringLiteral("|external launch_url_home_notice");
        const QString shop = kLink + QStringLiteral("|external launch_url_shop_notice");
        QTest::newRow("home, redirect")
            << true << kLink << true << "popup_redirect" << QStringList{home};
        QTest::newRow("home, closed outside")
            << true << kLink << false << "popup_redirect" << QStringList{};
        QTest::newRow("home, link the opener refuses")
            << true << "javascript:alert(1)" << true << "popup_dismiss" << QStringList{};
        QTest::newRow("home, no link") << true << "" << true << "popup_dismiss" << QStringList{};
        QTest::newRow("shop, redirect")
            << false << kLink << true << "popup_redirect" << QStringList{shop};
        QTest::newRow("shop, closed outside")
            << false << kLink << false << "popup_redirect" << QStringList{};
        QTest::newRow("shop, link the opener refuses")
            << false << "file:///etc/passwd" << true << "popup_dismiss" << QStringList{};
    }
    void popupLinkOpensOnlyByItsButton() {
        QFETCH(bool, home);
        QFETCH(QString, link);
        QFETCH(bool, byButton);
        QFETCH(QString, label);
        QFETCH(QStringList, opened);
        NoticeScope scope;
        NoticeScope::configure(Json{{"home_popup", home ? "<p>Read <b>this</b></p>" : ""},
                                    {"home_popup_link", toStd(link)},
                                    {"shop_popup", home ? "" : "Sale"},
                                    {"shop_popup_link", toStd(link)}});
        QWidget store(scope.ui->root.get());
        MessageDialog* dialog = nullptr;
        if (home) {
            dialog = scope.startHome();
        } else {
            detach(showShopPopup(&store));
            (void)QTest::qWaitFor(
                [&] { return (dialog = NoticeScope::dialogNamed("shopPopupDialog")); }, 3000);
        }
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(),
                 translate(home ? QStringLiteral("notice_home_title")
                                : QStringLiteral("notice_store_title")));
        QCOMPARE(dialog->dismissButton()->text(), translate(label));
        QVERIFY(!dialog->fields().textAlign);
        if (byButton)
            QVERIFY(userClick(dialog->dismissButton()));
        else
            QVERIFY(userClick(scope.ui->root->findChild<QWidget*>(QStringLiteral("dialogBackdrop")),
                              QPoint(5, 5)));
        QTRY_COMPARE_WITH_TIMEOUT(dialogHost()->openCount(), 0, 3000);
        // The link, where one is opened, opens from the answer's task within this.
        QTest::qWait(20);
        QCOMPARE(scope.opener->opened, opened);
    }

    // The shop pop-up shows at every opening of the store screen and keeps nothing; an empty text
    // or a store screen no longer on screen shows nothing.
    // A home screen that closes while the link is being checked shows and counts nothing.
    void closedHomeScreenShowsAndCountsNothing() {
        NoticeScope scope;
        auto opener = test::install<GatedOpener>();
        NoticeScope::configure(Json{{"home_popup", "A"}, {"home_popup_link", toStd(kLink)}});
        scope.page = new HomePage(scope.ui->root.get());
        scope.page->show();
        QTRY_VERIFY(opener->checks > 0);
        delete scope.page;
        scope.page = nullptr;
        opener->release.complete();
        // A pop-up would open right after the link check: give one the time to.
        QTest::qWait(50);
        QCOMPARE(dialogHost()->openCount(), 0);
        QVERIFY(!NoticeScope::storedCount());
        QVERIFY(!NoticeScope::lastClosed());
    }

    void shopPopupShowsEveryTimeAndStoresNothing() {
        NoticeScope scope;
        NoticeScope::configure(Json{{"shop_popup", "Sale"}});
        auto* store = new QWidget(scope.ui->root.get());
        for (int opening = 0; opening < 2; ++opening) {
            detach(showShopPopup(store));
            QVERIFY(
                QTest::qWaitFor([] { return NoticeScope::dialogNamed("shopPopupDialog"); }, 3000));
            QCOMPARE(NoticeScope::dialogNamed("shopPopupDialog")->lines(), QStringList{"Sale"});
            dialogHost()->top().close(true);
        }
        QVERIFY(!NoticeScope::storedCount());
        QVERIFY(!NoticeScope::lastClosed());

        store->setParent(nullptr);
        detach(showShopPopup(store));
        // A pop-up would open within this.
        QTest::qWait(50);
        QCOMPARE(dialogHost()->openCount(), 0);
        delete store;

        NoticeScope::configure(Json{{"shop_popup", ""}});
        QWidget other(scope.ui->root.get());
        detach(showShopPopup(&other));
        // A pop-up would open within this.
        QTest::qWait(50);
        QCOMPARE(dialogHost()->openCount(), 0);
    }

    // A signed-in user of a paid plan sees the whole days left once seven or fewer remain, in red
    // for ten seconds; a free plan, more days or no session show nothing.
    void expiryNoticeTellsTheDaysLeft_data() {
        QTest::addColumn<qint64>("secondsLeft");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("days");
        const qint64 day = 24 * 3600;
        QTest::newRow("vip, 7 days 5 hours") << 7 * day + 5 * 3600 << "vip" << true << 7;
        QTest::newRow("vip, 8 days") << 8 * day + 60 << "vip" << true << -1;
        QTest::newRow("vip, ended") << -day << "vip" << true << 0;
        QTest::newRow("vip, hours left") << qint64(5 * 3600) << "vip" << true << 0;
        QTest::newRow("free, 3 days") << 3 * day << "free" << true << -1;
        QTest::newRow("not signed in") << 3 * day << "vip" << false << -1;
    }
    void expiryNoticeTellsTheDaysLeft() {
        QFETCH(qint64, secondsLeft);
        QFETCH(QString, type);
        QFETCH(bool, signedIn);
        QFETCH(int, days);
        NoticeScope scope;
        if (signedIn)
            userModelOf()->setUser(planRecord(std::chrono::seconds(secondsLeft), type));
        scope.startHome();
        SnackBar* bar = currentSnackBar();
        if (days < 0) {
            QVERIFY(!bar);
            return;
        }
        QVERIFY(bar);
        QCOMPARE(bar->text(), translate(QStringLiteral("expiry_notice"), std::nullopt,
                                        {{QStringLiteral("days"), QString::number(days)}}));
        QVERIFY(bar->text().contains(QString::number(days)));
        QCOMPARE(bar->background(), QColor::fromRgba(kExpiryNoticeColour));
    }

    void renderShots_data() {
        QTest::addColumn<QString>("brand");
        QTest::newRow("velmora") << "velmora";
        QTest::newRow("tesk") << "tesk";
    }
    void renderShots() {
        QFETCH(QString, brand);
        NoticeScope scope(brand);
        userModelOf()->setUser(planRecord(std::chrono::hours(24 * 3 + 2), QStringLiteral("vip")));
        NoticeScope::configure(
            Json{{"home_popup", "<p>Maintenance tonight from <b>22:00</b> to 23:00.</p>"
                                "<p>Connections may drop for a few minutes.</p>"},
                 {"home_popup_link", toStd(kLink)}});
        MessageDialog* dialog = scope.startHome();
        QVERIFY(dialog);
        QVERIFY(currentSnackBar());
        QTRY_VERIFY(test::dialogEntered(dialog));
        QVERIFY(test::renderShots(scope.ui->root.get(), QStringLiteral("home-notice-") + brand));
        scope.answer(dialog);
        QVERIFY(test::renderShots(scope.ui->root.get(), QStringLiteral("expiry-notice-") + brand));
    }
};

TESK_TEST(NoticePopupsTest)
#include "tst_notice_popups.moc"
