/*
 * Opens the redeem page through its registered route, works it with clicks and keys, and checks
 * three things: the dialog that appears, the requests that reached the service, and the text left
 * in the field. A case sets its brand, sign-in and scripted answers before openPage, since the
 * page and its requests depend on them. One fixture member serves all cases, and init and cleanup
 * set it up and tear it down around each.
 */
#include "store/screens/redeem_page.h"
#include "store/screens/store_routes.h"

#include "core/async.h"
#include "core/localisation.h"
#include "ui/button_style.h"

#include "rewards_fixture.h"

#include "support/press.h"
#include "support/render_shots.h"
#include "support/shown_text.h"
#include "support/test_main.h"

#include <QLabel>
#include <QLineEdit>

using namespace tesk;
using namespace tesk::test;

class RedeemPageTest : public QObject {
    Q_OBJECT

    RewardsFixture fixture;

    // Navigates from the widget now on top, then polls for up to 3 seconds until the top widget is
    // a RedeemPage. Gives nullptr on a timeout, so callers check the result before using it.
    RedeemPage* openPage(QVariantMap params = {}) {
        NavigateOptions options;
        options.routeParams = std::move(params);
        navigateTo(QStringLiteral("redeem"), fixture.top(), options);
        RedeemPage* page = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] { return (page = qobject_cast<RedeemPage*>(fixture.top())) != nullptr; }, 3000);
        return shown ? page : nullptr;
    }

    // Types `code` into the field with real keys and presses the button.
    [[nodiscard]] static bool typeAndRedeem(RedeemPage* page, const QString& code) {
        // The click puts the focus in the field before the keys are sent. False means a click
        // failed, and then the later steps are skipped.
        if (!userClick(page->codeField()))
            return false;
        QTest::keyClicks(page->codeField(), code);
        return userClick(page->redeemButton());
    }

    QString sentCode() const {
        const QList<RecordedRequest> sent = fixture.store.service->requestsTo(kRedeemPath);
        return sent.isEmpty() ? QStringLiteral("<none>")
                              : jsonTextOrEmpty(sent.last().params(), "cardno");
    }

