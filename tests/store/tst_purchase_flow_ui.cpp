/*
 * Drives ScreenPurchaseFlowUi through its failure dialog, busy dialog, route moves and on-screen
 * check, then looks at the dialog host or a recording navigator for the result. Most cases build a
 * UiRoot before the ui, and one leaves it out to see what happens with no screen. The locale
 * model, brand and navigator are set for the whole process, so init and cleanup, or the case
 * itself, must put them back.
 */
#include "app/store_wiring.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/service_registry.h"
#include "store/purchase_subscription.h"
#include "store/screens/purchase_flow_ui.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"

#include "support/fake_purchase_service.h"
#include "support/process_state.h"
#include "support/recording_navigator.h"
#include "support/render_shots.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QLabel>
#include <QTest>

#include <memory>

using namespace tesk;
using namespace tesk::test;

namespace {

// Returns a callable rather than finished texts, so translate() runs again on each call and an
// open dialog can pick up a new language. The "Receipt expired -- " prefix is a fixed literal,
// which gives the test something to match without repeating the translated message.
PurchaseFlowUi::FailureTextSource receiptTexts() {
    return [] {
        return PurchaseFlowUi::FailureTexts{
            translate(QStringLiteral("checkout_failed")),
            QStringLiteral("Receipt expired -- ") +
                translate(QStringLiteral("receipt_verification_error_non_retryable_msg"),
                          std::nullopt, {{QStringLiteral("store"), QStringLiteral("App Store")}})};
    };
}

} // namespace

// The purchase flow's dialogs and moves on the root view.
class PurchaseFlowUiTest : public QObject {
    Q_OBJECT

private slots:
    // The model goes in after the reset, so each case starts in English whatever the one before it
    // chose.
    void init() {
        resetProcessState();
        installLocaleModel(
            std::make_unique<LocaleModel>(QStringLiteral("en"), QStringLiteral("en_US")));
    }
    // A failed QVERIFY leaves only the test function, and this still runs. That is why the brand,
    // which the render rows change, is restored here.
    void cleanup() {
        installLocaleModel(nullptr);
        useBrand(QStringLiteral("velmora"));
        resetProcessState();
    }

    // The failure dialog: its title over the message with the brand's failure picture, both
    // texts read again when the language changes.
    void failureDialogFollowsTheLanguage() {
        UiRoot root;
        ScreenPurchaseFlowUi ui;
        ui.showFailure(receiptTexts());
        MessageDialog* dialog = topDialogNamed("purchaseFailureDialog");
        QVERIFY(dialog);
        QVERIFY(dialog->fields().picture);
        QCOMPARE(dialog->titleLabel()->text(), translate(QStringLiteral("checkout_failed")));
        QVERIFY(dialog->lines().front().startsWith(QStringLiteral("Receipt expired -- ")));

        // Following has to start before setLanguage, or the open dialog would not hear of the
        // change.
        followLanguage(localeModelOf());
        localeModelOf()->setLanguage(QStringLiteral("zh_hans"));
        // Naming zh_hans outright gives the expected text without relying on the current language.
        const QString chinese = translate(QStringLiteral("checkout_failed"), std::nullopt, {},
                                          nullptr, QStringLiteral("zh_hans"));
        QVERIFY(QTest::qWaitFor([&] { return dialog->titleLabel()->text() == chinese; }, 2000));
        localeModelOf()->setLanguage(QStringLiteral("en"));
        followLanguage(nullptr);
    }

    // One busy dialog however often it is asked for, closed by closeBusy.
    void busyDialogOpensOnce() {
        UiRoot root;
        ScreenPurchaseFlowUi ui;
        ui.showBusy();
        ui.showBusy();
        // Both calls have returned by now, so a second dialog would show up as a count of 2.
        QCOMPARE(root.host->openCount(), 1);
        ui.closeBusy();
        QVERIFY(QTest::qWaitFor([&] { return root.host->openCount() == 0; }, 2000));
        // Closing with nothing open must do no harm.
        ui.closeBusy();
    }

    // Without a screen nothing is shown.
    void nothingWithoutAScreen() {
        ScreenPurchaseFlowUi ui;
        ui.showBusy();
        ui.showFailure(receiptTexts());
        QCOMPARE(dialogHost(), nullptr);
    }

    // Route name and parameters must reach the navigator as given.
    void movesByRouteName() {
        UiRoot root;
        RecordingNavigator navigator;
        setNavigator(&navigator);
        ScreenPurchaseFlowUi ui;
        ui.openRoute(QStringLiteral("paymentStatus"),
                     QVariantMap{{QStringLiteral("status"), QStringLiteral("success")}});
        // Cleared before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the process pointing at a navigator on a dead stack frame.
        setNavigator(nullptr);
        QCOMPARE(navigator.opened(), QStringList{"paymentStatus"});
        QCOMPARE(navigator.moves.front().second,
                 std::optional(QVariantMap{{QStringLiteral("status"), QStringLiteral("success")}}));
    }

    void knowsWhatIsOnScreen() {
        UiRoot root;
        ScreenPurchaseFlowUi ui;
        // Parented to the root widget, which also deletes it, while `away` has no parent and so
        // belongs to no screen.
        auto* shown = new QWidget(root.root.get());
        QWidget away;
        QVERIFY(ui.isShown(shown));
        QVERIFY(!ui.isShown(&away));
        QVERIFY(!ui.isShown(nullptr));
    }

    // The root wires these dialogs; the purchase stream is followed only in a store edition,
    // which this build is not.
    void wiredByTheRoot() {
        registry().replaceSingleton<PurchaseService>(std::make_shared<FakePurchaseService>());
        wireStore();
        // The registry hands out the PurchaseFlowUi interface, so the cast proves which class was
        // wired. It is null, and fails, for any other class.
        QVERIFY(std::dynamic_pointer_cast<ScreenPurchaseFlowUi>(registry().get<PurchaseFlowUi>()));
        QVERIFY(!registry().isRegistered<PurchaseSubscription>());
    }

    void renderFailureDialog_data() {
        QTest::addColumn<QString>("brand");
        QTest::newRow("velmora") << "velmora";
        QTest::newRow("tesk") << "tesk";
    }
    void renderFailureDialog() {
        QFETCH(QString, brand);
        // The brand is chosen before the root and dialog are built, so both are made under it.
        useBrand(brand);
        UiRoot root;
        ScreenPurchaseFlowUi ui;
        ui.showFailure(receiptTexts());
        // Waits for the dialog to finish entering, so the picture does not catch it halfway.
        QTRY_VERIFY(topDialogEntered());
        QVERIFY(renderShots(root.root.get(), QStringLiteral("purchase-failure-") + brand));
    }
};

TESK_TEST(PurchaseFlowUiTest)

#include "tst_purchase_flow_ui.moc"
