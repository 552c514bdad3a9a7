/*
 * Waits for a payment by counting down to a deadline and polling the order through the access
 * model. Each tick may start a detached checkOrder, whose answer comes back to onOrderChecked and
 * may settle the wait. Payment, failure, timeout and stop all go through finish, which stops the
 * timer and completes outcome_, the value outcome() awaits. Since an answer can arrive after the
 * end, tick and onOrderChecked test settled() first.
 */
#include "store/payment_wait.h"

#include "account/user_model.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/service_registry.h"
#include "store/access_model.h"

#include <QTimer>

#include <utility>

namespace tesk {
namespace {

constexpr int kPollEverySeconds = 5;

QString tokenOf(const QPointer<UserModel>& users) {
    if (!users)
        return QString();
    const std::optional<User>& user = users->user();
    return user ? user->token : QString();
}

} // namespace

PaymentTimings& paymentTimings() {
    return registry().instance<PaymentTimings>();
}

// The deadline is a moment on the clock, not a number of ticks, so late or missed ticks do not
// lengthen the window. remaining_ is set here so that a screen has a value before the first tick.
PaymentWait::PaymentWait(PaymentCheckout checkout, qint64 deadlineMs, QPointer<UserModel> users,
                         QPointer<AccessModel> accesses, QObject* parent)
    : QObject(parent), checkout_(std::move(checkout)), deadline_(deadlineMs),
      remaining_(deadlineMs - Clock::nowMs()), users_(std::move(users)),
      accesses_(std::move(accesses)) {
    timer_ = new QTimer(this);
    timer_->setInterval(paymentTimings().tick);
    connect(timer_, &QTimer::timeout, this, &PaymentWait::tick);
    timer_->start();
}

PaymentWait::~PaymentWait() = default;

bool PaymentWait::running() const {
    return timer_->isActive();
}

void PaymentWait::tick() {
    if (settled())
        return;
    const qint64 now = Clock::nowMs();
    // Strictly past the deadline: a tick exactly on it leaves 0 seconds, a multiple of five, so
    // one last check can still go out before a later tick closes the window.
    if (deadline_ < now) {
        finish(PaymentSettlement::WindowClosed);
        return;
    }
    remaining_ = deadline_ - now;
    emit remainingChanged();
    // With 25400 ms left the whole seconds are 25 and the order is checked; with 24400 ms they are
    // 24 and it is not.
    if (paused_ || (remaining_ / 1000) % kPollEverySeconds != 0)
        return;
    // The token is read afresh for each check, so one that changed during the wait is picked up.
    detach(checkOrder(tokenOf(users_)));
}

void PaymentWait::setPaused(bool paused) {
    paused_ = paused;
}

QCoro::Task<> PaymentWait::checkOrder(QString token) {
    // The wait may be destroyed while the request is under way, so after the co_await only this
    // guarded pointer may be used, not the members.
    QPointer<PaymentWait> self(this);
    const QPointer<AccessModel> accesses = accesses_;
    if (!accesses)
        co_return;
    try {
        const OrderWithUpgrade answer =
            co_await accesses->fetchOrderWithUpgrade(checkout_.orderId, token);
        if (self)
            self->onOrderChecked(answer);
    } catch (...) {
        // The access model has shown what there is to show; the next turn asks again.
        logDebug(QStringLiteral("payment wait: order check failed: ") +
                 describeError(std::current_exception()));
    }
}

void PaymentWait::onOrderChecked(const OrderWithUpgrade& answer) {
    // An answer about another order (or about none) says nothing of this payment.
    if (settled() || paused_ || !answer.order || answer.order->oid != checkout_.orderId)
        return;
    // A state not named below, such as "paying", leaves the wait running until a later check.
    const QString state = answer.order->state.value_or(QString()).toLower();
    if (state == QLatin1String("enable")) {
        if (users_) {
            // Both refreshes are started without being awaited, so a slow or failing one does not
            // hold up the settlement. The user status is refreshed even when the access model is
            // gone.
            if (accesses_)
                detach(users_->loadAccesses(accesses_.data(), tokenOf(users_)));
            detach(users_->refreshUserStatus());
        }
        finish(PaymentSettlement::Paid);
    } else if (state == QLatin1String("disable") || state == QLatin1String("timeout")) {
        finish(PaymentSettlement::NotReceived);
    }
}

void PaymentWait::stop() {
    finish(std::nullopt);
}

void PaymentWait::finish(std::optional<PaymentSettlement> settlement) {
    // Stopped before completing, so whoever is woken by the outcome already finds running() false.
    timer_->stop();
    outcome_.complete(settlement);
}

QCoro::Task<std::optional<PaymentSettlement>> PaymentWait::outcome() {
    // The awaiter holds the result, not the completer: a wait destroyed meanwhile ends this with
    // WaitAbandoned, and nothing here touches the wait after that.
    try {
        co_return co_await outcome_;
    } catch (const WaitAbandoned&) {
        co_return std::nullopt;
    }
}

} // namespace tesk
