/*
 * Drives in-app purchases from three sides: store updates given straight to onPurchaseUpdates(),
 * presses on a plan, and the subscription that carries the store's stream to the handler. Fakes
 * stand in for the payment service, the store and the screens, and the tests read what those
 * recorded. Progress lives in two places that outlast a single call: purchaseFlowState(), with its
 * count of purchases awaiting completion and its busy dialog flag, and the stored map of pending
 * transactions with their attempts. An AnswerGate holds back a service answer, so a test can act
 * while a request is still on its way.
 */
#include "core/app_globals.h"
#include "core/crypto.h"
#include "core/localisation.h"
#include "store/payment_records.h"
#include "store/purchase_flow.h"
#include "store/purchase_subscription.h"

#include "purchase_fixture.h"

#include "support/test_main.h"

#include <QTest>

#include <memory>

using namespace tesk;
using namespace tesk::test;

namespace {

using Status = PurchaseUpdate::Status;

// Fills the `store` placeholder of a text with "App Store", so the expected texts match what the
// flow shows for this store.
QString storeText(const char* key) {
    return translate(QLatin1String(key), std::nullopt, {{QStringLiteral("store"), "App Store"}});
}

// The record kept for one pending transaction. Its map key is the product id followed directly by
// the transaction id: "month.1" and "tx1" give "month.1tx1".
Json entry(qint64 attempt) {
    return Json{{"attempt", attempt}, {"transactionDate", 1'699'999'000'000}};
}

// The service takes every receipt, answering once `gate` opens.
void acceptReceiptsBehind(FakeService& service, std::shared_ptr<AnswerGate> gate) {
    // The handler holds its own reference to the gate, so the gate lives as long as the service
    // may still call the handler. The request is recorded before the gate opens; only the answer
    // is held back.
    const FakeHandler accepting = acceptingHandler();
    answerStore(service, kInAppPaymentPaths, [gate, accepting](const RecordedRequest& request) {
        FakeAnswer answer = accepting(request);
        answer.gate = gate;
        return answer;
    });
}

} // namespace

// Hands updates to the flow without a subscription in between, so each test decides exactly which
// updates arrive and when.
class PurchaseFlowTest : public QObject {
    Q_OBJECT

    PurchaseFixture fixture;

    // Waits for the handler and then lets the fixture settle, so that the checks after it see the
    // finished state. A failed QVERIFY here returns from this helper only; the failure is recorded
    // and the calling test goes on.
    void handle(const QList<PurchaseUpdate>& updates) {
        QVERIFY(awaitTask(onPurchaseUpdates(updates)));
        fixture.settle();
    }

    // Puts records where the flow reads them, as if earlier deliveries had left them there. It has
    // to run before the update is handled. A write that gives no result counts as failed.
    void storePending(const Json& map) {
        QVERIFY(awaitTask(secureWrite(toJsonText(map), keys::pendingTransactions)).value_or(false));
    }

    QList<RecordedRequest> receipts() const {
        return fixture.service->requestsTo(QString::fromLatin1(kInAppPaymentPaths.current));
    }

    // Waits for the status refresh a verified purchase starts.
    bool statusRefreshed() {
        // The refresh runs apart from the handler, so it is polled for. The exact comparison needs
        // Clock::now() to return the same instant at the refresh and at the poll.
        return QTest::qWaitFor(
            [&] { return fixture.users->lastStatusRefresh() == std::optional(Clock::now()); });
    }

private slots:
    // A skip in initTestCase() skips every test of the class, since these flows need the store
    // edition.
    void initTestCase() {
        if (!PurchaseFixture::enterStoreEdition())
            QSKIP(PurchaseFixture::kNoStoreEdition);
    }
    // Loads the plans as well, which is why a plan request comes first in the list of requests the
    // service saw.
    void init() { QVERIFY(fixture.setUpWithPlans()); }
    void cleanup() { fixture.tearDown(); }

    // A purchase the store no longer asks to complete is not sent again.
    void purchasedWithoutPendingCompletionSendsNothing() {
        // The last argument says whether the store still waits for completion. With false, nothing
        // is counted, stored or sent, even though the status is Purchased.
        handle({purchaseUpdate("month.1", "tx1", Status::Purchased, false)});
        QVERIFY(receipts().isEmpty());
        QVERIFY(fixture.purchases->completed.isEmpty());
        QCOMPARE(fixture.pendingStored(), std::nullopt);
        QCOMPARE(purchaseFlowState().pendingCompletionCount, 0);
    }

