/*
 * These tests build the two upsell dialogs, open them over a bare root view and check their texts,
 * their look and the answer each control gives. A dialog goes through openDialog, whose handle
 * yields the result once a press closes it. The texts come from the installed locale model, which
 * is shared state: init puts in a fresh one before each test and cleanup removes it and restores
 * the brand. Two of the tests change that model while they run, one by adding remote texts and one
 * by switching the language.
 */
#include "account/screens/plan_expired_dialog.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "ui/button_style.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/dialogs/share_and_earn_dialog.h"
#include "ui/icons.h"
#include "ui/retranslation.h"

#include "support/await_task.h"
#include "support/press.h"
#include "support/render_shots.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace tesk;
using tesk::test::userClick;

namespace {

// Remote texts that carry the guest wording of the plan-expired dialog.
class GuestTexts : public RemoteTranslationSource {
public:
    // The task finishes without suspending and ignores the language it is asked for, so the same
    // three guest texts serve any language.
    QCoro::Task<TextMap> fetch(QString) override {
        co_return TextMap{
            {QStringLiteral("guest_plan_expired_title"), QStringLiteral("Trial over")},
            {QStringLiteral("guest_plan_expired_msg"), QStringLiteral("Trial msg")},
            {QStringLiteral("guest_plan_expired_button"), QStringLiteral("Trial plans")}};
    }
};

// The lookup goes by object name and type, and gives null when the dialog has no such button.
StyledButton* shareButtonOf(QWidget* dialog) {
    return dialog->findChild<StyledButton*>(QStringLiteral("shareAndEarnButton"));
}

} // namespace

// The upsell dialogs: the store, "share_and_earn" and close, over a bare root view.
class ShareAndEarnDialogTest : public QObject {
    Q_OBJECT

private slots:
    // The expected texts are English, so each test starts from its own model set to en; remote
    // texts fetched by one test cannot reach the next.
    void init() {
        installLocaleModel(
            std::make_unique<LocaleModel>(QStringLiteral("en"), QStringLiteral("en_US")));
    }
    void cleanup() {
        installLocaleModel(nullptr);
        tesk::test::useBrand(QStringLiteral("velmora"));
    }

