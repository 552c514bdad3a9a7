/*
 * Drives the share screen as a user does: it loads point plans, picks and redeems one, and passes
 * on the referral code or link. The fixture's fake service answers the requests and keeps them, so
 * tests count loads and read parameters instead of looking inside the store. What the page offers
 * depends on two inputs that tests set before opening it, the user and the referral link in the
 * remote configuration. Dialogs enter and requests finish through the event loop, so steps wait
 * for a visible result before the next click.
 */
#include "content/screens/content_routes.h"
#include "content/screens/share_actions_dialog.h"
#include "content/screens/share_cards.h"
#include "content/screens/share_page.h"

#include "api/api_environment.h"
#include "app/route_screens.h"
#include "core/app_globals.h"
#include "core/localisation.h"
#include "store/plan.h"
#include "ui/async_asset_image.h"
#include "ui/button_style.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/qr_image.h"
#include "ui/snack_bar.h"

#include "store/rewards_fixture.h"

#include "support/press.h"
#include "support/render_shots.h"
#include "support/shown_text.h"
#include "support/test_main.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

using namespace tesk;
using namespace tesk::test;

namespace {

const QString kPlansPath = QString::fromLatin1(kPlansPaths.current);
const QString kPointsPath = QString::fromLatin1(kPointsRedeemPaths.current);

// A point plan whose price map holds `points` as it stands.
Json pointPlan(const char* pid, const char* name, Json points) {
    // The price goes into the plan as JSON text. Null points are left out of it altogether, which
    // is the "None" case in planRows(), while numbers and texts keep their JSON type, because the
    // page treats 25, 25.0 and "30" differently.
    Json price = {{"rmb", 0}};
    if (!points.is_null())
        price["points"] = std::move(points);
    // The weight keeps the rows in the order given.
    return planEntry(QLatin1String(pid), QStringLiteral("basic"), QStringLiteral("point"), 0,
                     QByteArray(pid).toDouble(),
                     Json{{"name", name}, {"price", toStd(toJsonText(price))}});
}

// Follows HOME as the process sees it. cleanup() deletes this folder with everything in it.
QString downloadsFolder() {
    return QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("Downloads"));
}

// What a QR reader finds in a picture; "" when it finds nothing or there is no reader.
QString decodeQr(const QString& path) {
    // With --raw the reader prints the content without a type prefix. The line break it ends with
    // is trimmed off.
    QProcess reader;
    reader.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    // False both when the program could not be started and when it took longer than 20 seconds;
    // either way the caller gets "".
    if (!reader.waitForFinished(20000))
        return {};
    return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
}

} // namespace

class SharePageTest : public QObject {
    Q_OBJECT

    RewardsFixture fixture;

    SharePage* openPage() { return fixture.openScreen<SharePage>("share"); }

    // The same path serves other plan categories too, so only requests whose method is "point" are
    // counted; the comparison adds 1 or 0.
    int pointPlanLoads() const {
        int loads = 0;
        for (const RecordedRequest& request : fixture.store.service->requestsTo(kPlansPath))
            loads += jsonTextOrEmpty(request.params(), "method") == QLatin1String("point");
        return loads;
    }

    // Joins name and points with a bar, so a row without points still shows its empty part, as in
    // "None|".
    static QStringList rowTexts(const SharePage* page) {
        QStringList texts;
        for (const PointPlanRow* row : page->planRows())
            texts << row->name() + u'|' + row->pointsText();
        return texts;
    }

    // Clicks share and waits up to five seconds for the actions dialog to be on top and fully
    // entered, so that a click on its buttons can land. Null means that the click failed or that
    // the last look found no such dialog on top, for example because the account dialog came
    // instead.
    static ShareActionsDialog* openActions(SharePage* page) {
        if (!userClick(page->shareButton()))
            return nullptr;
        ShareActionsDialog* dialog = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                // Looked up afresh on every poll, with the count checked before top() is asked.
                // The cast gives null for a dialog of another kind.
                dialog = dialogHost() && dialogHost()->openCount() > 0
                             ? qobject_cast<ShareActionsDialog*>(dialogHost()->top().dialog())
                             : nullptr;
                return dialog && topDialogEntered();
            },
            5000);
        return dialog;
    }

    // Replaces the whole remote configuration, not just this key. Tests call it before they open
    // the page.
    void useReferralLink(const char* link) {
        appGlobals().remoteConfig = Json{{"referral_link", link}};
    }