    // Purchased and restored purchases that await completion have their receipt verified; once
    // the service takes it the purchase is completed and forgotten, the user refreshed and the
    // payment status shown.
    void verifiedPurchaseCompletes_data() {
        QTest::addColumn<Status>("status");
        QTest::newRow("purchased") << Status::Purchased;
        QTest::newRow("restored") << Status::Restored;
    }
    void verifiedPurchaseCompletes() {
        QFETCH(Status, status);
        answerStore(*fixture.service, kInAppPaymentPaths, acceptingHandler());
        handle({purchaseUpdate("month.1", "tx1", status, true, "1699999990000")});

        QCOMPARE(receipts().size(), 1);
        const Json params = receipts().front().params();
        // The receipt carries both ids: `pid` is the store's product, "month.1", and `mappedPid`
        // the plan it belongs to, "12". Name and amount are those of the store's product, not of
        // the plan.
        const Plan plan = fixture.store->regularPlans().front();
        QVERIFY(plan.storeProduct);
        QCOMPARE(jsonString(params, "method"), "appstore");
        QCOMPARE(jsonString(params, "token"), "session-token-1");
        QCOMPARE(jsonString(params, "verificationData"), "receipt-month.1");
        QCOMPARE(jsonString(params, "bid"), "com.lumatesk.appstore");
        QCOMPARE(jsonString(params, "pid"), "month.1");
        QCOMPARE(jsonString(params, "mappedPid"), "12");
        QCOMPARE(jsonString(params, "name"), plan.storeProduct->name);
        QCOMPARE(jsonString(params, "amount"), plan.storeProduct->priceMapJson);

        // Completion, the emptied storage and the zero count belong together: a record left behind
        // would count as one more attempt at the next delivery.
        QCOMPARE(fixture.purchases->completedKeys(), QStringList{"month.1tx1"});
        QCOMPARE(fixture.pendingStored(), std::nullopt);
        QCOMPARE(purchaseFlowState().pendingCompletionCount, 0);
        QVERIFY(statusRefreshed());
        QCOMPARE(fixture.ui->routes.size(), 1);
        QCOMPARE(fixture.ui->routes.front().first, "paymentStatus");
        // The route carries the outcome as a value under kOutcomeKey; it is unpacked here to check
        // that the screen is told of a success.
        const std::optional<PaymentOutcome> shown =
            outcomeOf(fixture.ui->routes.front().second.value(kOutcomeKey));
        QVERIFY(shown);
        QCOMPARE(shown->status, QStringLiteral("success"));
        QVERIFY(fixture.ui->failures.isEmpty());
    }

    // However many pending purchases a batch holds, one busy dialog shows; an errored or
    // canceled purchase closes it and is completed and forgotten at once, and only the error
    // says so.
    void pendingThenEndedWithoutReceipt_data() {
        QTest::addColumn<Status>("status");
        QTest::addColumn<QStringList>("failures");
        // A failure is written as title and message joined by a bar, so one string list can check
        // both texts and how many were shown.
        QTest::newRow("error") << Status::Error
                               << QStringList{translate("iap_store_purchase_error") + u'|' +
                                              "Card declined"};
        QTest::newRow("canceled") << Status::Canceled << QStringList{};
    }
    void pendingThenEndedWithoutReceipt() {
        QFETCH(Status, status);
        QFETCH(QStringList, failures);
        // Three pending updates, two of them for the same product, open the busy dialog once.
        handle({purchaseUpdate("month.1", "tx1", Status::Pending, false),
                purchaseUpdate("vip.year", "tx2", Status::Pending, false),
                purchaseUpdate("month.1", "tx3", Status::Pending, false)});
        QCOMPARE(fixture.ui->busyShown, 1);
        QVERIFY(purchaseFlowState().purchaseProgressShown);

        // Only tx1 ends here. The dialog closes although tx2 and tx3 have had no further update,
        // so it does not wait for every pending purchase.
        PurchaseUpdate ended = purchaseUpdate("month.1", "tx1", status);
        // The message is set for the canceled row too, which shows that the status decides whether
        // a failure appears, not the presence of a text.
        ended.errorMessage = QStringLiteral("Card declined");
        handle({ended});
        QVERIFY(!fixture.ui->busyOpen());
        QVERIFY(!purchaseFlowState().purchaseProgressShown);
        QCOMPARE(fixture.purchases->completedKeys(), QStringList{"month.1tx1"});
        QCOMPARE(fixture.pendingStored(), std::nullopt);
        QVERIFY(receipts().isEmpty());
        QStringList shown;
        for (const auto& texts : fixture.ui->failures)
            shown << texts.title + u'|' + texts.message;
        QCOMPARE(shown, failures);
    }

