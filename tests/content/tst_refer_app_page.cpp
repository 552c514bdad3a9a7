/*
 * Tests the page that hands out the app's download address, with its message, QR code, link text
 * and copy button. Each test writes the global remote configuration first, then opens the page
 * through its route and checks the widgets the page hands back. The route is registered before
 * every test row and removed after it, so each row starts with a newly opened page.
 */
#include "content/screens/content_routes.h"
#include "content/screens/refer_app_page.h"

#include "app/route_screens.h"
#include "core/app_globals.h"
#include "core/localisation.h"
#include "ui/button_style.h"
#include "ui/qr_image.h"
#include "ui/snack_bar.h"

#include "store/rewards_fixture.h"

#include "support/press.h"
#include "support/render_shots.h"
#include "support/shown_text.h"
#include "support/test_main.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

using namespace tesk;
using namespace tesk::test;

class ReferAppPageTest : public QObject {
    Q_OBJECT

    RewardsFixture fixture;

    // Callers check the pointer before they use it, so a page that fails to open ends the test
    // with a message.
    ReferAppPage* openPage() { return fixture.openScreen<ReferAppPage>("refer"); }

private slots:
    void init() {
        QVERIFY(fixture.setUp());
        registerRouteScreen(referRoute());
    }
    void cleanup() {
        // QTest runs this even when a check has ended the test early, so a brand chosen by
        // renders() does not leak into the next row.
        unregisterRouteScreen(QStringLiteral("refer"));
        fixture.tearDown();
        useBrand(QStringLiteral("tesk"));
    }

    // The address comes from the first setting present; an empty one or none leaves only the
    // message, and one too long for a QR code shows as text in its place.
    void showsTheAddress_data() {
        QTest::addColumn<Json>("config");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("qrCode");
        QTest::newRow("refer_app_link") << Json{{"refer_app_link", "https://a.example/app"},
                                                {"computer_refer_mobile", "https://b.example"}}
                                        << "https://a.example/app" << true;
        QTest::newRow("computer_refer_mobile before the web domain")
            << Json{{"computer_refer_mobile", "https://b.example"},
                    {"official_web_domain", "https://c.example"}}
            << "https://b.example" << true;
        QTest::newRow("empty setting ends the search")
            << Json{{"refer_app_link", ""}, {"official_web_domain", "https://c.example"}}
            << QString() << false;
        QTest::newRow("nothing configured") << Json::object() << QString() << false;
        // The prefix has 18 characters, so the address has 4018. Its lower-case letters need the
        // byte mode of a QR code, which ends at 2953 bytes.
        const std::string tooLong = "https://d.example/" + std::string(4000, 'x');
        QTest::newRow("too long for a QR code")
            << Json{{"refer_app_link", tooLong}} << fromStd(tooLong) << false;
    }
    void showsTheAddress() {
        QFETCH(Json, config);
        QFETCH(QString, link);
        QFETCH(bool, qrCode);
        appGlobals().remoteConfig = config;
        ReferAppPage* page = openPage();
        QVERIFY(page);
        QCOMPARE(shownText(page->findChild<QLabel*>(QStringLiteral("referMessage"))),
                 translate(QStringLiteral("refer_app_msg")));
        QCOMPARE(page->link(), link);
        QCOMPARE(page->copyButton() != nullptr, !link.isEmpty());
        // Without an address there is neither a QR widget nor a link text to compare, so the row
        // ends here.
        if (link.isEmpty()) {
            QVERIFY(!page->qrCode());
            return;
        }
        // qrCode() hands back whichever widget fills that place: a QrCodeView for a short address,
        // a QLabel with the plain text for the 4018-character one. The cast tells them apart.
        QCOMPARE(qobject_cast<QrCodeView*>(page->qrCode()) != nullptr, qrCode);
        if (!qrCode)
            QCOMPARE(qobject_cast<QLabel*>(page->qrCode())->text(), link);
        QCOMPARE(shownText(page->linkLabel()), link);
    }

    void copiesTheAddress() {
        appGlobals().remoteConfig = Json{{"refer_app_link", "https://a.example/app"}};
        ReferAppPage* page = openPage();
        QVERIFY(page);
        QCOMPARE(shownText(page->copyButton()), translate(QStringLiteral("copy_to_clipboard")));
        // Text already on the clipboard could otherwise satisfy the comparison after the click.
        QGuiApplication::clipboard()->clear();
        QVERIFY(userClick(page->copyButton()));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://a.example/app"));
        QVERIFY(currentSnackBar());
        QCOMPARE(currentSnackBar()->text(),
                 translate(QStringLiteral("clipboard_copied"), std::nullopt,
                           {{QStringLiteral("text"), QString()}}));
        QCOMPARE(shownText(page->titleWidget()), translate(QStringLiteral("refer_app_title")));
    }

    void renders_data() { addBrandRows(); }
    void renders() {
        QFETCH(QString, brand);
        // The brand is switched before the page is built, and the name of the shots carries it to
        // keep the brands' pictures apart.
        useBrand(brand);
        appGlobals().remoteConfig = Json{{"refer_app_link", "https://www.tesk.invalid/download"}};
        ReferAppPage* page = openPage();
        QVERIFY(page);
        QVERIFY(renderShots(fixture.root.get(), QStringLiteral("refer-app-%1").arg(brand)));
    }
};

TESK_TEST(ReferAppPageTest)
#include "tst_refer_app_page.moc"
