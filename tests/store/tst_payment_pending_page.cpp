/*
 * Follows a web checkout from the service's answer to its outcome: first what
 * handleCheckoutResult() opens, shows or refuses, then how the waiting page checks the order,
 * counts down, cancels an upgrade and gives way to a status page. The fixture supplies the router,
 * a fake service and a clock the tests can move, and is set up and torn down around each test. A
 * typical test prepares the service's answer, opens the page, ticks it second by second and looks
 * at which screen is on top. Several checks that nothing happened follow a flush or a short wait,
 * so that a late effect has time to show.
 */
#include "app/links.h"
#include "core/localisation.h"
#include "store/screens/checkout_result.h"
#include "ui/button_style.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/form_parts.h"
#include "ui/icon_button.h"
#include "ui/painters.h"
#include "ui/qr_image.h"
#include "ui/snack_bar.h"

#include "payment_screen_fixture.h"

#include "support/press.h"
#include "support/render_shots.h"
#include "support/shown_text.h"
#include "support/test_main.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>

using namespace tesk;
using namespace tesk::test;

namespace {

const QString kPayUrl = QStringLiteral("https://pay.example/checkout?order=o-1");
const QString kUsdtAddress = QStringLiteral("TQ9hUnGr8n3Wd4kP2sZxV7bJmC5yLfA1eR");

// Records the event parameters of each link as well.
struct EventOpener : RecordingOpener {
    // One entry for each link, in the order in which they were opened.
    QList<Json> events;
    QCoro::Task<bool> openLink(QString link, OpenLinkOptions options) override {
        // The next line moves options away, so the parameters have to be copied out before it.
        events << options.eventParams;
        return RecordingOpener::openLink(std::move(link), std::move(options));
    }
};

// The view `name` of type T shown now (a rebuild leaves hidden ones until they are freed).
template <typename T> T* shownChild(QWidget* page, const char* name) {
    // isHidden() is about the widget itself and not its ancestors, so a child still counts as
    // shown while its parent isn't visible. Null means that no such view exists or that each one
    // found is hidden.
    for (T* child : page->findChildren<T*>(QLatin1String(name))) {
        if (!child->isHidden())
            return child;
    }
    return nullptr;
}

// The text of the label `name` shown now.
QString labelText(QWidget* page, const char* name) {
    // The marker keeps a missing label apart from one that is there but empty, so a test can
    // expect either with a single comparison.
    QLabel* label = shownChild<QLabel>(page, name);
    return label ? shownText(label) : QStringLiteral("<none>");
}

// link ends up as the number of devices in a plan's line and flow as its data in bytes, where -1
// reads as unlimited.
Order order(const QString& oid, const QString& name, qint64 link, qint64 flow) {
    Order order;
    order.oid = oid;
    order.name = name;
    order.link = link;
    order.flow = flow;
    order.state = QStringLiteral("paying");
    return order;
}

// The parameters the upgrade screen opens a payment under way with.
QVariantMap upgradeParams() {
    // oid is the order being paid and fromOid the one it is to replace. The data amount is
    // computed in qint64 because 100 * 1024 * 1024 * 1024 is 107374182400, which doesn't fit into
    // 32 bits.
    return {{QStringLiteral("oid"), QStringLiteral("u-77")},
            {QStringLiteral("fromOid"), QStringLiteral("9001")},
            {QStringLiteral("currentOrder"),
             QVariant::fromValue(order(QStringLiteral("9001"), QStringLiteral("Premium"), 1, -1))},
            {QStringLiteral("upgradeOrder"),
             QVariant::fromValue(order(QStringLiteral("u-77"), QStringLiteral("Premium Plus"), 3,
                                       qint64(100) * 1024 * 1024 * 1024))}};
}

QVariantMap usdtParams(const QString& amount) {
    QVariantMap params{{QStringLiteral("oid"), QStringLiteral("o-1")},
                       {QStringLiteral("method"), QStringLiteral("usdt")},
                       {QStringLiteral("payurl"), kUsdtAddress}};
    // A null amount leaves the key out altogether, while a text such as "0" is passed on for the
    // page to judge.
    if (!amount.isNull())
        params.insert(QStringLiteral("amount"), amount);
    return params;
}

} // namespace

// The success step of a web checkout: what opens, what is shown, where the screen goes.
class CheckoutResultTest : public QObject {
    Q_OBJECT

    PaymentScreenFixture fixture;
    // The test's share of the installed recorder, through which it reads what was opened. A new
    // one is installed for each row, so its lists hold that row's links only.
    std::shared_ptr<EventOpener> opener;

private slots:
    void init() {
        QVERIFY(fixture.setUp());
        opener = install<EventOpener>();
    }
    void cleanup() {
        opener.reset();
        fixture.tearDown();
    }