    // A refused receipt: retryable ones stay for the store to deliver again until the third
    // attempt; refused for good, or too often, the purchase is completed and forgotten.
    void refusedReceipts_data() {
        // `earlier` is the number of attempts already stored; the delivery in the test adds one.
        // With 1 stored this is the second attempt and the purchase stays; with 2 stored it is the
        // third and the purchase is completed.
        QTest::addColumn<qint64>("earlier");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("completed");
        QTest::newRow("retryable, 2 attempts")
            << qint64(1) << "receipt_verification_error_retryable"
            << storeText("receipt_verification_error_retryable_title")
            << storeText("receipt_verification_error_retryable_msg") << false;
        // The service still calls the receipt retryable, but at the third attempt the user reads
        // the non-retryable texts, because the purchase is being given up.
        QTest::newRow("retryable, 3 attempts")
            << qint64(2) << "receipt_verification_error_retryable"
            << storeText("receipt_verification_error_non_retryable_title")
            << storeText("receipt_verification_error_non_retryable_msg") << true;
        // This reason ends the purchase at the first attempt, without looking at the count.
        QTest::newRow("non-retryable, 1 attempt")
            << qint64(0) << "receipt_verification_error_non_retryable"
            << storeText("receipt_verification_error_non_retryable_title")
            << storeText("receipt_verification_error_non_retryable_msg") << true;
        QTest::newRow("other, 2 attempts")
            << qint64(1) << "Receipt expired" << translate("checkout_failed") << "Receipt expired"
            << false;
        // For a reason the flow has no texts for, the service's own words are shown. When the
        // attempts run out, the notice that the purchase is given up is added after them.
        QTest::newRow("other, 3 attempts")
            << qint64(2) << "Receipt expired" << translate("checkout_failed")
            << "Receipt expired -- " + storeText("receipt_verification_error_non_retryable_msg")
            << true;
    }
    void refusedReceipts() {
        QFETCH(qint64, earlier);
        QFETCH(QString, message);
        QFETCH(QString, title);
        QFETCH(QString, shown);
        QFETCH(bool, completed);
        // With no earlier attempt nothing is stored, so the flow has to cope with an empty storage
        // as well.
        if (earlier > 0)
            storePending({{"month.1tx1", entry(earlier)}});
        answerStore(*fixture.service, kInAppPaymentPaths, [message](const RecordedRequest&) {
            return FakeAnswer::json(Json{{"message", toStd(message)}}, 400);
        });
        handle({purchaseUpdate("month.1", "tx1", Status::Purchased)});

        QCOMPARE(receipts().size(), 1);
        QCOMPARE(fixture.ui->failures.size(), 1);
        QCOMPARE(fixture.ui->failures.front().title, title);
        QCOMPARE(fixture.ui->failures.front().message, shown);
        QCOMPARE(fixture.purchases->completed.size(), completed ? 1 : 0);
        // A purchase that stays keeps the count at 1, and a count above zero blocks new purchases
        // in the store section.
        QCOMPARE(purchaseFlowState().pendingCompletionCount, completed ? 0 : 1);
        // For a purchase that stays, the stored attempt goes up by one, from 1 to 2, and the
        // transaction date remains the one stored before.
        if (completed)
            QCOMPARE(fixture.pendingStored(), std::nullopt);
        else
            QCOMPARE(fixture.pendingStored(),
                     std::optional<Json>(Json{{"month.1tx1", entry(earlier + 1)}}));
        QVERIFY(fixture.ui->routes.isEmpty());
    }

