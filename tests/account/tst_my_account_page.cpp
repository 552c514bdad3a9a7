/*
 * Checks the account screen: whom it greets and with which tier, when it offers deletion, how the
 * typed word guards that deletion, and what is left after it is refused or done. Before each test
 * a user is set on the model and deletion is switched on; a test that needs another user or switch
 * value changes it before opening the page. The deletion tests store the account's entries first
 * and confirm through the real dialog, then count the entries that remain. Dialogs share one host,
 * so its open count shows whether a busy or question dialog was left behind.
 */
#include "account/screens/account_manage_page.h"
#include "account/screens/my_account_page.h"
#include "core/localisation.h"
#include "core/secure_store.h"
#include "core/stored_keys.h"
#include "core/update_info.h"
#include "ui/async_asset_image.h"
#include "ui/button_style.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/home_content.h"
#include "ui/icons.h"

#include "form_screen_fixture.h"

#include "support/fake_account_changes.h"
#include "support/press.h"
#include "support/render_shots.h"
#include "support/test_main.h"

#include "ui/ui_fixture.h"

#include <QLineEdit>

#include <algorithm>

using namespace tesk;
using namespace tesk::test;

namespace {

const QString kDeletePath = QString::fromLatin1(kAccountDeletePath);
const QString kAccount = QStringLiteral("account");
// The switch is JSON text held in a config string, not a nested object. It has two conditions, the
// status and the Windows versions it covers, and "all" covers every one.
const QString kSwitchOn = QStringLiteral(R"({"status":"on","windows":"all"})");
const QColor kGrey = QColor::fromRgba(0xFF9E9E9E);

// Stands in for the update check in the registry, so the deletion test can see whether, when and
// with which flags the check is called.
class RecordingUpdateCheck : public UpdateCheck {
public:
    std::vector<std::pair<bool, bool>> calls;
    QCoro::Task<> checkForUpdate(bool showProgress, bool refreshConfig) override {
        calls.emplace_back(showProgress, refreshConfig);
        // Makes the function a coroutine, as its return type requires, and ends it without waiting
        // for anything.
        co_return;
    }
};

// The entries that a finished deletion must remove and a refused one must keep.
// writeAccountEntries has to write every entry listed here, or the count after a refusal falls
// short. Being a static inside a function, the list is built on first use and does not depend on
// the order in which globals in other source files are initialised.
const std::vector<StoredKey>& accountEntries() {
    static const std::vector<StoredKey> entries = {keys::user, keys::savedUsername,
                                                   keys::savedPassword, keys::lastExpiredOrder};
    return entries;
}

} // namespace

class MyAccountPageTest : public QObject {
    Q_OBJECT

    FormScreenFixture fixture;

    MyAccountPage* openPage() { return fixture.openPage<MyAccountPage>(kAccount); }

    // Looks only at the topmost dialog, so the confirmation counts as absent while another dialog
    // covers it. The object name tells it from other dialogs of the same class. It is static so
    // that lambdas can call it without capturing the test object.
    static ConfirmDialog* confirmationDialog() {
        DialogHost* host = dialogHost();
        if (!host || host->openCount() == 0)
            return nullptr;
        auto* dialog = qobject_cast<ConfirmDialog*>(host->top().dialog());
        return dialog && dialog->objectName() == QLatin1String("accountDeletionDialog") ? dialog
                                                                                        : nullptr;
    }