    // An answer without a pay address or an order to wait for is a failed checkout: it says
    // so, opens nothing and waits for nothing.
    void answersWithoutOrderFail_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("no pay address") << R"({"status":"ok","oid":"o-1"})";
        QTest::newRow("empty pay address") << R"({"status":"ok","oid":"o-1","payurl":""})";
        QTest::newRow("no order") << R"({"status":"ok","payurl":"https://pay.example/x"})";
        QTest::newRow("empty order")
            << R"({"status":"ok","oid":"","payurl":"https://pay.example/x"})";
        // Spaces alone count as no order id, just like an empty text.
        QTest::newRow("blank order")
            << R"({"status":"ok","oid":"  ","payurl":"https://pay.example/x"})";
    }
    void answersWithoutOrderFail() {
        QFETCH(QString, answer);
        // The status is "ok" in each of these answers, so it is the missing pay address or order
        // id that makes the checkout fail, not the status word.
        handleCheckoutResult(fixture.top(), std::nullopt, QStringLiteral("alipay"),
                             Json::parse(answer.toStdString()));
        QVERIFY(QTest::qWaitFor([] { return topDialogNamed("formFailureDialog"); }, 2000));
        MessageDialog* dialog = topDialogNamed("formFailureDialog");
        QCOMPARE(dialog->lines().value(0), translate(QStringLiteral("checkout_no_order")));
        // Absence can only be shown after a while: this gives a wrongly opened screen, link or
        // order check time to appear before the three checks below.
        QTest::qWait(50);
        QCOMPARE(fixture.screenCount(), 1);
        QVERIFY(opener->opened.isEmpty());
        QCOMPARE(fixture.requestCount(kOrderPath), 0);
    }

    // A link, or a menu entry made of one, never shows a payment screen: no pay address, amount
    // or outcome of its own comes on screen, only the store.
    void linksNeverOpenPaymentScreens_data() {
        QTest::addColumn<QString>("link");
        QTest::newRow("pending") << "tesk://open/paymentPending?oid=x1&method=usdt&payurl="
                                    "TQ9hUnGr8n3Wd4kP2sZxV7bJmC5yLfA1eR&amount=250000000&mode="
                                    "qrcode&expire=30";
        QTest::newRow("status") << "tesk://open/paymentStatus?status=success";
        // The pushed form names the screen in "push" and puts that name before each parameter, so
        // the same two screens are tried through a second way of addressing them.
        QTest::newRow("pushed pending")
            << "tesk://open/push?push=paymentPending&paymentPending-oid=x1&paymentPending-payurl="
               "TQ9hUnGr8n3Wd4kP2sZxV7bJmC5yLfA1eR&paymentPending-amount=250000000";
        QTest::newRow("pushed status")
            << "tesk://open/push?push=paymentStatus&paymentStatus-status=success";
    }
    void linksNeverOpenPaymentScreens() {
        QFETCH(QString, link);
        // The link still counts as handled: it is answered with the store instead of being turned
        // down.
        QVERIFY(awaitTask(handleIncomingLink(QUrl(link), false)));
        QVERIFY(QTest::qWaitFor([&] { return fixture.screenCount() == 2; }, 3000));
        QTest::qWait(50);
        QCOMPARE(routeNameOf(fixture.top()), QStringLiteral("store"));
        // The whole stack is searched, since a payment screen hidden below the store would be
        // wrong as well.
        for (QWidget* screen : fixture.router->screens()) {
            QVERIFY(!qobject_cast<PaymentPendingPage*>(screen));
            QVERIFY(!qobject_cast<PaymentStatusPage*>(screen));
        }
        // No order check went out either, so no wait was started behind the store.
        QCOMPARE(fixture.requestCount(kOrderPath), 0);
    }

    void opensTheLinkOrShowsTheCode_data() {
        QTest::addColumn<QString>("payUrl");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("opened");
        // The address as the event reports it. When it has a host this is the scheme, host and
        // port, without path and query, so the order number in "checkout?order=o-1" stays out.
        // Otherwise it is the first ten characters: "javascript:alert(1)" gives "javascript", and
        // "pay" stays whole.
        QTest::addColumn<QString>("eventUrl");
        QTest::newRow("web") << kPayUrl << "web" << true << "https://pay.example";
        QTest::newRow("no mode") << kPayUrl << QString() << true << "https://pay.example";
        QTest::newRow("qrcode") << kPayUrl << "qrcode" << false << "https://pay.example";
        // The mode is matched without regard to case.
        QTest::newRow("QRCode") << kPayUrl << "QRCode" << false << "https://pay.example";
        QTest::newRow("demo service") << "http://127.0.0.1:8080/demo-pay?order=1" << QString()
                                      << true << "http://127.0.0.1:8080";
        QTest::newRow("localhost")
            << "http://localhost/pay" << QString() << true << "http://localhost";
        QTest::newRow("ipv6 loopback")
            << "http://[::1]:9000/pay" << QString() << true << "http://[::1]:9000";
        // 443 is the default port of https, so it is dropped from the reported address, unlike the
        // 9000 of the row above.
        QTest::newRow("port 443") << "https://pay.example:443/x" << QString() << true
                                  << "https://pay.example";
        // Unsafe or unreadable addresses are never opened: they are shown as a code.
        QTest::newRow("plain http")
            << "http://pay.example/x" << QString() << false << "http://pay.example";
        QTest::newRow("script") << "javascript:alert(1)" << QString() << false << "javascript";
        QTest::newRow("local file") << "file:///etc/passwd" << QString() << false << "file:///et";
        QTest::newRow("no address") << "pay at the desk" << QString() << false << "pay at the";
        QTest::newRow("short text") << "pay" << QString() << false << "pay";
    }
    void opensTheLinkOrShowsTheCode() {
        QFETCH(QString, payUrl);
        QFETCH(QString, mode);
        QFETCH(bool, opened);
        QFETCH(QString, eventUrl);
        Json answer{{"status", "ok"}, {"oid", "o-1"}, {"payurl", toStd(payUrl)}};
        // A null mode leaves the key out, so those rows test an answer without a mode and not one
        // with an empty mode.
        if (!mode.isNull())
            answer["mode"] = toStd(mode);
        handleCheckoutResult(fixture.top(), std::nullopt, QStringLiteral("alipay"), answer);

        PaymentPendingPage* page = fixture.waitForTop<PaymentPendingPage>();
        QVERIFY(page);
        // The page holds the address exactly as it was answered, whether it can be opened or not.
        QCOMPARE(page->settings().payUrl, std::optional<QString>(payUrl));
        auto* spinner = shownChild<CircularProgressIndicator>(page, "paymentSpinner");
        auto* code = shownChild<QrCodeView>(page, "paymentQrCode");
        if (opened) {
            // An entry is the link, a bar and the event's name. Comparing the whole list also
            // proves that the link was opened once, and in full, although the event carries the
            // shortened address.
            QCOMPARE(opener->opened,
                     QStringList{payUrl + QStringLiteral("|launch_url_payment_link")});
            QCOMPARE(jsonString(opener->events.value(0), "url"), eventUrl);
            QVERIFY(spinner && spinner->isVisible());
            // Spinner and code exclude each other: the page either waits for a payment made
            // elsewhere or shows what is to be scanned.
            QVERIFY(!code);
            QCOMPARE(labelText(page, "paymentPendingText"),
                     translate(QStringLiteral("payment_pending")));
            QCOMPARE(page->statusWord(), QStringLiteral("pending"));
        } else {
            QVERIFY(opener->opened.isEmpty());
            QVERIFY(code && code->isVisible());
            QVERIFY(!spinner);
            QCOMPARE(page->statusWord(), QStringLiteral("qr_code"));
            // Compared with a fresh encoding of the full address, so a code made from the
            // shortened one would fail.
            QCOMPARE(code->matrix().dark, encodeQrCode(payUrl)->dark);
            // With no link opened there is no opener to carry the event, so the address is
            // reported through analytics, once and in the same shortened form.
            QCOMPARE(fixture.analytics->events.size(), 1);
            QCOMPARE(jsonString(fixture.analytics->events.first().second, "url"), eventUrl);
        }
    }

    // An upgrade's payment takes the upgrade screen's place; the store's stays above the store.
    void upgradesReplaceTheirScreen_data() {
        QTest::addColumn<QString>("fromOid");
        QTest::addColumn<QStringList>("routes");
        QTest::newRow("store") << QString() << QStringList{"store", "paymentPending"};
        QTest::newRow("upgrade") << "9001" << QStringList{"paymentPending"};
    }
    void upgradesReplaceTheirScreen() {
        QFETCH(QString, fromOid);
        QFETCH(QStringList, routes);
        // The store is put on top of the start screen first, so there is a screen that the payment
        // can either cover or replace.
        navigateTo(QStringLiteral("store"), fixture.top());
        QVERIFY(QTest::qWaitFor([&] { return fixture.screenCount() == 2; }, 3000));
        // This answer has no status and still counts as a checkout, since it has an order and a
        // pay address. The method goes in as "Alipay" and is expected in lower case on the page.
        handleCheckoutResult(
            fixture.top(), fromOid.isNull() ? std::nullopt : std::optional<QString>(fromOid),
            QStringLiteral("Alipay"), Json{{"oid", "o-1"}, {"payurl", toStd(kPayUrl)}});
        PaymentPendingPage* page = fixture.waitForTop<PaymentPendingPage>();
        QVERIFY(page);
        QStringList shown;
        for (QWidget* screen : fixture.router->screens())
            shown << routeNameOf(screen);
        // mid(1) skips the start screen. From start and store, a purchase leads to start, store,
        // paymentPending, and an upgrade to start, paymentPending.
        QCOMPARE(shown.mid(1), routes);
        QCOMPARE(page->settings().fromOid,
                 fromOid.isNull() ? std::nullopt : std::optional<QString>(fromOid));
        // The method chosen stands in for the one the answer lacks.
        QCOMPARE(page->settings().method, std::optional<QString>(QStringLiteral("alipay")));
    }
};