    // A receipt that cannot be sent (no screen is up) leaves its purchase for the next delivery
    // and no busy dialog behind.
    void unsentReceiptClosesTheBusyDialog() {
        handle({purchaseUpdate("month.1", "tx1", Status::Pending, false)});
        QVERIFY(fixture.ui->busyOpen());
        // The screen goes away only after the dialog has opened, so the closing of a dialog that
        // is really open is what gets checked.
        pretendScreenUp(false);
        handle({purchaseUpdate("month.1", "tx1", Status::Purchased)});
        QVERIFY(receipts().isEmpty());
        QVERIFY(!fixture.ui->busyOpen());
        QVERIFY(fixture.purchases->completed.isEmpty());
        // The attempt is counted although no receipt left: a first record with attempt 1, dated
        // with the fixture's time.
        const Json counted = {{"attempt", 1},
                              {"transactionDate", PurchaseFixture::now().toMSecsSinceEpoch()}};
        QCOMPARE(fixture.pendingStored(), std::optional<Json>(Json{{"month.1tx1", counted}}));
    }

    // A receipt that arrives while a web payment runs is sent once that payment has ended, in
    // place of being dropped.
    void receiptWaitsForPaymentUnderWay() {
        auto gate = std::make_shared<AnswerGate>();
        fixture.service->handle(QString::fromLatin1(kPaymentPaths.current),
                                [gate](const RecordedRequest&) {
                                    FakeAnswer answer = FakeAnswer::json(Json{{"status", "ok"}});
                                    answer.gate = gate;
                                    return answer;
                                });
        answerStore(*fixture.service, kInAppPaymentPaths, acceptingHandler());
        auto webAnswers = std::make_shared<int>(0);
        // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
        // into the coroutine's frame, while captures would live in the lambda object, which may be
        // gone when the coroutine resumes.
        auto payWeb = [](StoreModel* store, std::shared_ptr<int> answers) -> QCoro::Task<> {
            const Json params{{"pid", "12"}};
            if (co_await store->pay(nullptr, QStringLiteral("alipay"), params))
                ++*answers;
        };
        // Runs up to the request, so the store is already paying when the purchase update comes in
        // below.
        QCoro::Task<> web = payWeb(fixture.store.get(), webAnswers);
        QVERIFY(fixture.store->paying());
        QCoro::Task<> purchases =
            onPurchaseUpdates({purchaseUpdate("month.1", "tx1", Status::Purchased)});
        // The gate opens only after the web payment has reached the service, so that the purchase
        // really arrives while that payment is under way.
        QVERIFY(
            QTest::qWaitFor([&] { return !fixture.service->requestsTo("/api/v3/pay").isEmpty(); }));
        gate->open();
        QVERIFY(awaitTask(std::move(web)));
        QVERIFY(awaitTask(std::move(purchases)));
        fixture.settle();

        // The web payment still reports its own success to its caller; the waiting receipt has not
        // replaced or cancelled it.
        QCOMPARE(*webAnswers, 1);
        // The plan request comes from the setup. The receipt follows the web payment, and each is
        // sent once.
        QCOMPARE(fixture.storeTargets(),
                 (QStringList{"/api/v3/plan/get", "/api/v3/pay", "/api/v3/pay/iap"}));
        QCOMPARE(fixture.purchases->completedKeys(), QStringList{"month.1tx1"});
        QVERIFY(statusRefreshed());
    }

    // The store may deliver a purchase again while its receipt is still on the way: it is sent
    // and completed once.
    void purchaseDeliveredTwiceIsSentOnce() {
        auto gate = std::make_shared<AnswerGate>();
        acceptReceiptsBehind(*fixture.service, gate);
        const PurchaseUpdate update = purchaseUpdate("month.1", "tx1", Status::Purchased);
        QCoro::Task<> first = onPurchaseUpdates({update});
        // The second delivery must come after the first receipt has gone out and before its
        // answer, and the closed gate keeps that span open.
        QVERIFY(QTest::qWaitFor([&] { return receipts().size() == 1; }));
        QCoro::Task<> second = onPurchaseUpdates({update});
        // Gives the second delivery time to send a receipt of its own, if it were going to, before
        // the gate opens.
        QTest::qWait(100);
        gate->open();
        QVERIFY(awaitTask(std::move(first)));
        QVERIFY(awaitTask(std::move(second)));
        fixture.settle();

        QCOMPARE(receipts().size(), 1);
        QCOMPARE(fixture.purchases->completedKeys(), QStringList{"month.1tx1"});
        QCOMPARE(purchaseFlowState().pendingCompletionCount, 0);
        QCOMPARE(fixture.ui->routes.size(), 1);
    }
};