    // Opens the confirmation from the page's delete button and types `text` into it.
    ConfirmDialog* openConfirmation(MyAccountPage* page, const QString& text) {
        // The page has no delete button while deletion is switched off, and that ends in null like
        // any other failed step, so callers must check the result.
        if (!page->deleteButton() || !userClick(page->deleteButton()))
            return nullptr;
        ConfirmDialog* dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = confirmationDialog()) != nullptr; }, 3000))
            return nullptr;
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("deletionConfirmationField"));
        // The page keeps the text typed into an earlier confirmation, and without clearing it the
        // new keys would be added to that text.
        field->clear();
        QTest::keyClicks(field, text);
        return dialog;
    }

    // Searches all message dialogs under the root instead of the top one, since a failure dialog
    // may lie above the busy one. The transparent card marks the busy dialog, and asking its
    // handle makes sure that it is still open, not merely still present as a widget.
    bool progressShown() const {
        DialogHost* host = dialogHost();
        const auto dialogs = fixture.root->findChildren<MessageDialog*>();
        return host && std::any_of(dialogs.begin(), dialogs.end(), [host](MessageDialog* dialog) {
                   return dialog->transparentCard() && host->handleOf(dialog).isOpen();
               });
    }

    // The page with the account's entries stored, once its deletion was confirmed.
    MyAccountPage* confirmDeletion() {
        writeAccountEntries();
        MyAccountPage* page = openPage();
        ConfirmDialog* dialog =
            page ? openConfirmation(page, translate(QStringLiteral("confirm_delete_account")))
                 : nullptr;
        // Returns as soon as the click is made, with the deletion started but not finished, so
        // callers have to wait for its outcome. A page that did not open, a missing dialog and a
        // failed click all give null.
        if (!dialog || !userClick(dialog->confirmButton()))
            return nullptr;
        return page;
    }

    // The user entry goes through the model's own saving, the other three straight into the secure
    // store; together they make up the four of accountEntries.
    void writeAccountEntries() {
        (void)awaitTask(userModelOf()->saveUser(signedInUser()));
        (void)awaitTask(secureWrite(QStringLiteral("alice"), keys::savedUsername));
        (void)awaitTask(secureWrite(QStringLiteral("secret1"), keys::savedPassword));
        (void)awaitTask(secureWrite(QStringLiteral("9001"), keys::lastExpiredOrder));
    }
    int storedEntries() {
        int count = 0;
        // There are two levels of optional here, one from awaitTask and one from secureRead.
        // value_or folds them into one, so a read without a result and an entry that does not
        // exist both count as 0.
        for (const StoredKey& key : accountEntries())
            count += awaitTask(secureRead(key)).value_or(std::nullopt).has_value() ? 1 : 0;
        return count;
    }

    // Changes two fields of the standard status answer and runs it through the parser, so the user
    // has the form that a real answer would give. The rest of the answer stays as it was.
    static User userNamed(const QString& name, const QString& type) {
        Json answer = statusAnswer();
        answer["user"]["name"] = toStd(name);
        answer["user"]["access"]["type"] = toStd(type);
        return parseUserAnswer(answer);
    }