// The loops in these tests name the seconds left in the page's window. Without "expire" that
// window is 300 seconds long, so 299 is the state after the first tick and 295 the first at which
// the order is checked.
class PaymentPendingPageTest : public QObject {
    Q_OBJECT

    PaymentScreenFixture fixture;

    // Whole seconds left at each order query, read when the query reaches the service.
    QList<qint64> pollSeconds;

    // Replaces the answer for order checks with one that also notes the time left. It needs the
    // deadline of a page already open, so it is called after opening, in time for the first check
    // five ticks later.
    void recordPolls(qint64 deadline, const QString& state = QStringLiteral("paying")) {
        fixture.store.service->handle(kOrderPath, [this, deadline, state](const RecordedRequest&) {
            // Both times are in milliseconds and the division drops the remainder: 295000 left
            // gives 295.
            pollSeconds << (deadline - Clock::nowMs()) / 1000;
            return FakeAnswer::json(orderAnswer(QStringLiteral("o-1"), state));
        });
    }

    PaymentPendingPage* openWeb(QVariantMap extra = {}) {
        QVariantMap params{{QStringLiteral("oid"), QStringLiteral("o-1")},
                           {QStringLiteral("method"), QStringLiteral("alipay")},
                           {QStringLiteral("payurl"), kPayUrl}};
        // Inserted last, so a value in extra replaces the standard one with the same key.
        params.insert(extra);
        return fixture.openPending(params);
    }

private slots:
    void init() { QVERIFY(fixture.setUp()); }
    void cleanup() {
        fixture.tearDown();
        useBrand(QStringLiteral("tesk"));
    }