private slots:
    void init() {
        // If this fails, init returns before the route is registered and Qt Test skips the case.
        QVERIFY(fixture.setUp());
        registerRouteScreen(redeemRoute());
    }
    void cleanup() {
        unregisterRouteScreen(QStringLiteral("redeem"));
        fixture.tearDown();
        // The screenshot rows switch the brand, so it is put back for the next case.
        useBrand(QStringLiteral("tesk"));
    }

    // The route's code fills the field; a signed-out press asks for an account and sends nothing.
    void signedOutPressAsksForAnAccount() {
        RedeemPage* page = openPage({{QStringLiteral("code"), QStringLiteral("GIFT-1")}});
        QVERIFY(page);
        QCOMPARE(page->codeField()->text(), QStringLiteral("GIFT-1"));
        QVERIFY(userClick(page->redeemButton()));
        QVERIFY(fixture.waitForDialog("accountRequiredDialog"));
        // Counted after the dialog is up, when the press has already been handled.
        QCOMPARE(fixture.requestCount(kRedeemPath), 0);
        QVERIFY(!page->busy());
    }

    // An empty type stands for no user at all. The "free" row has a user and still expects no
    // description, so being signed in is not enough by itself.
    void descriptionForPlanHolders_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("shown");
        QTest::newRow("signed out") << QString() << false;
        QTest::newRow("free") << "free" << false;
        QTest::newRow("regular") << "regular" << true;
        QTest::newRow("vip") << "vip" << true;
    }
    void descriptionForPlanHolders() {
        QFETCH(QString, type);
        QFETCH(bool, shown);
        RedeemPage* page = openPage();
        QVERIFY(page);
        // The user changes after the page is open, so the description has to follow
        // notifyListeners() and not just the state at opening.
        if (!type.isEmpty()) {
            User user = signedInUser();
            user.type = type;
            fixture.store.users->setUser(user);
            fixture.store.users->notifyListeners();
        }
        QTRY_COMPARE(page->description()->isVisible(), shown);
        if (shown)
            QCOMPARE(shownText(page->description()), translate(QStringLiteral("redeem_desc")));
    }

    // Failures in the red "redeem_failed" dialog: refused locally (the invalid character, checked
    // on the untrimmed text), by the model (an empty code after trimming) or by the service.
    void failures_data() {
        // The request count tells the refusals apart. "   " has no invalid character but trims to
        // nothing, so it stops with 0 requests, while "NOPE" passes both checks and costs 1.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("requests");
        QTest::newRow("invalid character") << " AB#C" << translate("invalid_character") << 0;
        QTest::newRow("only blanks") << "   " << translate("redemption_code_required") << 0;
        QTest::newRow("unknown code") << "NOPE" << translate("redemption_code_invalid") << 1;
    }
    void failures() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(int, requests);
        // Signed out, the press would end in the account dialog and never reach these failures.
        fixture.store.signIn();
        RedeemPage* page = openPage();
        QVERIFY(page);
        QVERIFY(typeAndRedeem(page, typed));
        MessageDialog* dialog = fixture.waitForDialog("formFailureDialog");
        QVERIFY(dialog);
        QCOMPARE(fixture.dialogTitle(dialog), translate(QStringLiteral("redeem_failed")));
        QCOMPARE(fixture.dialogMessage(dialog), message);
        QCOMPARE(dialog->fields().titleColor, std::optional<QColor>(failureRed()));
        // Just the failure dialog is open, so no busy dialog is left beneath it.
        QCOMPARE(fixture.openDialogs(), 1);
        QCOMPARE(fixture.requestCount(kRedeemPath), requests);
        QVERIFY(!page->busy());
        // The text stays exactly as typed, even the leading blank of " AB#C", so the user can
        // correct it.
        QCOMPARE(page->codeField()->text(), typed);
    }

    // A good code is sent trimmed once however often it is pressed; its success dialog follows
    // the status refresh, the busy dialog closes, and closing the dialog clears the field. A
    // refresh that fails changes none of that and is tried again.
    void redeemsOnce_data() {
        QTest::addColumn<bool>("refreshFails");
        QTest::newRow("refreshed") << false;
        QTest::newRow("refresh fails") << true;
    }
    void redeemsOnce() {
        QFETCH(bool, refreshFails);
        fixture.store.signIn();
        // Scripted before the page opens, so the status refresh after a good code meets a 500.
        if (refreshFails)
            fixture.store.service->answer(kStatusPath,
                                          FakeAnswer::json(Json{{"error", "down"}}, 500));
        FakeHandler slow = [](const RecordedRequest&) {
            FakeAnswer answer = FakeAnswer::json(Json{{"status", "ok"}});
            // The delay keeps the first request pending while the busy state is checked and the
            // second press is made.
            answer.delayMs = 300;
            return answer;
        };
        answerStore(*fixture.store.service, kRedeemPaths, slow);
        RedeemPage* page = openPage();
        QVERIFY(page);
        QVERIFY(userClick(page->codeField()));
        // Two blanks before the code and one after, to show that they are dropped from what is
        // sent.
        QTest::keyClicks(page->codeField(), QStringLiteral("  ") + kDemoRedeemCode + u' ');
        // Return in the field submits, as the button does.
        QTest::keyClick(page->codeField(), Qt::Key_Return);
        QVERIFY(page->busy());
        // This one dialog is the busy one, as the answer is still on its way.
        QCOMPARE(fixture.openDialogs(), 1);
        // Called on the page directly instead of through a click, so the page itself has to ignore
        // a press while busy. The request count of 1 below proves that it did.
        detach(page->onRedeemPressed());
        MessageDialog* dialog = fixture.waitForDialog("redeemSuccessDialog");
        QVERIFY(dialog);
        QCOMPARE(fixture.dialogTitle(dialog), translate(QStringLiteral("redeem_success")));
        QCOMPARE(fixture.requestCount(kRedeemPath), 1);
        QCOMPARE(sentCode(), QString::fromLatin1(kDemoRedeemCode));
        // Still one dialog, now the success one, so the busy dialog has closed.
        QCOMPARE(fixture.openDialogs(), 1);
        QVERIFY(!page->busy());
        if (refreshFails)
            QVERIFY(QTest::qWaitFor([&] { return fixture.requestCount(kStatusPath) >= 2; }, 3000));
        // The blanks are still in the field: trimming touches the sent value only, and the text
        // stays until the dialog is dismissed.
        QCOMPARE(page->codeField()->text(), QStringLiteral("  ") + kDemoRedeemCode + u' ');
        QVERIFY(userClick(dialog->dismissButton()));
        QTRY_COMPARE(fixture.openDialogs(), 0);
        QCOMPARE(page->codeField()->text(), QString());
    }

    // Each word is both the brand and the end of the picture's name, as in "redeem-velmora".
    void screenshots_data() {
        QTest::addColumn<QString>("word");
        for (const char* word : {"velmora", "tesk"})
            QTest::newRow(word) << word;
    }
    void screenshots() {
        QFETCH(QString, word);
        useBrand(word);
        fixture.store.signIn();
        RedeemPage* page = openPage({{QStringLiteral("code"), QStringLiteral("GIFT-2026")}});
        QVERIFY(page);
        // Gives the event loop a moment to lay out and paint the page before it is rendered.
        QTest::qWait(50);
        QVERIFY(renderShots(fixture.root.get(), QStringLiteral("redeem-") + word));
    }
};

TESK_TEST(RedeemPageTest)
#include "tst_redeem_page.moc"