    void answers_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QVariant>("answer");
        // An invalid QVariant stands for closing without an answer, which the test tells apart
        // from the values true and "share".
        QTest::newRow("store") << "main" << QVariant(true);
        QTest::newRow("share") << "share" << QVariant(QStringLiteral("share"));
        QTest::newRow("close") << "close" << QVariant();
    }

    // Each control closes the dialog with its answer; the main label is the first known key,
    // or the key itself.
    void answers() {
        QFETCH(QString, control);
        QFETCH(QVariant, answer);
        tesk::test::UiRoot ui;
        const QColor amber = QColor::fromRgba(0xFFFBC02D);
        auto* dialog = buildShareAndEarnDialog(
            new MaterialIconView(icons::kInfo, 60, amber), amber,
            [] { return QStringLiteral("T"); }, [] { return QStringLiteral("M"); },
            {QStringLiteral("no_such_key")});
        const DialogHandle handle = openDialog(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("T"));
        QCOMPARE(dialog->fields().titleColor, std::optional<QColor>(amber));
        QCOMPARE(dialog->lines(), QStringList{QStringLiteral("M")});
        QCOMPARE(dialog->dismissButton()->text(), QStringLiteral("no_such_key"));
        StyledButton* share = shareButtonOf(dialog);
        QVERIFY(share);
        QCOMPARE(share->text(), translate(QStringLiteral("share_and_earn")));
        QVERIFY(share->buttonStyle().fullWidth);
        QCOMPARE(share->buttonStyle().fontPixelSize, 20);
        QVERIFY(share->buttonStyle().boldLabel);
        QVERIFY(dialog->closeIconShown());

        // The cast gives the branches of the conditional one common pointer type, QWidget*.
        QWidget* target = control == QLatin1String("main")    ? dialog->dismissButton()
                          : control == QLatin1String("share") ? static_cast<QWidget*>(share)
                                                              : dialog->closeIcon();
        // The press waits until the dialog has finished entering, so that it meets the controls in
        // their final place.
        QTRY_VERIFY(tesk::test::dialogEntered(dialog));
        QVERIFY(userClick(target));
        // There are two layers of optional here: the outer one is empty when no answer arrived in
        // time, the inner one when the dialog closed without a value.
        const std::optional<DialogResult> result =
            tesk::test::awaitTask(tesk::test::answerOf(handle.result()), 2000);
        QVERIFY(result);
        if (answer.isValid())
            QCOMPARE(result->value_or(QVariant()), answer);
        else
            QVERIFY(!result->has_value());
    }

    // A guest sees the guest texts only where the language has them; a signed-in user never.
    void planExpiredTexts() {
        tesk::test::UiRoot ui;
        // The dialog is built but not opened, and is deleted as soon as its texts are read, so
        // each call shows what the model holds at that moment.
        auto textsOf = [](bool signedIn) {
            std::unique_ptr<MessageDialog> dialog(buildPlanExpiredDialog(signedIn));
            return QStringList{dialog->titleLabel()->text(), dialog->lines().value(0),
                               dialog->dismissButton()->text()};
        };
        const QStringList plain{translate(QStringLiteral("plan_expired_title")),
                                translate(QStringLiteral("plan_expired_msg")),
                                translate(QStringLiteral("plan_expired_button"))};
        // An unknown key translates to itself, so without this check the comparisons below could
        // pass on bare keys.
        QVERIFY(!plain.contains(QStringLiteral("plan_expired_title")));
        QCOMPARE(textsOf(false), plain);
        QCOMPARE(textsOf(true), plain);

        LocaleModel* locale = localeModelOf();
        locale->setRemoteTranslationSource(std::make_shared<GuestTexts>());
        QVERIFY(tesk::test::awaitTask(locale->fetchTranslations()));
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(textsOf(false),
                 (QStringList{QStringLiteral("Trial over"), QStringLiteral("Trial msg"),
                              QStringLiteral("Trial plans")}));
        QCOMPARE(textsOf(true), plain);
    }

    // An open dialog follows a change of language.
    void followsTheLanguage() {
        tesk::test::UiRoot ui;
        auto* dialog = buildPlanExpiredDialog(true);
        openDialog(dialog);
        followLanguage(localeModelOf());
        localeModelOf()->setLanguage(QStringLiteral("zh_hans"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The expected text names its language outright, so it does not depend on whether
                // the model has switched yet.
                return dialog->titleLabel()->text() ==
                       translate(QStringLiteral("plan_expired_title"), std::nullopt, {}, nullptr,
                                 QStringLiteral("zh_hans"));
            },
            2000));
        QCOMPARE(shareButtonOf(dialog)->text(),
                 translate(QStringLiteral("share_and_earn"), std::nullopt, {}, nullptr,
                           QStringLiteral("zh_hans")));
        localeModelOf()->setLanguage(QStringLiteral("en"));
        // The following ends here, while the model still exists; cleanup then removes that model.
        followLanguage(nullptr);
    }

    void renderPlanExpired_data() {
        QTest::addColumn<QString>("brand");
        QTest::newRow("velmora") << "velmora";
        QTest::newRow("tesk") << "tesk";
    }

    void renderPlanExpired() {
        QFETCH(QString, brand);
        // The brand is set before the root and the dialog are built, so both are made under it.
        tesk::test::useBrand(brand);
        tesk::test::UiRoot ui;
        openDialog(buildPlanExpiredDialog(true));
        QTRY_VERIFY(tesk::test::topDialogEntered());
        QVERIFY(tesk::test::renderShots(ui.root.get(), QStringLiteral("plan-expired-") + brand));
    }
};

TESK_TEST(ShareAndEarnDialogTest)
#include "tst_share_and_earn_dialog.moc"
