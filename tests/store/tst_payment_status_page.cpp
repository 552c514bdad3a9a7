/*
 * Opens the payment status page with various route parameters and checks what it shows and where
 * its buttons lead. Each test starts from a fixture whose opener accepts one known link; the page
 * is opened with a parameter map and its widgets are found by object name. The result, the choice
 * of texts and the inquiry button are checked as separate outcomes, because the parameters steer
 * them separately. The fixture and the brand are put back after each test, so no test may count on
 * what an earlier one opened.
 */
#include "core/localisation.h"
#include "ui/button_style.h"
#include "ui/icon_button.h"
#include "ui/icons.h"

#include "payment_screen_fixture.h"

#include "support/press.h"
#include "support/render_shots.h"
#include "support/shown_text.h"
#include "support/test_main.h"

#include <QLabel>

using namespace tesk;
using namespace tesk::test;

namespace {

const QString kLink = QStringLiteral("https://help.example/pay?order=o-1");
// The value is read as alpha, red, green, blue, so the leading FF makes the colour opaque.
const QColor kGreen = QColor::fromRgba(0xFF4CAF50);

// A missing label gives a marker text, so the comparison fails with something readable instead of
// following a null pointer.
QString shownLabel(QWidget* page, const char* name) {
    auto* label = page->findChild<QLabel*>(QLatin1String(name));
    return label ? shownText(label) : QStringLiteral("<none>");
}

// A hidden button counts as absent, so callers can test one pointer for both cases.
StyledButton* inquiryOf(QWidget* page) {
    auto* button = page->findChild<StyledButton*>(QStringLiteral("paymentInquiryButton"));
    return button && !button->isHidden() ? button : nullptr;
}

} // namespace

class PaymentStatusPageTest : public QObject {
    Q_OBJECT

    PaymentScreenFixture fixture;

private slots:
    void init() {
        QVERIFY(fixture.setUp());
        // An address left off this list, such as the one in the last row of looks_data(), is the
        // case of a link that does not open.
        fixture.opener->launchable << kLink;
    }
    void cleanup() {
        fixture.tearDown();
        // screenshots() switches the brand, so it is set back here for the tests that follow.
        useBrand(QStringLiteral("tesk"));
    }

    void looks_data() {
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("inquiry");
        const QString link = QStringLiteral("link");
        QTest::newRow("no parameters") << QVariantMap{} << false << "not_receive" << false;
        QTest::newRow("success") << QVariantMap{{QStringLiteral("status"), "success"},
                                                {link, kLink}}
                                 << true << "success" << false;
        // The flag outranks the status for the result, while the texts still follow the status:
        // the icon is the error one and the inquiry button shows, yet the text keys stay those of
        // success.
        QTest::newRow("success, flag false") << QVariantMap{{QStringLiteral("status"), "success"},
                                                            {QStringLiteral("success"), "false"},
                                                            {link, kLink}}
                                             << false << "success" << true;
        // The flag alone is enough for success, and "on" counts as true. With no status the texts
        // stay at not_receive, and success keeps the inquiry button away although the link opens.
        QTest::newRow("flag true wins")
            << QVariantMap{{QStringLiteral("success"), "on"}, {link, kLink}} << true
            << "not_receive" << false;
        QTest::newRow("pending") << QVariantMap{{QStringLiteral("status"), "pending"},
                                                {link, kLink}}
                                 << false << "pending" << true;
        // An unknown status reads like a missing one. The link arrives under url here, which works
        // as well as link.
        QTest::newRow("unknown status")
            << QVariantMap{{QStringLiteral("status"), "lost"}, {QStringLiteral("url"), kLink}}
            << false << "not_receive" << true;
        QTest::newRow("link that does not open")
            << QVariantMap{{link, QStringLiteral("https://elsewhere.example/")}} << false
            << "not_receive" << false;
    }
    // The mark, its colour and the three texts follow the result; the inquiry button shows for
    // a payment that did not go through, once its link is known to open.
    void looks() {
        QFETCH(QVariantMap, params);
        QFETCH(bool, success);
        QFETCH(QString, keys);
        QFETCH(bool, inquiry);
        PaymentStatusPage* page = fixture.openStatus(params);
        QVERIFY(page);
        QCOMPARE(page->succeeded(), success);
        auto* icon = page->findChild<MaterialIconView*>(QStringLiteral("paymentStatusIcon"));
        QVERIFY(icon);
        QCOMPARE(icon->codePoint(), success ? icons::kCheckCircleOutline : icons::kError);
        QCOMPARE(icon->colour(), success ? kGreen : failureRed());
        // Builds keys such as payment_pending_title from the row's keys column and the part asked
        // for.
        auto text = [&keys](const char* part) {
            return translate(QStringLiteral("payment_") + keys + u'_' + QLatin1String(part));
        };
        QCOMPARE(shownLabel(page, "pageTitle"), text("title"));
        QCOMPARE(shownLabel(page, "paymentStatusMessage"), text("msg"));
        QCOMPARE(shownLabel(page, "paymentStatusDescription"), text("desc"));
        // A pass of the event loop lets the link check finish, so a button that should appear is
        // there and one that should stay away has had its chance.
        QTest::qWait(0);
        QCOMPARE(inquiryOf(page) != nullptr, inquiry);
        QVERIFY(
            !page->findChild<StyledButton*>(QStringLiteral("paymentAccountButton"))->isHidden());
    }