// Presses on the plans of the in-app store section.
class StorePurchaseTest : public QObject {
    Q_OBJECT

    PurchaseFixture fixture;
    // The state points to this object without owning it.
    std::unique_ptr<QObject> view;
    std::shared_ptr<InAppStoreState> state;
    QList<std::optional<QString>> selected;

    // Searches the regular plans and then the VIP plans, and returns a copy that a test can change
    // freely. An id that is not found gives a default Plan rather than a failure.
    Plan planWithProduct(const QString& pid) const {
        QList<Plan> plans = fixture.store->regularPlans() + fixture.store->vipPlans();
        for (const Plan& plan : plans) {
            if (plan.pid == pid)
                return plan;
        }
        return Plan();
    }

private slots:
    void initTestCase() {
        if (!PurchaseFixture::enterStoreEdition())
            QSKIP(PurchaseFixture::kNoStoreEdition);
    }
    void init() {
        QVERIFY(fixture.setUpWithPlans());
        view = std::make_unique<QObject>();
        state = std::make_shared<InAppStoreState>();
        state->view = view.get();
        // Both preselections are filled in beforehand, so a test can tell that a press has cleared
        // them.
        state->preselectedPlanId = QStringLiteral("12");
        state->preselectedProductId = QStringLiteral("month.1");
        selected.clear();
        state->onPlanSelected = [this](const std::optional<Plan>& plan) {
            selected << (plan ? plan->pid : std::optional<QString>(QStringLiteral("<none>")));
        };
    }
    // The state goes first because it holds a plain pointer to the view; the fixture both may lead
    // to goes last.
    void cleanup() {
        state.reset();
        view.reset();
        fixture.tearDown();
    }

    // The store's product goes to the store: a subscription as a non-consumable, any other as a
    // consumable the store consumes, for the signed-in account's name; the selection is cleared
    // and the busy dialog waits for the store's answer on the stream.
    void buysTheStoreProduct_data() {
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QString>("product");
        QTest::addColumn<bool>("consumable");
        // Plan 12 sells a product that is used up and can be bought again; plan 21 is a
        // subscription, which the store must not consume.
        QTest::newRow("consumable") << "12"
                                    << "month.1" << true;
        QTest::newRow("subscription") << "21"
                                      << "vip.year" << false;
    }
    void buysTheStoreProduct() {
        QFETCH(QString, pid);
        QFETCH(QString, product);
        QFETCH(bool, consumable);
        buyInStore(state, planWithProduct(pid));
        // The press is not awaited, so its end is polled for. Both conditions are needed: `busy`
        // may still be false before the work starts, and a recorded buy may come before `busy`
        // drops.
        QVERIFY(
            QTest::qWaitFor([&] { return !state->busy && !fixture.purchases->buys.isEmpty(); }));

        QCOMPARE(fixture.purchases->buys.size(), 1);
        const FakePurchaseService::Buy buy = fixture.purchases->buys.front();
        QCOMPARE(buy.productId, product);
        QCOMPARE(buy.consumable, consumable);
        QCOMPARE(buy.autoConsume, consumable);
        QCOMPARE(buy.applicationUserName, crypto::md5Hex("42|tesk"));
        // Exactly one call, without a plan: the selection is cleared once and the bought plan is
        // not selected in its place.
        QCOMPARE(selected, (QList<std::optional<QString>>{QStringLiteral("<none>")}));
        QCOMPARE(state->preselectedPlanId, std::nullopt);
        QCOMPARE(state->preselectedProductId, std::nullopt);
        QCOMPARE(fixture.ui->busyShown, 1);
        // The press itself is over and `busy` is false, but the progress flag stays set, because
        // no update has come from the stream to end the purchase.
        QVERIFY(purchaseFlowState().purchaseProgressShown);

        // A second press while the purchase is under way buys nothing more.
        QVERIFY(awaitTask(startStorePurchase(state, planWithProduct(pid))));
        // `state->busy` is already false at this point, so that flag alone could not have stopped
        // the second press.
        QCOMPARE(fixture.purchases->buys.size(), 1);
    }