    void numberedLists_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("numbered");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("one step") << "Steps:\n1. Pay" << false;
        QTest::newRow("two steps") << "Steps:\n1. Open\n2. Pay" << true;
        // Two numbered lines after the first one are needed. "Steps:" followed by two steps is a
        // list, but here the first line isn't counted and only "2. Pay" is left.
        QTest::newRow("first line counts not") << "1. Open\n2. Pay" << false;
        QTest::newRow("no digits") << "a\nb\nc" << false;
    }
    void numberedLists() {
        QFETCH(QString, text);
        QFETCH(bool, numbered);
        QCOMPARE(isNumberedList(text), numbered);
    }

    // In a 5-minute window the order is checked at 295, 290, 285 ... seconds left, never at the
    // first tick; the countdown stays hidden without "expire".
    void pollsEveryFiveSeconds() {
        PaymentPendingPage* page = openWeb();
        QVERIFY(page);
        QVERIFY(page->countdownRunning());
        QCOMPARE(labelText(page, "paymentCountdown"), QStringLiteral("<none>"));
        const qint64 deadline = page->settings().deadline;
        // The window runs from the fixture's start time, so without "expire" the deadline is
        // exactly 300000 ms later.
        QCOMPARE(deadline, kPaymentStart.toMSecsSinceEpoch() + 5 * 60 * 1000);
        recordPolls(deadline);
        // Twenty ticks, from 299 down to 280. After each fifth one the test waits until the check
        // has reached the service before it moves the clock again; otherwise the handler would
        // note a later second than the one at which the check was made.
        int expected = 0;
        for (int second = 299; second >= 280; --second) {
            PaymentScreenFixture::tickOneSecond(page);
            if (second % 5 == 0)
                QVERIFY(fixture.waitForRequests(kOrderPath, ++expected));
        }
        // The flush goes through the same handler and adds a record of its own, which has to be
        // taken off before the comparison.
        fixture.flushAnswers();
        pollSeconds.removeLast(); // the flush
        QCOMPARE(pollSeconds, (QList<qint64>{295, 290, 285, 280}));
        const Json sent = fixture.store.service->requestsTo(kOrderPath).first().params();
        QCOMPARE(jsonString(sent, "oid"), QStringLiteral("o-1"));
        QCOMPARE(jsonString(sent, "token"), QStringLiteral("session-token-1"));
        // This page waits for a store order, not an upgrade, so the check doesn't ask for upgrade
        // accesses.
        QVERIFY(!sent.contains("include_upgrade_access"));
        QVERIFY(fixture.topAs<PaymentPendingPage>() == page);
    }

    // The first settled answer replaces the screen once, even with two checks under way; a
    // paid order refreshes the user and the accesses.
    void settlesOnce_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("link");
        QTest::newRow("enable") << "enable"
                                << "success" << QString();
        // The state is matched without regard to case.
        QTest::newRow("ENABLE") << "ENABLE"
                                << "success" << QString();
        // Both states other than "enable" end in the same way, with a page that says the payment
        // wasn't received and carries the inquiry link with the order id filled in. A success
        // carries no link.
        QTest::newRow("disable") << "disable"
                                 << "not_receive" << PaymentScreenFixture::filledInquiryLink("o-1");
        QTest::newRow("timeout") << "timeout"
                                 << "not_receive" << PaymentScreenFixture::filledInquiryLink("o-1");
    }
    void settlesOnce() {
        QFETCH(QString, state);
        QFETCH(QString, status);
        QFETCH(QString, link);
        fixture.offerInquiryLink();
        // The gate holds the answers back, so a second check can go out while the first is still
        // unanswered.
        auto gate = std::make_shared<AnswerGate>();
        FakeAnswer held = FakeAnswer::json(orderAnswer(QStringLiteral("o-1"), state));
        held.gate = gate;
        fixture.store.service->answer(kOrderPath, held);
        PaymentPendingPage* page = openWeb();
        QVERIFY(page);
        QCOMPARE(page->inquiryLink(), PaymentScreenFixture::filledInquiryLink("o-1"));
        // Taken as a base because the user status may have been asked for before; only what is
        // added later belongs to the payment.
        const int statusBefore = fixture.requestCount(kUserStatusPath);
        // Ten ticks pass two checks, at 295 and at 290 seconds left.
        for (int second = 299; second >= 290; --second)
            PaymentScreenFixture::tickOneSecond(page);
        QVERIFY(fixture.waitForRequests(kOrderPath, 2));
        QVERIFY(fixture.topAs<PaymentPendingPage>() == page);
        // Lets both held answers through. The first one settles the page, and the second has to
        // find it settled and do nothing.
        gate->open();

        PaymentStatusPage* shown = fixture.waitForTop<PaymentStatusPage>();
        QVERIFY(shown);
        fixture.flushAnswers();
        // The start screen and one status page: a second status page pushed on top would make
        // three.
        QCOMPARE(fixture.screenCount(), 2);
        QCOMPARE(shown->settings().status, status);
        QCOMPARE(shown->settings().inquiryLink.value_or(QString()), link);
        if (status == QLatin1String("success")) {
            QVERIFY(fixture.waitForRequests(kUserStatusPath, statusBefore + 1));
            QVERIFY(fixture.waitForRequests(kAccessListPath, 1));
            // The waits above prove that the refresh came. Only after this flush do the exact
            // counts prove that it came once, although two answers said that the order was paid.
            fixture.flushAnswers();
            QCOMPARE(fixture.requestCount(kUserStatusPath), statusBefore + 1);
            QCOMPARE(fixture.requestCount(kAccessListPath), 1);
        } else {
            // An order that wasn't paid changes nothing for the user, so neither the status nor
            // the accesses are asked for.
            QCOMPARE(fixture.requestCount(kUserStatusPath), statusBefore);
            QCOMPARE(fixture.requestCount(kAccessListPath), 0);
        }
    }

    // At the deadline the screen gives way once; only an upgrade says its payment is pending.
    void deadlineLeaves_data() {
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("countdown");
        QTest::newRow("store") << QVariantMap{} << 5 << "not_receive"
                               << "<none>";
        QTest::newRow("upgrade") << QVariantMap{{QStringLiteral("fromOid"), QStringLiteral("9001")}}
                                 << 5 << "pending"
                                 << "<none>";
        // "expire" is in minutes: 15 gives a window of fifteen minutes and a visible countdown
        // that starts at 0:15:00.
        QTest::newRow("expire 15")
            << QVariantMap{{QStringLiteral("expire"), QStringLiteral("15")}} << 15 << "not_receive"
            << "0:15:00";
        // An "expire" that isn't a number is treated as if it were absent: five minutes, and no
        // countdown.
        QTest::newRow("unreadable expire")
            << QVariantMap{{QStringLiteral("expire"), QStringLiteral("soon")}} << 5 << "not_receive"
            << "<none>";
    }
    void deadlineLeaves() {
        QFETCH(QVariantMap, params);
        QFETCH(int, minutes);
        QFETCH(QString, status);
        QFETCH(QString, countdown);
        fixture.offerInquiryLink();
        PaymentPendingPage* page = openWeb(params);
        QVERIFY(page);
        QCOMPARE(labelText(page, "paymentCountdown"), countdown);
        // The clock jumps to one second before the deadline, 4:59 or 14:59 on, and a single tick
        // is made by hand. The page has to stay, and a visible countdown reads 0:00:01.
        Clock::advance(std::chrono::minutes(minutes) - std::chrono::seconds(1));
        page->paymentPendingTick();
        if (countdown != QLatin1String("<none>"))
            QCOMPARE(labelText(page, "paymentCountdown"), QStringLiteral("0:00:01"));
        QVERIFY(fixture.topAs<PaymentPendingPage>() == page);
        // Two more seconds end one second past the deadline, so the test doesn't depend on what
        // happens at the exact millisecond.
        Clock::advance(std::chrono::seconds(2));
        page->paymentPendingTick();
        // The countdown has stopped by the time the tick returns, before the status page is waited
        // for, so no later tick can end the wait a second time.
        QVERIFY(!page->countdownRunning());
        PaymentStatusPage* shown = fixture.waitForTop<PaymentStatusPage>();
        QVERIFY(shown);
        QCOMPARE(shown->settings().status, status);
        QCOMPARE(shown->settings().inquiryLink,
                 std::optional<QString>(PaymentScreenFixture::filledInquiryLink("o-1")));
        QCOMPARE(fixture.screenCount(), 2);
        fixture.flushAnswers();
    }

    // The countdown's own timer drives the same steps.
    void theTimerTicks() {
        // Set before the page opens, because the countdown is already running once it is open.
        paymentTimings().tick = std::chrono::milliseconds(10);
        PaymentPendingPage* page = openWeb();
        QVERIFY(page);
        // Six minutes are past the five-minute deadline. Nothing here calls the tick by hand, so
        // the status page can only come from the timer.
        Clock::advance(std::chrono::minutes(6));
        QVERIFY(fixture.waitForTop<PaymentStatusPage>());
        QCOMPARE(fixture.screenCount(), 2);
        fixture.flushAnswers();
    }

    // An answer that arrives after the user left changes nothing.
    void lateAnswerAfterCloseChangesNothing() {
        auto gate = std::make_shared<AnswerGate>();
        FakeAnswer held = FakeAnswer::json(orderAnswer(QStringLiteral("o-1"), "enable"));
        held.gate = gate;
        fixture.store.service->answer(kOrderPath, held);
        // A guarded pointer, because the page is deleted during this test and its end is itself
        // checked below.
        QPointer<PaymentPendingPage> page = openWeb();
        QVERIFY(page);
        for (int second = 299; second >= 295; --second)
            PaymentScreenFixture::tickOneSecond(page);
        QVERIFY(fixture.waitForRequests(kOrderPath, 1));
        // Counted while the answer is still held, so an increase could only come from what
        // follows.
        const int statusBefore = fixture.requestCount(kUserStatusPath);
        // The back button can be hidden at first, and a press has to wait until it shows.
        QVERIFY(QTest::qWaitFor([&] { return !page->backButton()->isHidden(); }, 2000));
        QVERIFY(userClick(page->backButton()));
        QVERIFY(QTest::qWaitFor([&] { return fixture.screenCount() == 1; }, 3000));
        // The answer is let through only once the page has left the stack. It says "enable", which
        // on a page still waiting would refresh the user and show a success.
        gate->open();
        fixture.flushAnswers();
        // The page has to be freed in the end, so a check that was under way when the user left
        // doesn't keep it alive.
        QVERIFY(QTest::qWaitFor([&] { return page.isNull(); }, 3000));
        QCOMPARE(fixture.screenCount(), 1);
        QCOMPARE(fixture.requestCount(kUserStatusPath), statusBefore);
        QCOMPARE(fixture.requestCount(kAccessListPath), 0);
    }

    // Loose parameters are no checkout: without its record there is nothing to wait for, and
    // no waiting screen shows.
    void withoutACheckoutNoScreenWaits() {
        fixture.open(QStringLiteral("paymentPending"), {{QStringLiteral("payurl"), kPayUrl}});
        // Gives a screen time to come up, since its absence at once would prove nothing.
        QTest::qWait(200);
        QVERIFY(!fixture.topAs<PaymentPendingPage>());
    }

    void usdtAmount_data() {
        // The amount arrives in millionths: 12500000 is shown as 12.5, and 1 as 0.000001 without
        // an exponent. A whole number keeps one decimal, so 10000000 gives 10.0. Zero, a negative
        // amount and a text that isn't a number show nothing.
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("shown");
        QTest::newRow("12.5") << "12500000"
                              << "12.5";
        QTest::newRow("10.0") << "10000000"
                              << "10.0";
        QTest::newRow("millionth") << "1"
                                   << "0.000001";
        QTest::newRow("zero") << "0"
                              << "<none>";
        QTest::newRow("unparsable") << "lots"
                                    << "<none>";
        QTest::newRow("absent") << QString() << "<none>";
        QTest::newRow("negative") << "-5000000"
                                  << "<none>";
    }
    void usdtAmount() {
        QFETCH(QString, amount);
        QFETCH(QString, shown);
        PaymentPendingPage* page = fixture.openPending(usdtParams(amount));
        QVERIFY(page);
        QCOMPARE(labelText(page, "usdtAmount"), shown);
        // The row goes together with its amount, so no caption is left standing beside an empty
        // place.
        QCOMPARE(shownChild<QWidget>(page, "usdtAmountRow") != nullptr,
                 shown != QLatin1String("<none>"));
    }

    // Pressing the address or its icon puts the address on the clipboard and says so.
    void copiesTheAddress_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("address") << "paymentAddressRow";
        QTest::newRow("icon") << "paymentAddressCopy";
    }
    void copiesTheAddress() {
        QFETCH(QString, target);
        // A known text is put there first, so the address found later has to come from the press.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        PaymentPendingPage* page = fixture.openPending(usdtParams(QStringLiteral("12500000")));
        QVERIFY(page);
        // The buffer behind qPrintable() lives until the end of this statement, which is long
        // enough for the lookup by name.
        auto* widget = shownChild<QWidget>(page, qPrintable(target));
        QVERIFY(widget);
        QCOMPARE(widget->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(userClick(widget));
        QTRY_COMPARE(QApplication::clipboard()->text(), kUsdtAddress);
        QVERIFY(currentSnackBar());
        QCOMPARE(currentSnackBar()->text(),
                 translate(QStringLiteral("clipboard_copied"), std::nullopt,
                           {{QStringLiteral("text"), kUsdtAddress}}));
    }

    // The paying upgrade: both plans, and a cancel that asks the service. An accepted cancel
    // says so and leaves; one that was refused or got no answer says it failed and the wait goes
    // on, so a payment that arrives is still shown.
    void upgradeCancel_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("accepted") << "accepted";
        QTest::newRow("refused") << "refused";
        QTest::newRow("service down") << "down";
    }
    void upgradeCancel() {
        QFETCH(QString, answer);
        const bool accepted = answer == QLatin1String("accepted");
        // Three ways for the service to behave: it accepts, it answers with a refusal, or it fails
        // with status 500. The last two have to lead to the same failure dialog. The handler holds
        // its own copy of answer, as it is called later.
        answerStore(*fixture.store.service, kPaymentCancelPaths,
                    [answer](const RecordedRequest& request) -> FakeAnswer {
                        if (answer == QLatin1String("down"))
                            return FakeAnswer::json(Json{{"message", "down"}}, 500);
                        return answer == QLatin1String("accepted")
                                   ? acceptingHandler()(request)
                                   : refusingHandler(QStringLiteral("not paying"))(request);
                    });
        PaymentPendingPage* page = fixture.openPending(upgradeParams());
        QVERIFY(page);
        // The order waited for is the new one, u-77, not the order 9001 that it replaces.
        QCOMPARE(page->settings().orderId, std::optional<QString>(QStringLiteral("u-77")));
        QVERIFY(shownChild<CircularProgressIndicator>(page, "paymentSpinner"));
        // The plan's line picks its wording by the number of devices: one takes "plan_device",
        // while the three of the new plan take "plan_device_plural".
        QCOMPARE(labelText(page, "currentPlanLine"),
                 QStringLiteral("Premium, ") +
                     translate(QStringLiteral("plan_device"), std::nullopt,
                               {{QStringLiteral("count"), QStringLiteral("1")}}) +
                     QStringLiteral(", ") +
                     translate(QStringLiteral("plan_data"), std::nullopt,
                               {{QStringLiteral("data"), translate(QStringLiteral("unlimited"))}}));
        QCOMPARE(labelText(page, "newPlanLine"),
                 QStringLiteral("Premium Plus, ") +
                     translate(QStringLiteral("plan_device_plural"), std::nullopt,
                               {{QStringLiteral("count"), QStringLiteral("3")}}) +
                     QStringLiteral(", ") +
                     translate(QStringLiteral("plan_data"), std::nullopt,
                               {{QStringLiteral("data"), QStringLiteral("100 GB")}}));

        auto* cancel = shownChild<StyledButton>(page, "upgradeCancelButton");
        QVERIFY(cancel);
        QVERIFY(userClick(cancel));
        const char* shownName = accepted ? "upgradeCancelDialog" : "formFailureDialog";
        MessageDialog* dialog = nullptr;
        // The condition also stores the dialog it finds, so the checks below use the very one that
        // ended the wait.
        QVERIFY(
            QTest::qWaitFor([&] { return (dialog = topDialogNamed(shownName)) != nullptr; }, 5000));
        // The busy dialog has gone.
        QCOMPARE(dialogHost()->openCount(), 1);
        const Json sent =
            fixture.store.service->requestsTo(QLatin1String(kPaymentCancelPaths.current))
                .first()
                .params();
        // The cancel names the order being upgraded from, 9001, and not the new order u-77 that
        // the page waits for.
        QCOMPARE(jsonString(sent, "upgrading_from_oid"), QStringLiteral("9001"));
        QCOMPARE(jsonString(sent, "token"), QStringLiteral("session-token-1"));
        QCOMPARE(dialog->titleLabel()->text(), translate(QStringLiteral("plan_upgrade_cancel")));
        // The line is compared for a refusal alone; when the service is down, the failure dialog
        // and its title are what is checked.
        if (answer == QLatin1String("refused"))
            QCOMPARE(dialog->lines().value(0),
                     translate(QStringLiteral("plan_upgrade_cancel_failed")));
        // The entrance has to end first, so that the press finds the button in its final place.
        QVERIFY(QTest::qWaitFor([] { return topDialogEntered(); }, 2000));
        // After an accepted cancel the press can take the page away while it is being handled, so
        // the plain pointer may not be used before the outcome is known.
        const QPointer<PaymentPendingPage> guard(page);
        QVERIFY(userClick(dialog->dismissButton()));
        if (accepted) {
            // The screen goes with the dialog, and its wait with it.
            QVERIFY(!guard || !guard->countdownRunning());
            QVERIFY(QTest::qWaitFor([&] { return fixture.screenCount() == 1; }, 3000));
            return;
        }
        // Still waiting: the upgrade that is then paid shows as paid.
        QVERIFY(page->countdownRunning());
        QTRY_COMPARE(dialogHost()->openCount(), 0);
        // Set only after the failed cancel, so the success shown below comes from a check made
        // after it. The clock hasn't moved yet, so five ticks reach the first check at 295.
        fixture.store.service->answer(
            kOrderPath, FakeAnswer::json(orderAnswer(QStringLiteral("u-77"), "enable")));
        for (int second = 299; second >= 295; --second)
            PaymentScreenFixture::tickOneSecond(page);
        PaymentStatusPage* shown = fixture.waitForTop<PaymentStatusPage>();
        QVERIFY(shown);
        QVERIFY(shown->succeeded());
    }

    // Only an answer about the order waited for settles it: another order's "enable" (or an
    // answer naming none) leaves the wait going.
    void settlesOnlyItsOwnOrder_data() {
        QTest::addColumn<QString>("answeredOid");
        QTest::newRow("another order") << "o-2";
        QTest::newRow("no order id") << "";
    }
    void settlesOnlyItsOwnOrder() {
        QFETCH(QString, answeredOid);
        Json other = orderAnswer(answeredOid, "enable");
        // The key is taken out, so this row answers with no order id at all and not with an empty
        // one.
        if (answeredOid.isEmpty())
            other["access"].erase("oid");
        fixture.store.service->answer(kOrderPath, FakeAnswer::json(other));
        PaymentPendingPage* page = openWeb();
        QVERIFY(page);
        for (int second = 299; second >= 295; --second)
            PaymentScreenFixture::tickOneSecond(page);
        QVERIFY(fixture.waitForRequests(kOrderPath, 1));
        // The wait above proves only that the check was sent. After the flush its answer has been
        // dealt with too, and a page still on top means that the answer was ignored.
        fixture.flushAnswers();
        QVERIFY(fixture.topAs<PaymentPendingPage>() == page);
        QVERIFY(page->countdownRunning());
        fixture.store.service->answer(
            kOrderPath, FakeAnswer::json(orderAnswer(QStringLiteral("o-1"), "enable")));
        // The next check, at 290, is the first to get the right order, so the foreign answer has
        // neither ended the wait nor stopped the checks.
        for (int second = 294; second >= 290; --second)
            PaymentScreenFixture::tickOneSecond(page);
        PaymentStatusPage* shown = fixture.waitForTop<PaymentStatusPage>();
        QVERIFY(shown);
        QVERIFY(shown->succeeded());
    }

    void screenshots_data() {
        QTest::addColumn<QString>("word");
        for (const char* word : {"velmora", "tesk"})
            QTest::newRow(word) << word;
    }
    void screenshots() {
        QFETCH(QString, word);
        useBrand(word);
        fixture.offerInquiryLink();
        PaymentPendingPage* page = openWeb();
        QVERIFY(page);
        // The inquiry button isn't there as soon as the page opens, so the picture waits for it.
        QVERIFY(QTest::qWaitFor(
            [&] { return shownChild<StyledButton>(page, "paymentInquiryButton"); }, 2000));
        // The spinner's arc is longest a little past half its turn.
        QTest::qWait(600);
        QVERIFY(renderShots(fixture.root.get(), QStringLiteral("payment-pending-spinner-") + word));

        QVariantMap qr = usdtParams(QStringLiteral("12500000"));
        qr.insert(QStringLiteral("mode"), QStringLiteral("qrcode"));
        qr.insert(QStringLiteral("expire"), QStringLiteral("15"));
        // Back to the start screen, so the next page isn't opened on top of the last one. The old
        // page may be freed by this, which is why the pointer is set anew before it is used again.
        fixture.router->go(QStringLiteral("/"));
        page = fixture.openPending(qr);
        QVERIFY(page);
        // One tick takes the countdown from 0:15:00 to 0:14:59, so the picture shows it running.
        PaymentScreenFixture::tickOneSecond(page);
        QTest::qWait(50);
        QVERIFY(renderShots(fixture.root.get(), QStringLiteral("payment-pending-qr-") + word));

        fixture.router->go(QStringLiteral("/"));
        page = fixture.openPending(upgradeParams());
        QVERIFY(page);
        // The upgrade's page has the spinner as well, so it gets the same wait as the first
        // picture.
        QTest::qWait(600);
        QVERIFY(renderShots(fixture.root.get(), QStringLiteral("payment-pending-upgrade-") + word));
        // Lets answers still under way arrive before cleanup() tears the fixture down.
        fixture.flushAnswers();
    }
};

// Each class has a fixture of its own, so the two share no state through it. The include below has
// to follow both, because classes with Q_OBJECT declared in a source file need their generated
// code in that same file.
TESK_TEST(CheckoutResultTest)
TESK_TEST(PaymentPendingPageTest)
#include "tst_payment_pending_page.moc"