    void inquiryOpensTheLink() {
        PaymentStatusPage* page = fixture.openStatus({{QStringLiteral("link"), kLink}});
        QVERIFY(page);
        // The button appears after the link check, so it is polled for and looked up afresh on
        // each try.
        QVERIFY(QTest::qWaitFor([&] { return inquiryOf(page) != nullptr; }, 2000));
        QVERIFY(userClick(inquiryOf(page)));
        QCOMPARE(fixture.opener->opened,
                 QStringList{kLink + QStringLiteral("|launch_url_payment_inquiry")});
    }

    // Both ways out replace the whole stack: the account button with the account, the back
    // arrow with home.
    void waysOut_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("path");
        QTest::newRow("account") << "paymentAccountButton"
                                 << "/account";
        QTest::newRow("back") << "paymentStatusBack"
                              << "/";
    }
    void waysOut() {
        QFETCH(QString, button);
        QFETCH(QString, path);
        // Puts the store above home, so three screens are stacked once the page opens. Replacing
        // just the top one would leave the store behind, which the loop at the end would catch.
        navigateTo(QStringLiteral("store"), fixture.top());
        QVERIFY(QTest::qWaitFor([&] { return fixture.screenCount() == 2; }, 3000));
        PaymentStatusPage* page = fixture.openStatus({{QStringLiteral("status"), "success"}});
        QVERIFY(page);
        QCOMPARE(fixture.screenCount(), 3);
        auto* target = page->findChild<QWidget*>(button);
        QVERIFY(target);
        QVERIFY(userClick(target));
        // The route may change after the click returns, so the path is polled.
        QTRY_COMPARE(fixture.router->currentPath(), path);
        QVERIFY(!fixture.topAs<PaymentStatusPage>());
        for (QWidget* screen : fixture.router->screens())
            QVERIFY(routeNameOf(screen) != QLatin1String("store"));
    }

    void screenshots_data() {
        QTest::addColumn<QString>("word");
        for (const char* word : {"velmora", "tesk"})
            QTest::newRow(word) << word;
    }
    void screenshots() {
        QFETCH(QString, word);
        useBrand(word);
        QVERIFY(fixture.openStatus({{QStringLiteral("status"), "success"}}));
        QTest::qWait(50);
        QVERIFY(renderShots(fixture.root.get(), QStringLiteral("payment-status-success-") + word));
        // Back to home first, so the failed result is not stacked on the successful one.
        fixture.router->go(QStringLiteral("/"));
        PaymentStatusPage* page = fixture.openStatus({{QStringLiteral("link"), kLink}});
        QVERIFY(page);
        QVERIFY(QTest::qWaitFor([&] { return inquiryOf(page) != nullptr; }, 2000));
        QTest::qWait(50);
        QVERIFY(renderShots(fixture.root.get(), QStringLiteral("payment-status-failure-") + word));
    }
};

TESK_TEST(PaymentStatusPageTest)
#include "tst_payment_status_page.moc"