    // The platform's refusal to start a purchase is shown; nothing waits for the stream.
    void platformRefusalIsShown() {
        // Makes the fake store turn down the start of the purchase; the attempt is still recorded,
        // hence one buy below.
        fixture.purchases->buyRefusal = QStringLiteral("Purchases are disabled on this device");
        QVERIFY(awaitTask(startStorePurchase(state, planWithProduct("12"))));
        QCOMPARE(fixture.purchases->buys.size(), 1);
        QCOMPARE(fixture.ui->failureTitles(), QStringList{translate("iap_store_purchase_error")});
        QCOMPARE(fixture.ui->failures.front().message, "Purchases are disabled on this device");
        // No update follows a purchase that did not start, so a busy dialog opened here would have
        // nothing to close it.
        QCOMPARE(fixture.ui->busyShown, 0);
        QVERIFY(!state->busy);
    }

    // While purchases of the last batch wait to be completed, a press says so and buys nothing.
    void pendingCompletionBlocksPurchases() {
        // Sets the count directly, as a batch with one uncompleted purchase would leave it.
        purchaseFlowState().pendingCompletionCount = 1;
        buyInStore(state, planWithProduct("12"));
        // Checked straight after the call, without waiting: the refusal comes before anything
        // asynchronous starts.
        QCOMPARE(fixture.ui->failures.size(), 1);
        QCOMPARE(fixture.ui->failures.front().title,
                 translate("iap_pending_complete_purchase_title"));
        QCOMPARE(fixture.ui->failures.front().message,
                 translate("iap_pending_complete_purchase_msg"));
        QVERIFY(fixture.purchases->buys.isEmpty());
        QVERIFY(!state->busy);
    }

    // A plan the store has no product for goes to the plan selection (paid on the web).
    void planWithoutStoreProductIsSelected_data() {
        QTest::addColumn<bool>("none");
        QTest::newRow("no product") << false;
        QTest::newRow("no plan") << true;
    }
    void planWithoutStoreProductIsSelected() {
        QFETCH(bool, none);
        Plan plan = planWithProduct("12");
        // Takes the product away from the copy only; the store's own plan 12 keeps its product.
        plan.storeProduct.reset();
        // With `none`, no plan at all is passed on, and the callback receives an empty selection
        // instead of plan 12. Either way the preselected plan is cleared.
        buyInStore(state, none ? std::nullopt : std::optional<Plan>(plan));
        QCOMPARE(selected, (QList<std::optional<QString>>{none ? QStringLiteral("<none>")
                                                               : QStringLiteral("12")}));
        QVERIFY(fixture.purchases->buys.isEmpty());
        QCOMPARE(state->preselectedPlanId, std::nullopt);
    }

    // Without an account the press asks for one first.
    void signedOutAsksForAnAccount() {
        fixture.users->setUser(std::nullopt);
        buyInStore(state, planWithProduct("12"));
        QCOMPARE(fixture.ui->accountRequired, 1);
        // The account check comes ahead of the selection, so the callback does not run and the
        // user's choice is left as it was.
        QVERIFY(selected.isEmpty());
        QVERIFY(fixture.purchases->buys.isEmpty());
    }

    // A failed product query is said while a screen is up; the plans load regardless.
    void productsErrorIsShown_data() {
        QTest::addColumn<bool>("screen");
        QTest::newRow("screen up") << true;
        QTest::newRow("no screen") << false;
    }
    void productsErrorIsShown() {
        QFETCH(bool, screen);
        pretendScreenUp(screen);
        fixture.purchases->queryError = QStringLiteral("The store cannot be reached");
        // The setup has already loaded the plans, so they are dropped first to make the load, and
        // with it the failing product query, run again.
        fixture.store->resetStore();
        QVERIFY(fixture.loadStorePlans());
        QCOMPARE(fixture.store->regularPlans().size(), 1);
        // The plan keeps its store product although the query reported an error, so the error does
        // not throw away products that did arrive.
        QVERIFY(fixture.store->regularPlans().front().storeProduct);
        if (screen) {
            QCOMPARE(fixture.ui->failureTitles(),
                     QStringList{translate("iap_store_products_error")});
            QCOMPARE(fixture.ui->failures.front().message, "The store cannot be reached");
        } else {
            // Without a screen the error is not shown, but the plans have loaded just the same.
            QVERIFY(fixture.ui->failures.isEmpty());
        }
    }
};

// The subscription to the purchase stream follows the sign-in.
class PurchaseSubscriptionTest : public QObject {
    Q_OBJECT