private slots:
    void init() {
        QVERIFY(fixture.setUp());
        // Both routes are needed: the account screen itself, and the manage screen that its edit
        // button opens. cleanup removes them by name, so a route added here needs a matching line
        // there.
        registerRouteScreen(myAccountRoute());
        registerRouteScreen(accountManageRoute());
        fixture.account.service->answer(kStatusPath, FakeAnswer::json(statusAnswer()));
        appGlobals().remoteConfig["acc_deletion_status"] = toStd(kSwitchOn);
        userModelOf()->setUser(signedInUser());
    }
    void cleanup() {
        unregisterRouteScreen(kAccount);
        unregisterRouteScreen(QStringLiteral("accountManage"));
        // The flag is set by deletionClosesOntoHome. If that test stopped halfway, later tests
        // would otherwise start with an update marked as running.
        setUpdating(false);
        useBrand(QStringLiteral("tesk"));
        fixture.tearDown();
    }

    // The delete button is there only while the switch is on for this build.
    void deleteButtonFollowsTheSwitch_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("shown");
        // A null string means that the config entry is erased, which is not the same case as an
        // entry with an empty value.
        QTest::newRow("absent") << QString() << false;
        QTest::newRow("status off") << R"({"status":"off","windows":"all"})" << false;
        // The status is on, but the only version named is not this build's, so both conditions
        // have to hold before the button appears.
        QTest::newRow("other version") << R"({"status":"on","windows":"0.0.1"})" << false;
        QTest::newRow("on") << kSwitchOn << true;
    }
    void deleteButtonFollowsTheSwitch() {
        QFETCH(QString, value);
        QFETCH(bool, shown);
        if (value.isNull())
            appGlobals().remoteConfig.erase("acc_deletion_status");
        else
            appGlobals().remoteConfig["acc_deletion_status"] = toStd(value);
        MyAccountPage* page = openPage();
        QVERIFY(page);
        // Checks the decision, the accessor and the widget tree. The last would catch a button
        // that was built although the accessor returns null.
        QCOMPARE(page->deletionAllowed(), shown);
        QCOMPARE(page->deleteButton() != nullptr, shown);
        QCOMPARE(page->findChild<StyledButton*>(QStringLiteral("deleteAccountButton")) != nullptr,
                 shown);
    }

    // The word counts whatever its case and surrounding blanks; anything else says so and the
    // grey button does not close the dialog.
    void confirmationWord_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<bool>("errorShown");
        // Taken from the translations, so the rows follow whatever word the current language asks
        // the user to type.
        const QString word = translate(QStringLiteral("confirm_delete_account"));
        QTest::newRow("exact") << word << true << false;
        QTest::newRow("case and blanks")
            << QStringLiteral("  ") + word.toLower() + QStringLiteral(" ") << true << false;
        // Dropping just the last character gives a near miss, which shows that the start of the
        // word is not enough.
        QTest::newRow("other text") << word.left(word.size() - 1) << false << true;
        // An empty field does not match, but shows no error either: the message is for wrong text,
        // not for text still to come.
        QTest::newRow("empty") << QString() << false << false;
    }
    void confirmationWord() {
        QFETCH(QString, typed);
        QFETCH(bool, matches);
        QFETCH(bool, errorShown);
        MyAccountPage* page = openPage();
        QVERIFY(page);
        ConfirmDialog* dialog = openConfirmation(page, typed);
        QVERIFY(dialog);
        QCOMPARE(page->confirmationMatches(), matches);
        auto* error = dialog->findChild<QLabel*>(QStringLiteral("deletionConfirmationError"));
        QCOMPARE(error->isVisible(), errorShown);
        // The text is expected in every row, also where the label is hidden, so only its
        // visibility changes with the input.
        QCOMPARE(error->text(), translate(QStringLiteral("confirm_delete_account_error_msg")));
        QCOMPARE(dialog->confirmButton()->currentLook().foreground, matches ? failureRed() : kGrey);
        // The matching rows stop here, since a click would start a deletion; confirmDeletion and
        // its tests cover that path.
        if (matches)
            return;
        QVERIFY(userClick(dialog->confirmButton()));
        // A confirmation taken would close the dialog and send within this.
        QTest::qWait(50);
        // The same pointer shows that the dialog stayed open, and was not closed and opened again.
        QCOMPARE(confirmationDialog(), dialog);
        QVERIFY(!page->deleting());
        QCOMPARE(fixture.requestCount(kDeletePath), 0);
    }

    // Cancelling sends nothing and keeps the session; the text typed is there when the
    // confirmation opens again.
    void cancellingChangesNothing() {
        MyAccountPage* page = openPage();
        QVERIFY(page);
        const QString word = translate(QStringLiteral("confirm_delete_account"));
        // The right word is typed, so cancelling is the only thing that can prevent the deletion.
        ConfirmDialog* dialog = openConfirmation(page, word);
        QVERIFY(dialog);
        QVERIFY(userClick(dialog->cancelButton()));
        QVERIFY(QTest::qWaitFor([&] { return !confirmationDialog(); }, 3000));
        // A deletion would be sent within this.
        QTest::qWait(100);
        QCOMPARE(fixture.requestCount(kDeletePath), 0);
        QVERIFY(!page->deleting());
        QVERIFY(userModelOf()->isSignedIn());
        QCOMPARE(fixture.topAs<MyAccountPage>(), page);

        // Opened by hand and not through openConfirmation, which would clear the kept text that is
        // checked next.
        QVERIFY(userClick(page->deleteButton()));
        QVERIFY(QTest::qWaitFor([&] { return (dialog = confirmationDialog()) != nullptr; }, 3000));
        QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("deletionConfirmationField"))->text(),
                 word);
        // The button must be red at once: the match is judged from the kept text, without a new
        // keystroke.
        QCOMPARE(dialog->confirmButton()->currentLook().foreground, failureRed());
    }

    // The greeting names the user, a phone number by its national digits; the badge and label
    // follow the access type, any other type with the free badge.
    void greetingAndTier_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<bool>("fallbackIcon");
        QTest::newRow("vip") << "alice"
                             << "vip"
                             << "alice" << false;
        // Stored with its country prefix and shown without it: 8613800138000 becomes 13800138000.
        // The next row comes to the same digits from a form with a plus sign and blanks.
        QTest::newRow("regular phone") << "8613800138000"
                                       << "regular"
                                       << "13800138000" << false;
        QTest::newRow("unknown type") << "+86 138 0013 8000"
                                      << "gold"
                                      << "13800138000" << true;
    }
    void greetingAndTier() {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, shownName);
        QFETCH(bool, fallbackIcon);
        // Replaces the user set by init, and does so before the page opens, so the greeting is
        // built from this one.
        userModelOf()->setUser(userNamed(name, type));
        MyAccountPage* page = openPage();
        QVERIFY(page);
        QCOMPARE(page->displayName(), shownName);
        QCOMPARE(page->greetingLabel()->text(),
                 translate(QStringLiteral("user_greeting"), std::nullopt,
                           {{QStringLiteral("username"), shownName}}));
        // The comparison above would also pass if the translation had no place for the name, since
        // both sides would then lack it. This line rules that out.
        QVERIFY(page->greetingLabel()->text().contains(shownName));
        // The label's key is the access type plus "_user", so "vip" gives "vip_user". An unknown
        // type is treated the same way and gives "gold_user"; only its badge falls back.
        QCOMPARE(page->tierLabel()->text(), translate(type + QStringLiteral("_user")));
        auto* badge = qobject_cast<AsyncAssetImage*>(page->tierBadge());
        QVERIFY(badge);
        // The badge image loads asynchronously, and whether the fallback is shown is settled only
        // once loading has ended.
        QVERIFY(QTest::qWaitFor([&] { return badge->resolved(); }, 3000));
        QCOMPARE(badge->showsFallback(), fallbackIcon);
        if (fallbackIcon) {
            auto* icon = badge->findChild<MaterialIconView*>(QStringLiteral("tierBadgeIcon"));
            QCOMPARE(icon->codePoint(), icons::kBadgeFree);
        }
    }

    // The edit button opens the account-manage screen; the sign-in routes of a signed-in user
    // land on this screen.
    void routes() {
        MyAccountPage* page = openPage();
        QVERIFY(page);
        QVERIFY(userClick(page->editButton()));
        QVERIFY(QTest::qWaitFor([&] { return fixture.topAs<AccountManagePage>(); }, 3000));
        // Returns to the home screen before each route. Otherwise an account screen still open
        // from the step before would satisfy the wait, although the route had done nothing.
        fixture.router->go(QStringLiteral("/"));
        for (const QString& route :
             {QStringLiteral("login"), QStringLiteral("code"), QStringLiteral("register")}) {
            fixture.open(route, {});
            // The route name goes into the failure message, as the loop would not otherwise show
            // which of the three went wrong.
            QVERIFY2(QTest::qWaitFor([&] { return fixture.topAs<MyAccountPage>(); }, 3000),
                     qPrintable(route));
            fixture.router->go(QStringLiteral("/"));
        }
    }

    // A refused deletion tells it with the fixed texts and keeps the session and every stored
    // entry; "invalid token" signs out through the model without a step of the screen, which
    // then asks for an account. Either way the busy dialog closes and the screen is no longer
    // deleting.
    void deletionNotDone_data() {
        // The service refuses in both rows and only the reason differs; the reason alone decides
        // whether the session survives and which dialog follows.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("dialogName");
        QTest::newRow("refused") << "not allowed"
                                 << "formFailureDialog";
        QTest::newRow("invalid token") << "invalid token"
                                       << "accountRequiredDialog";
    }
    void deletionNotDone() {
        QFETCH(QString, reason);
        QFETCH(QString, dialogName);
        FakeAnswer answer = FakeAnswer::json(refusal(reason));
        // Leaves time to see the deleting state and the busy dialog together before the answer
        // ends them.
        answer.delayMs = 200;
        fixture.account.service->answer(kDeletePath, answer);
        MyAccountPage* page = confirmDeletion();
        QVERIFY(page);
        QVERIFY(QTest::qWaitFor([&] { return page->deleting() && progressShown(); }, 3000));
        // A second start while the first is pending must do nothing. The request count of one
        // below is the proof.
        page->runAccountDeletion();

        QVERIFY(QTest::qWaitFor(
            [&] { return fixture.dialogNamed(qPrintable(dialogName)) != nullptr; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return !page->deleting(); }, 3000));
        QCOMPARE(fixture.requestCount(kDeletePath), 1);
        // Polls instead of checking once, since the busy dialog need not be closed yet when the
        // other dialog appears.
        QTRY_VERIFY(!progressShown());
        QCOMPARE(dialogHost()->openCount(), 1);
        if (dialogName == QLatin1String("formFailureDialog")) {
            MessageDialog* failure = fixture.dialogNamed("formFailureDialog");
            QCOMPARE(failure->titleLabel()->text(),
                     translate(QStringLiteral("acc_deletion_error_title")));
            QCOMPARE(failure->lines(),
                     QStringList{translate(QStringLiteral("acc_deletion_error_msg"))});
            QVERIFY(userModelOf()->isSignedIn());
            // All four entries must still be there. The cast is needed because size() is unsigned
            // and QCOMPARE wants both sides of one type.
            QCOMPARE(storedEntries(), int(accountEntries().size()));
        } else {
            // The model signed the user out itself; the screen follows it.
            QVERIFY(!userModelOf()->isSignedIn());
        }
    }

    // A confirmed deletion: the success dialog, then the home screen, and the silent update
    // check that was waiting runs.
    void deletionClosesOntoHome() {
        // Kept as a shared pointer, so the test can still read the recorded calls after handing
        // the object to the registry.
        auto updates = std::make_shared<RecordingUpdateCheck>();
        registry().replaceSingleton<UpdateCheck>(updates);
        // Marks an update as pending before the deletion starts; the check has to wait until the
        // user is back on the home screen.
        setUpdating(true);
        fixture.account.service->answer(kDeletePath, FakeAnswer::json(okAnswer()));
        MyAccountPage* page = confirmDeletion();
        QVERIFY(page);

        MessageDialog* done = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (done = fixture.dialogNamed("accountDeletedDialog")) != nullptr; }, 5000));
        QCOMPARE(done->titleLabel()->text(),
                 translate(QStringLiteral("acc_deletion_success_title")));
        QCOMPARE(dialogHost()->openCount(), 1);
        QVERIFY(!userModelOf()->isSignedIn());
        QCOMPARE(storedEntries(), 0);
        // The success dialog is still open here, and the session and the entries are already gone.
        // The update check must not run until that dialog is dismissed.
        QVERIFY(updates->calls.empty());

        QVERIFY(userClick(done->dismissButton()));
        // A depth of one means that the home screen alone is left, so going back cannot reach the
        // deleted account's screen.
        QVERIFY(QTest::qWaitFor([&] { return fixture.router->depth() == 1; }, 3000));
        QCOMPARE(fixture.router->currentPath(), QStringLiteral("/"));
        QVERIFY(!fixture.topAs<MyAccountPage>());
        QVERIFY(QTest::qWaitFor([&] { return !updates->calls.empty(); }, 3000));
        // Exactly one call, with neither progress shown nor the config refreshed, which is what
        // makes the check silent.
        QCOMPARE(updates->calls, (std::vector<std::pair<bool, bool>>{{false, false}}));
        QVERIFY(!isUpdating());
        // The home screen would ask for an account within this.
        QTest::qWait(100);
        QVERIFY(!fixture.dialogNamed("accountRequiredDialog"));
    }

    void screenshots_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("confirmation");
        // Two brands, each with and without the confirmation open, give four rows.
        for (const QString& word : {QStringLiteral("velmora"), QStringLiteral("tesk")}) {
            QTest::newRow(qPrintable(word + QStringLiteral("-page"))) << word << false;
            QTest::newRow(qPrintable(word + QStringLiteral("-confirmation"))) << word << true;
        }
    }
    void screenshots() {
        QFETCH(QString, word);
        QFETCH(bool, confirmation);
        useBrand(word);
        MyAccountPage* page = openPage();
        QVERIFY(page);
        ConfirmDialog* dialog =
            confirmation ? openConfirmation(page, QStringLiteral("delete me")) : nullptr;
        // Catches a dialog that failed to open in a confirmation row, before a picture of the bare
        // page is saved under the wrong name.
        QCOMPARE(dialog != nullptr, confirmation);
        QTest::qWait(250);
        // The names put the view before the brand, for example "my-account-confirmation-tesk".
        QVERIFY(renderShots(
            fixture.root.get(),
            QStringLiteral("my-account-") +
                (confirmation ? QStringLiteral("confirmation-") : QStringLiteral("page-")) + word));
        // The question waits for its answer: give it one before the next test.
        if (dialog) {
            QVERIFY(userClick(dialog->cancelButton()));
            QVERIFY(QTest::qWaitFor([] { return !confirmationDialog(); }, 3000));
        }
    }
};

// As Q_OBJECT is used in a .cpp file, the matching .moc file has to be included after the class,
// or linking fails.
TESK_TEST(MyAccountPageTest)
#include "tst_my_account_page.moc"
