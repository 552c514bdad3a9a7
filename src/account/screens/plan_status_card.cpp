/*
 * Shows the remaining plan time or data on a button that flips between the two, and reacts when
 * either runs out. recompute() takes fresh figures from the user model at each change, and tick()
 * re-reads the time once the countdown runs, which is during the last day. Both store their
 * results in fields and leave the drawing to showSide(). An expired plan also starts a check that
 * shows the expiry dialog unless the stored order id says it was already told.
 */
#include "account/screens/plan_status_card.h"

#include "account/screens/plan_expired_dialog.h"
#include "account/user_model.h"
#include "api/api_environment.h"
#include "connection/app_context.h"
#include "core/async.h"
#include "core/localisation.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"
#include "ui/brand_theme.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace tesk {
namespace {

constexpr std::chrono::milliseconds kOneDay = 24h;
constexpr int kTextPixels = 10;
constexpr int kIconPixels = 24;

QLabel* cardText(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    // Lets presses through to the button underneath, which would otherwise miss clicks on its own
    // text.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a button a label would draw in the button's text role.
    label->setForegroundRole(QPalette::WindowText);
    QFont font = label->font();
    font.setPixelSize(kTextPixels);
    label->setFont(font);
    return label;
}

void paintText(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Counts whole days and marks a remainder with a plus: 90000 seconds give 1 day and "+", 172800
// give 2 days and no plus.
QString daysText(std::chrono::milliseconds left) {
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(left).count();
    const qint64 days = seconds / 86400;
    return translateFirst(
        {QStringLiteral("days_display_plus"), QStringLiteral("days_display")}, std::nullopt,
        {{QStringLiteral("days"), QString::number(days)},
         {QStringLiteral("day_unit"), translate(QStringLiteral("day_unit"))},
         {QStringLiteral("day_plus"), seconds % 86400 > 0 ? QStringLiteral("+") : QString()}});
}

// Shows the dialog, then records the order as told and hands the answer on.
QCoro::Task<> showExpiryDialog(QPointer<PlanStatusCard> card, QString oid, bool signedIn,
                               std::function<void()> done) {
    DialogHandle dialog = openDialog(buildPlanExpiredDialog(signedIn));
    if (!dialog.isOpen()) {
        // No root view to show it on: not shown, so not recorded.
        done();
        co_return;
    }
    const DialogResult answer = co_await dialog.result();
    // The order is recorded before done() clears the pending flag. The other way round, a check in
    // between could read the old record and show the dialog again.
    co_await secureWrite(oid, keys::lastExpiredOrder);
    done();
    // The card may have been destroyed during either wait, so it is tested only now.
    if (card)
        openStoreOrShare(card, answer);
}

} // namespace

PlanStatusCard::PlanStatusCard(PlanStatusTiming timing, QWidget* parent)
    : StyledButton(QString(), cardButtonStyle(currentBrandTheme()), parent), timing_(timing),
      countdown_(new QTimer(this)) {
    setObjectName(QStringLiteral("planStatusCard"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    countdown_->setInterval(timing_.tick);
    connect(countdown_, &QTimer::timeout, this, &PlanStatusCard::tick);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(buttonStyle().padding);
    row->setSpacing(4);
    icon_ = new MaterialIconView(icons::kTimer, kIconPixels, Qt::white, this);
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    label_ = cardText("planStatusLabel", this);
    value_ = cardText("planStatusValue", this);
    column->addWidget(label_);
    column->addWidget(value_);
    row->addLayout(column, 1);

    connect(this, &StyledButton::clicked, this, &PlanStatusCard::flip);
    connect(&brandThemeNotifier(), &BrandThemeNotifier::changed, this, &PlanStatusCard::applyBrand);
    connect(userModelOf(this), &UserModel::changed, this, &PlanStatusCard::recompute);
    applyBrand();
    // Runs after applyBrand() and fills in the figures, so the card is complete before the first
    // change signal.
    recompute();
}

PlanStatusCard::~PlanStatusCard() = default;

bool PlanStatusCard::countdownActive() const {
    return countdown_->isActive();
}

QSize PlanStatusCard::sizeHint() const {
    const QSize content = layout()->sizeHint();
    // The texts ask for 100; a narrow footer still shrinks them.
    return {std::max(content.width(), 100 + kIconPixels + buttonStyle().padding.left() +
                                          buttonStyle().padding.right()),
            std::max(content.height(), buttonStyle().minimumHeight)};
}

// Leaves room for the icon and padding alone, which lets a layout squeeze the texts to nothing
// while the height stays.
QSize PlanStatusCard::minimumSizeHint() const {
    return {kIconPixels + buttonStyle().padding.left() + buttonStyle().padding.right(),
            sizeHint().height()};
}

// Hours are neither padded nor wrapped into days: 3661 seconds give "1:01:01". Negative time
// counts as zero.
QString PlanStatusCard::clockText(std::chrono::milliseconds left) {
    const qint64 seconds =
        std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(left).count());
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Does nothing unless a host has been chosen or if no connection context is registered. The
// disconnect runs detached, so callers do not wait for it.
void PlanStatusCard::disconnectWhileHostChosen() {
    if (!apiEnvironment().hostChosen)
        return;
    if (auto context = registry().get<AppContext>())
        detach(context->disconnect());
}

void PlanStatusCard::stopCountdown() {
    countdown_->stop();
}

// Sorts the time left into three ranges: a day or more is shown in days without a timer, one
// second up to a day runs the clock, and less than a second counts as expired.
void PlanStatusCard::recompute() {
    UserModel* users = userModelOf(this);
    timeLeft_ = users->remainingPlanTime();
    dataLeft_ = users->dataLeftText();
    dataExhausted_ = isNoDataLeft(dataLeft_);
    if (dataExhausted_)
        disconnectWhileHostChosen();
    if (timeLeft_ < kOneDay) {
        if (timeLeft_ >= 1s) {
            timeText_ = clockText(timeLeft_);
            timeExpired_ = false;
            // Starting a running QTimer again would restart its interval, so frequent model
            // changes could hold back the next tick.
            if (!countdown_->isActive())
                countdown_->start();
        } else {
            timeText_ = QStringLiteral("0:00:00");
            // Sets timeExpired_ before returning, which the choice of side below relies on.
            runExpiryCheck();
            stopCountdown();
            disconnectWhileHostChosen();
        }
    } else {
        timeExpired_ = false;
        stopCountdown();
    }
    inDays_ = timeLeft_ >= kOneDay;
    // If just one of the two has run out, that side is shown, overriding an earlier flip. If both
    // or neither have, the side stays as the user left it.
    if (!timeExpired_ && dataExhausted_)
        showData_ = true;
    else if (timeExpired_ && !dataExhausted_)
        showData_ = false;
    showSide();
}

// Each step reads the time left from the plan's end again, so a late or skipped step shows the
// right time instead of drifting.
void PlanStatusCard::tick() {
    timeLeft_ = userModelOf(this)->remainingPlanTime();
    if (timeLeft_ < 1s) {
        timeText_ = QStringLiteral("0:00:00");
        inDays_ = false;
        stopCountdown();
        runExpiryCheck();
        // Reaching the end during the countdown turns to the time side even when the data is used
        // up too.
        showData_ = false;
        showSide();
        disconnectWhileHostChosen();
        return;
    }
    inDays_ = timeLeft_ >= kOneDay;
    if (!inDays_)
        timeText_ = clockText(timeLeft_);
    showSide();
}

// Marks the time as expired at once, whatever becomes of the dialog. No dialog follows without an
// order id, since there would be nothing to record it under.
void PlanStatusCard::runExpiryCheck() {
    timeExpired_ = true;
    const std::optional<User>& user = userModelOf(this)->user();
    const std::optional<QString> oid = user ? user->oid : std::nullopt;
    if (expiryDialogPending_ || !oid || oid->isEmpty())
        return;
    detach(expiryCheck(QPointer<PlanStatusCard>(this), *oid, userModelOf(this)->isSignedIn()));
}

// Works on a QPointer because the card can be destroyed while the stored order is being read.
QCoro::Task<> PlanStatusCard::expiryCheck(QPointer<PlanStatusCard> card, QString oid,
                                          bool signedIn) {
    const std::optional<QString> told = co_await secureRead(keys::lastExpiredOrder);
    // The pending flag is tested again after the wait: two checks may both have been reading, and
    // the first to get here claims the dialog.
    if (!card || told == oid || card->expiryDialogPending_)
        co_return;
    // Set before the delay starts, so that further checks during the delay do not schedule a
    // second dialog.
    card->expiryDialogPending_ = true;
    auto show = [card, oid, signedIn] {
        auto done = [card] {
            if (card)
                card->expiryDialogPending_ = false;
        };
        detach(showExpiryDialog(card, oid, signedIn, done));
    };
    // With the card as context object, the timer does not fire once the card is gone.
    QTimer::singleShot(card->timing_.expiryDialogDelay, card.data(), show);
}

void PlanStatusCard::flip() {
    showData_ = !showData_;
    showSide();
}

void PlanStatusCard::applyBrand() {
    setButtonStyle(cardButtonStyle(currentBrandTheme()));
    // The layout holds its own copy of the padding, so a new style has to be carried over to it.
    layout()->setContentsMargins(buttonStyle().padding);
    showSide();
}

// The one place that writes icon, texts and colours, so it has to be called after any change to
// the state, focus, brand or language.
void PlanStatusCard::showSide() {
    // Whole days are words of the language, so they are written again at every showing.
    if (inDays_)
        timeText_ = daysText(timeLeft_);
    const bool second = currentBrandTheme().isSecondBrand();
    icon_->setCodePoint(showData_ ? (second ? icons::kDataUsage : icons::kTimelapse)
                                  : (second ? icons::kTimer : icons::kAccessAlarm));
    label_->setText(
        translate(showData_ ? QStringLiteral("data_left") : QStringLiteral("time_left")));
    if (showData_)
        value_->setText(dataLeft_ == QStringLiteral("∞") ? translate(QStringLiteral("unlimited"))
                                                         : dataLeft_);
    else
        value_->setText(timeText_);
    const QColor plain = hasFocus() || second ? QColor(Qt::black) : QColor(Qt::white);
    // Judges only the side on show: with the data used up but time left, the value is red on the
    // data side and plain on the time side.
    const bool ranOut = showData_ ? dataExhausted_ : timeExpired_;
    paintText(label_, plain);
    paintText(value_, ranOut ? failureRed() : plain);
    icon_->setColour(plain);
    update();
}

void PlanStatusCard::focusInEvent(QFocusEvent* event) {
    StyledButton::focusInEvent(event);
    // The plain colour depends on hasFocus(), so gaining or losing focus needs a repaint of the
    // texts and icon.
    showSide();
}

void PlanStatusCard::focusOutEvent(QFocusEvent* event) {
    StyledButton::focusOutEvent(event);
    showSide();
}

void PlanStatusCard::changeEvent(QEvent* event) {
    StyledButton::changeEvent(event);
    if (!isLanguageChange(event))
        return;
    showSide();
}

} // namespace tesk