    PurchaseFixture fixture;

    // An errored purchase nobody completes: handling it shows its message at once.
    void deliver(const QString& message) {
        // Each delivery uses the same product and transaction, so the message is what tells one
        // from another in handled().
        PurchaseUpdate update = purchaseUpdate("month.1", "tx", Status::Error, false);
        update.errorMessage = message;
        fixture.purchases->deliver({update});
    }
    // Lists the messages in the order they were shown, which is the order in which the updates
    // were handled.
    QStringList handled() const {
        QStringList messages;
        for (const auto& texts : fixture.ui->failures)
            messages << texts.message;
        return messages;
    }

private slots:
    // Loads no plans, unlike the other classes, and leaves a user signed in; a test that starts
    // signed out has to clear the user itself.
    void init() { QVERIFY(fixture.setUp()); }
    void cleanup() { fixture.tearDown(); }

    void followsTheSignIn() {
        fixture.users->setUser(std::nullopt);
        PurchaseSubscription subscription(fixture.users, fixture.purchases);
        // Nobody listens yet, so this update is lost: it does not turn up after the sign-in below.
        deliver("before anyone signed in");
        QVERIFY(!subscription.subscribed());

        fixture.signIn();
        QVERIFY(subscription.subscribed());
        deliver("first");
        QCOMPARE(handled(), QStringList{"first"});

        // Signing out pauses the subscription rather than ending it. An update that arrives
        // meanwhile is held back and handled at the next sign-in, in contrast to the one delivered
        // before the first sign-in.
        fixture.users->setUser(std::nullopt);
        QVERIFY(subscription.paused());
        deliver("while signed out");
        QCOMPARE(handled(), QStringList{"first"});

        fixture.signIn();
        QVERIFY(!subscription.paused());
        QCOMPARE(handled(), (QStringList{"first", "while signed out"}));

        // Once the stream has ended, the subscription reports it and a later delivery has no
        // effect, even with a user signed in.
        fixture.purchases->endStream();
        QVERIFY(subscription.ended());
        deliver("after the end");
        QCOMPARE(handled(), (QStringList{"first", "while signed out"}));
    }

    // A batch delivered while another is still being handled waits for it: the purchases are
    // handled in the order the store gave them, and none twice.
    void batchesAreHandledInTurn() {
        auto gate = std::make_shared<AnswerGate>();
        acceptReceiptsBehind(*fixture.service, gate);
        PurchaseSubscription subscription(fixture.users, fixture.purchases);
        QVERIFY(subscription.subscribed());
        const QString receiptPath = QString::fromLatin1(kInAppPaymentPaths.current);
        fixture.purchases->deliver({purchaseUpdate("month.1", "tx1", Status::Purchased)});
        // Makes sure the first batch is held at the gate before the second one is delivered.
        QVERIFY(
            QTest::qWaitFor([&] { return fixture.service->requestsTo(receiptPath).size() == 1; }));
        // An errored purchase needs no request, so its message would show immediately if this
        // batch did not have to wait its turn.
        deliver("second batch");
        QTest::qWait(100);
        QVERIFY(handled().isEmpty());
        gate->open();
        QVERIFY(QTest::qWaitFor([&] { return handled() == QStringList{"second batch"}; }));
        // value(0) gives an empty string for an empty list, so a missing completion fails the
        // comparison instead of reading out of range.
        QCOMPARE(fixture.purchases->completedKeys().value(0), QStringLiteral("month.1tx1"));
        QCOMPARE(fixture.service->requestsTo(receiptPath).size(), 1);
    }

    // A user already signed in when it is made is followed at once.
    void subscribesAtOnceWhenSignedIn() {
        // The user is signed in from the setup, so no change of user comes to trigger the
        // subscription; the constructor has to look at the current state.
        PurchaseSubscription subscription(fixture.users, fixture.purchases);
        QVERIFY(subscription.subscribed());
        deliver("now");
        QCOMPARE(handled(), QStringList{"now"});
    }
};

// Each class is registered on its own and builds its own fixture. The moc include has to stay,
// because the classes with Q_OBJECT are declared in this source file.
TESK_TEST(PurchaseFlowTest)
TESK_TEST(StorePurchaseTest)
TESK_TEST(PurchaseSubscriptionTest)

#include "tst_purchase_flow.moc"