private slots:
    // Both routes are registered because the history button leads from this screen to the other
    // one. The plan and redeem answers are defaults that a test may replace before it opens the
    // page.
    void init() {
        QVERIFY(fixture.setUp());
        answerPlans(*fixture.store.service, samplePlans());
        answerStore(*fixture.store.service, kPointsRedeemPaths, acceptingHandler());
        for (const ScreenRoute& route : {shareRoute(), shareHistoryRoute()})
            registerRouteScreen(route);
    }
    // Removes what could leak into the next test: the routes, saved pictures, which would change
    // the name the next save takes, and the brand.
    void cleanup() {
        unregisterRouteScreen(QStringLiteral("share"));
        unregisterRouteScreen(QStringLiteral("shareHistory"));
        fixture.tearDown();
        QDir(downloadsFolder()).removeRecursively();
        useBrand(QStringLiteral("tesk"));
    }

    // The point plans load on the first look (signed out too, without a token) and keep for a
    // minute: the same user's changes load nothing; a code that comes or changes to another one
    // loads afresh though the last load is young, a sign-out within the minute keeps them.
    void pointPlansFollowTheUser() {
        // Loads are timed only once a host was chosen.
        apiEnvironment().setHostChosen(true);
        SharePage* page = openPage();
        QVERIFY(page);
        // The first load happens with nobody signed in, which is why its token is empty below.
        QTRY_COMPARE(pointPlanLoads(), 1);
        QCOMPARE(
            jsonTextOrEmpty(fixture.store.service->requestsTo(kPlansPath).last().params(), "token"),
            QString());
        QTRY_COMPARE(page->planRows().size(), 2);

        // The code goes from none to 42, and that starts the second load, now with the session
        // token.
        fixture.store.signIn();
        fixture.store.users->notifyListeners();
        QCOMPARE(page->referralCode(), std::optional<QString>(QStringLiteral("42")));
        QTRY_COMPARE(pointPlanLoads(), 2);
        QCOMPARE(
            jsonTextOrEmpty(fixture.store.service->requestsTo(kPlansPath).last().params(), "token"),
            QStringLiteral("session-token-1"));
        // The load has to end before the next announcement. While one runs a new one is not
        // started, so an unchanged count would say nothing about the one-minute rule.
        QTRY_VERIFY(!fixture.store.store->loadingCategory(QStringLiteral("point")));
        fixture.store.users->notifyListeners();
        // Gives a wrong extra request time to go out before the count is checked.
        QTest::qWait(50);
        QCOMPARE(pointPlanLoads(), 2);

        User other = signedInUser();
        // Only the id differs from the user before, which is enough to change the referral code
        // and so to load again.
        other.uid = QStringLiteral("77");
        fixture.store.users->setUser(other);
        fixture.store.users->notifyListeners();
        QTRY_COMPARE(pointPlanLoads(), 3);
        // Again the running load must finish first, so that the sign-out below is judged by the
        // age of the plans and not by a load in flight.
        QTRY_VERIFY(!fixture.store.store->loadingCategory(QStringLiteral("point")));

        fixture.store.users->setUser(std::nullopt);
        fixture.store.users->notifyListeners();
        QCOMPARE(page->referralCode(), std::nullopt);
        QTest::qWait(50);
        QCOMPARE(pointPlanLoads(), 3);
    }

    // A load in flight is not started again, and the change that met it loads nothing later.
    void noSecondLoadWhileOneRuns() {
        FakeHandler slow = [](const RecordedRequest&) {
            FakeAnswer answer = FakeAnswer::json(Json{{"status", "ok"}, {"prices", Json::array()}});
            // Long enough for the sign-in below to arrive while the request is still open.
            answer.delayMs = 300;
            return answer;
        };
        answerStore(*fixture.store.service, kPlansPaths, slow);
        SharePage* page = openPage();
        QVERIFY(page);
        QTRY_COMPARE(pointPlanLoads(), 1);
        fixture.store.signIn();
        fixture.store.users->notifyListeners();
        QTRY_VERIFY(!fixture.store.store->loadingCategory(QStringLiteral("point")));
        // Sign-in would normally load again, as pointPlansFollowTheUser() shows; here it met the
        // open request, so the count stays at 1.
        QCOMPARE(pointPlanLoads(), 1);
        QVERIFY(page->planRows().isEmpty());
        // With no plan to pick there is nothing to redeem, so the button is hidden.
        QVERIFY(!page->redeemButton()->isVisible());
    }

    // Each row names its plan and, for whole points, a tenth of them; the first is picked.
    void planRows() {
        // A tenth is cut down to a whole number: 25 gives 2, and the text "30" gives 3. Points
        // that are fractional, written as a float (even 25.0) or missing leave the text empty, but
        // the row is still listed.
        answerPlans(
            *fixture.store.service,
            Json::array({pointPlan("1", "Whole", 25), pointPlan("2", "Text", "30"),
                         pointPlan("3", "Fraction", 2.5), pointPlan("4", "Float", 25.0),
                         pointPlan("5", "Decimal text", "2.5"), pointPlan("6", "None", nullptr)}));
        SharePage* page = openPage();
        QVERIFY(page);
        QTRY_COMPARE(page->planRows().size(), 6);
        QCOMPARE(rowTexts(page), QStringList({"Whole|2 Points", "Text|3 Points", "Fraction|",
                                              "Float|", "Decimal text|", "None|"}));
        // The plan given as "1" is known to the page as "plan-1"; the picks below are compared in
        // that form.
        QCOMPARE(page->selectedPlan(), std::optional<QString>(QStringLiteral("plan-1")));
        QVERIFY(page->planRows().first()->picked());
        QVERIFY(page->redeemButton()->isVisible());

        // This row shows no points, yet it can be picked like the others.
        QVERIFY(userClick(page->planRows().at(2)));
        QCOMPARE(page->selectedPlan(), std::optional<QString>(QStringLiteral("plan-3")));
        QVERIFY(page->planRows().at(2)->picked());
        QVERIFY(!page->planRows().first()->picked());

        // Another category's load changes the store; the rows that read the same stay, and the
        // one the keyboard is on keeps the focus and the pick.
        const QList<PointPlanRow*> rows = page->planRows();
        rows.at(2)->setFocus(Qt::TabFocusReason);
        // Focus may arrive only after the window system has answered, so it is awaited before the
        // change is sent.
        QVERIFY(QTest::qWaitFor([&] { return rows.at(2)->hasFocus(); }, 2000));
        emit fixture.store.store->changed();
        // The lists hold pointers, so equality means that the very same widgets are still there.
        // Rebuilt rows with equal texts would fail here, and would have lost the focus.
        QCOMPARE(page->planRows(), rows);
        QVERIFY(rows.at(2)->hasFocus());
        QVERIFY(rows.at(2)->picked());
    }

    // Signed out there is no code to show; both actions ask for an account instead, and the
    // redeem button with no points shows only its ad.
    void signedOut() {
        useReferralLink("https://example.com/r");
        SharePage* page = openPage();
        QVERIFY(page);
        QTRY_VERIFY(page->redeemButton()->isVisible());
        QVERIFY(!page->capture());
        QCOMPARE(shownText(page->pointsLabel()), QStringLiteral("0"));

        QVERIFY(userClick(page->redeemButton()));
        // The click reaches the ad slot and opens no dialog, so the account dialog awaited further
        // down can only come from the share button.
        QCOMPARE(fixture.content->shownSlots, QStringList{QStringLiteral("redeem_point")});
        QTest::qWait(50);
        QCOMPARE(fixture.openDialogs(), 0);

        QVERIFY(userClick(page->shareButton()));
        QVERIFY(fixture.waitForDialog("accountRequiredDialog"));
    }

    // The confirmation speaks of the current plan only to those who hold one; confirmed, the
    // picked plan is exchanged and the success follows.
    void redeemsThePickedPlan_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("body");
        // "vip" and "regular" get the extra text about the current plan; "free" and "svip" get the
        // confirmation without it.
        QTest::newRow("vip") << "vip" << true;
        QTest::newRow("regular") << "regular" << true;
        QTest::newRow("free") << "free" << false;
        QTest::newRow("svip") << "svip" << false;
    }
    void redeemsThePickedPlan() {
        QFETCH(QString, type);
        QFETCH(bool, body);
        User user = signedInUser();
        user.type = type;
        fixture.store.users->setUser(user);
        SharePage* page = openPage();
        QVERIFY(page);
        // The service counts points in tenths.
        QCOMPARE(shownText(page->pointsLabel()), QStringLiteral("12"));
        QTRY_COMPARE(page->planRows().size(), 2);
        // Picks the second row, since the first is picked from the start and would not show that
        // the choice is respected.
        QVERIFY(userClick(page->planRows().at(1)));
        QVERIFY(userClick(page->redeemButton()));

        ConfirmDialog* confirm = nullptr;
        // The assignment sits inside the condition, so each poll looks at the top dialog again.
        // The button is clicked only after the dialog has entered.
        QTRY_VERIFY((confirm = qobject_cast<ConfirmDialog*>(
                         dialogHost()->openCount() ? dialogHost()->top().dialog() : nullptr)) &&
                    topDialogEntered());
        QCOMPARE(shownText(confirm->titleLabel()),
                 translate(QStringLiteral("redeem_confirmation_title")));
        auto* message = confirm->findChild<QLabel*>(QStringLiteral("redeemConfirmationBody"));
        // The label is absent, not just empty, when there is no plan to speak of.
        QCOMPARE(message != nullptr, body);
        if (body)
            QCOMPARE(shownText(message), translate(QStringLiteral("redeem_confirmation_msg")));
        QVERIFY(userClick(confirm->confirmButton()));

        // Awaiting the success dialog first means the exchange has been answered by the time the
        // requests are counted.
        QVERIFY(fixture.waitForDialog("redeemSuccessDialog"));
        const QList<RecordedRequest> sent = fixture.store.service->requestsTo(kPointsPath);
        QCOMPARE(sent.size(), 1);
        // The id of the second sample plan, which proves that the picked row was sent and not the
        // first.
        QCOMPARE(jsonTextOrEmpty(sent.first().params(), "pid"), QStringLiteral("plan-302"));
        QVERIFY(!page->busy());
    }

    // The actions offered follow what there is to pass on; a link setting that holds a query
    // gets the code after "&".
    void actionsOffered_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("actions");
        // With a link there are three actions: copy the link, copy the code and save the QR code.
        // Without one only copying the code remains. The code joins with "?" or, when the setting
        // already holds a query, with "&".
        QTest::newRow("plain link") << "https://example.com/r"
                                    << "https://example.com/r?u=42" << 3;
        QTest::newRow("link with a query") << "https://example.com/r?x=1"
                                           << "https://example.com/r?x=1&u=42" << 3;
        QTest::newRow("no link") << QString() << QString() << 1;
    }
    void actionsOffered() {
        QFETCH(QString, setting);
        QFETCH(QString, link);
        QFETCH(int, actions);
        // An empty setting leaves the configuration as the fixture made it, instead of storing an
        // empty link.
        if (!setting.isEmpty())
            useReferralLink(setting.toUtf8().constData());
        fixture.store.signIn();
        SharePage* page = openPage();
        QVERIFY(page);
        QCOMPARE(page->referralLinkShown(), link);
        QVERIFY(page->capture());
        QCOMPARE(shownText(page->capture()->codeLabel()), QStringLiteral("42"));
        // The QR code carries the link, so without a link the card shows the code alone.
        QCOMPARE(page->capture()->qrCode() != nullptr, !link.isEmpty());
        ShareActionsDialog* dialog = openActions(page);
        QVERIFY(dialog);
        QCOMPARE(dialog->actions().size(), actions);
        QVERIFY(dialog->actionButton(ShareAction::CopyCode));
    }

    // Copying puts the text on the clipboard, closes the dialog and says what was copied.
    void copies_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("whatKey");
        QTest::addColumn<QString>("method");
        // "whatKey" names the translation that the message fills in for what was copied, and
        // "method" is what the analytics event reports.
        QTest::newRow("link") << int(ShareAction::CopyLink) << "https://example.com/r?u=42"
                              << "referral_link"
                              << "link_copy";
        QTest::newRow("code") << int(ShareAction::CopyCode) << "42"
                              << "referral_code"
                              << "code_copy";
    }
    void copies() {
        QFETCH(int, action);
        QFETCH(QString, copied);
        QFETCH(QString, whatKey);
        QFETCH(QString, method);
        useReferralLink("https://example.com/r");
        fixture.store.signIn();
        SharePage* page = openPage();
        QVERIFY(page);
        ShareActionsDialog* dialog = openActions(page);
        QVERIFY(dialog);
        // Emptied first, so that text left over from an earlier row cannot pass for a fresh copy.
        QGuiApplication::clipboard()->clear();
        QVERIFY(userClick(dialog->actionButton(ShareAction(action))));
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        // The dialog closes after the click with its own animation time, hence the polling.
        QTRY_COMPARE(fixture.openDialogs(), 0);
        QVERIFY(currentSnackBar());
        QCOMPARE(currentSnackBar()->text(),
                 translate(QStringLiteral("clipboard_copied"), std::nullopt,
                           {{QStringLiteral("text"), translate(whatKey)}}));
        QVERIFY(!fixture.analytics->events.isEmpty());
        QCOMPARE(jsonTextOrEmpty(fixture.analytics->events.last().second, "method"), method);
    }

    // The saved picture holds the referral link: a QR reader finds it again. The dialog stays
    // for the next action, and a second save takes a name of its own.
    void savesTheQrPicture() {
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QSKIP("zbarimg (Debian zbar-tools) is not installed");
        // cleanup() removes the folder after each test, so it is made again before the first save.
        QVERIFY(QDir().mkpath(downloadsFolder()));
        // The link holds a query on purpose: the picture must carry the joined form with "&u=42",
        // which is checked after decoding.
        useReferralLink("https://example.com/r?x=1");
        fixture.store.signIn();
        SharePage* page = openPage();
        QVERIFY(page);
        ShareActionsDialog* dialog = openActions(page);
        QVERIFY(dialog);
        const QString first = QDir(downloadsFolder()).filePath(QLatin1String(kShareQrFileName));
        // When the plain name is taken, the next save adds " (2)" before the extension and leaves
        // the first file as it was.
        const QString second =
            QDir(downloadsFolder()).filePath(QStringLiteral("tesk_qr_code (2).png"));
        // Both saves use the same open dialog, so the second pass also proves that its button
        // still works after the first.
        for (const QString& path : {first, second}) {
            QVERIFY(userClick(dialog->actionButton(ShareAction::SaveQrCode)));
            QTRY_VERIFY(QFileInfo::exists(path));
            QTRY_VERIFY(currentSnackBar());
            QCOMPARE(currentSnackBar()->text(),
                     translate(QStringLiteral("qr_code_saved"), std::nullopt,
                               {{QStringLiteral("file"), QDir::toNativeSeparators(path)}}));
            // The picture has the size of the whole card, not of the QR code alone.
            QCOMPARE(QImage(path).size(), page->capture()->size());
            QCOMPARE(decodeQr(path), QStringLiteral("https://example.com/r?x=1&u=42"));
            QCOMPARE(fixture.openDialogs(), 1);
        }
        QCOMPARE(jsonTextOrEmpty(fixture.analytics->events.last().second, "method"),
                 QStringLiteral("qrcode_save"));
    }

    void historyButtonOpensTheHistory() {
        fixture.store.signIn();
        SharePage* page = openPage();
        QVERIFY(page);
        // Works only because init() registered the history route as well.
        QVERIFY(userClick(page->historyButton()));
        QTRY_COMPARE(fixture.router->currentPath(), QStringLiteral("/shareHistory"));
    }

    void renders_data() { addBrandRows(); }
    // Takes two pictures per brand, the page and then the page with its actions dialog. The brand,
    // link and user are set before opening, so the card, its QR code and the dialog's three
    // actions are all in view.
    void renders() {
        QFETCH(QString, brand);
        useBrand(brand);
        useReferralLink("https://www.tesk.invalid/join");
        fixture.store.signIn();
        SharePage* page = openPage();
        QVERIFY(page);
        // Waits for the sample plans, so the first shot shows the filled list.
        QTRY_COMPARE(page->planRows().size(), 2);
        QVERIFY(renderShots(fixture.root.get(), QStringLiteral("share-%1").arg(brand)));
        ShareActionsDialog* dialog = openActions(page);
        QVERIFY(dialog);
        // The pictures settle before the shot: the brand's own, never the framed marks that
        // stand in for a missing one.
        QTRY_VERIFY(
            std::ranges::all_of(dialog->findChildren<AsyncAssetImage*>(),
                                [](const AsyncAssetImage* image) { return image->resolved(); }));
        const QList<AsyncAssetImage*> pictures = dialog->findChildren<AsyncAssetImage*>();
        // The exact count matters: if no picture were found, the wait above and the loop below
        // would both succeed without checking anything.
        QCOMPARE(pictures.size(), 3);
        // On failure the parent's object name is printed, which tells which of the pictures fell
        // back.
        for (const AsyncAssetImage* picture : pictures)
            QVERIFY2(!picture->showsFallback(), qPrintable(picture->parentWidget()->objectName()));
        QVERIFY(renderShots(fixture.root.get(), QStringLiteral("share-actions-%1").arg(brand)));
    }
};

TESK_TEST(SharePageTest)
#include "tst_share_page.moc"
