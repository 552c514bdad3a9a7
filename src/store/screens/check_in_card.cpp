/*
 * Runs the daily check-in from a card that shows whether the last one is under 24 hours old.
 * Changes of the user or the accesses lead to followOrders(), which settles the newest known time
 * in lastCheckIn_; scheduleCheckInReset() turns that time into the checked-in state and a timer,
 * and applyLook() paints it. A press goes through performCheckIn(), which ends in onCheckedIn() or
 * onCheckInFailed(), and both feed the same state. The time must be set before scheduling and the
 * look applied after it, since neither step triggers the next by itself.
 */
#include "store/screens/check_in_card.h"

#include "account/screens/account_required_sheet.h"
#include "account/screens/failure_to_show.h"
#include "account/user_model.h"
#include "api/remote_config.h"
#include "api/remote_content.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/error_message.h"
#include "core/flags.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "store/access_model.h"
#include "store/screens/points_action.h"
#include "store/user_rewards.h"
#include "ui/app_theme.h"
#include "ui/brand_theme.h"
#include "ui/dialogs/share_and_earn_dialog.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/form_parts.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

namespace tesk {
namespace {

// An empty box, and a checked one.
constexpr char32_t kOpenIcon = 0xE158;
constexpr char32_t kCheckedIcon = 0xEF46;
constexpr qint64 kCheckInPeriodSeconds = qint64{24} * 60 * 60;
const QString kCheckInEvent = QStringLiteral("checkin");

// The configuration's text of `key` when it has one, else the translation of `key`.
QString remoteOrTranslated(const char* key) {
    // A remote text that is present but empty counts as missing, so the user gets the translation,
    // not a blank message.
    const std::optional<QString> remote = remoteConfigValue(key);
    if (remote && !remote->isEmpty())
        return *remote;
    return translate(QLatin1String(key));
}

// Without an analytics service the event is dropped; with one it is sent detached, so the check-in
// doesn't wait for it.
void reportCheckIn(Json parameters) {
    if (auto analytics = registry().get<AnalyticsService>())
        detach(analytics->logEvent(kCheckInEvent, std::move(parameters)));
}

// The newest payment time of the user's "free" orders, the rewards of earlier check-ins.
std::optional<QDateTime> lastFreeOrderTime() {
    const auto accesses = registry().get<AccessModel>();
    if (!accesses)
        return std::nullopt;
    // Enabled and disabled orders both count, since either list can hold the newest reward. An
    // order without a payment time is skipped, and with no match the result stays empty, which
    // callers must tell apart from a date.
    std::optional<QDateTime> newest;
    for (const QList<Order>& orders : {accesses->enabledOrders(), accesses->disabledOrders()}) {
        for (const Order& order : orders) {
            if (order.type == QLatin1String("free") && order.paytime &&
                (!newest || *newest < *order.paytime))
                newest = order.paytime;
        }
    }
    return newest;
}

// The result dialog, then the store or the share screen when the answer asks for one and the
// card is still there.
QCoro::Task<> showResultThenFollow(QPointer<QWidget> card, RewardResult result) {
    // The dialog can stay open longer than the card lives, hence the guarded pointer, which is
    // tested only after the answer arrives.
    const DialogResult answer = co_await showDialog(buildCheckInResultDialog(result));
    if (card)
        openStoreOrShare(card, answer);
}

} // namespace

ButtonStyle checkedCardButtonStyle(const BrandTheme& brand) {
    ButtonStyle style = cardButtonStyle(brand);
    style.background = brand.accent();
    return style;
}

CheckInCard::CheckInCard(QWidget* parent)
    : StyledButton(QString(), cardButtonStyle(currentBrandTheme()), parent) {
    setObjectName(QStringLiteral("checkInCard"));
    resetTimer_ = new QTimer(this);
    resetTimer_->setSingleShot(true);
    // Only the look is reset here. lastCheckIn_ keeps its value, but it is a full period old by
    // now, so a later followOrders() schedules nothing from it.
    connect(resetTimer_, &QTimer::timeout, this, [this] {
        checkedIn_ = false;
        applyLook();
    });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(4);
    icon_ = new MaterialIconView(kOpenIcon, 20, Qt::white);
    icon_->setObjectName(QStringLiteral("checkInIcon"));
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    label_ = new QLabel;
    label_->setObjectName(QStringLiteral("checkInLabel"));
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    // The label covers most of the card; letting the mouse through makes a press on the text reach
    // the button itself.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setForegroundRole(QPalette::WindowText);
    showTranslation(label_, QStringLiteral("check_in"));
    row->addWidget(label_, 1);

    // The ad is asked for at each press, before performCheckIn() looks at the sign-in or at a
    // running check-in.
    connect(this, &StyledButton::clicked, this, [this] {
        if (auto content = registry().get<RemoteContent>())
            content->showAdForSlot(QStringLiteral("checkin"));
        detach(performCheckIn());
    });
    connect(&brandThemeNotifier(), &BrandThemeNotifier::changed, this, &CheckInCard::applyLook);
    if (UserModel* users = userModelOf())
        connect(users, &UserModel::changed, this, &CheckInCard::followOrders);
    if (const auto accesses = registry().get<AccessModel>())
        connect(accesses.get(), &AccessModel::changed, this, &CheckInCard::followOrders);
    // Sets the first state and also paints it, as both ways through followOrders() end in
    // applyLook().
    followOrders();
}

void CheckInCard::applyLook() {
    const BrandTheme& brand = currentBrandTheme();
    setButtonStyle(checkedIn_ ? checkedCardButtonStyle(brand) : cardButtonStyle(brand));
    // The text is black on the second brand or with the focus, otherwise white. The icon follows
    // this colour only while checked in; unchecked it takes the app theme's text colour.
    const QColor text =
        (brand.isSecondBrand() || hasFocus()) ? QColor(Qt::black) : QColor(Qt::white);
    icon_->setCodePoint(checkedIn_ ? kCheckedIcon : kOpenIcon);
    icon_->setColour(checkedIn_ ? text : currentAppTheme().text);
    label_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10px; background: transparent;").arg(text.name()));
}

void CheckInCard::focusInEvent(QFocusEvent* event) {
    // The base class handles the event first, then the look is applied again because the text
    // colour depends on hasFocus().
    StyledButton::focusInEvent(event);
    applyLook();
}

void CheckInCard::focusOutEvent(QFocusEvent* event) {
    StyledButton::focusOutEvent(event);
    applyLook();
}

void CheckInCard::followOrders() {
    UserModel* users = userModelOf();
    if (!users || !users->isSignedIn()) {
        // Signing out drops the time and stops the timer as well as the look, so the next user to
        // sign in doesn't start with this one's check-in.
        checkedIn_ = false;
        lastCheckIn_.reset();
        resetTimer_->stop();
        applyLook();
        return;
    }
    // The free order of a check-in shows once the accesses load again; this process's own
    // check-in is known before that, also to a card built after it.
    for (const std::optional<QDateTime>& known :
         {lastFreeOrderTime(), lastCheckInOf(users->user())}) {
        // The time only moves forward. With 08:00 known and a free order paid at 10:00 it becomes
        // 10:00; a later reload that offers only 08:00 or nothing leaves 10:00 in place.
        if (known && (!lastCheckIn_ || *lastCheckIn_ < *known))
            lastCheckIn_ = known;
    }
    // This test matters: scheduleCheckInReset() counts from now when no time is known, so calling
    // it without one would show a user who never checked in as checked in.
    if (lastCheckIn_)
        scheduleCheckInReset();
    applyLook();
}

void CheckInCard::scheduleCheckInReset() {
    resetTimer_->stop();
    const QDateTime now = Clock::now();
    // For a check-in at 10:00 seen at 16:00, the end is 10:00 the next day and the timer runs for
    // the remaining 18 hours, 64,800,000 ms. At exactly 24 hours the period is already over.
    const QDateTime end = lastCheckIn_.value_or(now).addSecs(kCheckInPeriodSeconds);
    if (!(now < end))
        return;
    checkedIn_ = true;
    resetTimer_->start(std::chrono::milliseconds(now.msecsTo(end)));
}

QCoro::Task<> CheckInCard::performCheckIn() {
    UserModel* users = userModelOf();
    if (!users || !users->isSignedIn()) {
        detach(showAccountRequiredSheet(this));
        co_return;
    }
    if (busy_)
        co_return;
    // The card can be destroyed during each wait below, so members are touched after a wait only
    // once this pointer has been tested.
    QPointer<CheckInCard> self(this);
    busy_ = true;
    // The callback holds the guarded pointer, not `this`, so it does nothing if it runs after the
    // card is gone.
    const std::unique_ptr<BusyGuard> busy = openBusyDialog([self] {
        if (self)
            self->busy_ = false;
    });
    (void)co_await refreshRemoteConfig();
    // Read after the refresh, so that a switch changed remotely already counts for this press. A
    // missing value goes to parseFlag() as an empty text.
    const bool open = parseFlag(remoteConfigValue("checkin_status").value_or(QString()));
    if (!self)
        co_return;
    if (!open) {
        busy->release();
        co_await showFormFailure(QStringLiteral("checkin_off_title"),
                                 remoteOrTranslated("checkin_off_msg"));
        co_return;
    }
    std::optional<Json> answer;
    std::exception_ptr failure;
    try {
        answer = co_await checkIn(QPointer<UserModel>(users));
    } catch (...) {
        // The failure is kept rather than handled here, so that the busy dialog is released before
        // any result dialog opens. If failureToShow() gives back a null pointer, neither outcome
        // below runs.
        failure = failureToShow(std::current_exception());
    }
    busy->release();
    if (!self)
        co_return;
    if (answer)
        onCheckedIn(*answer);
    else if (failure)
        onCheckInFailed(failure);
}

void CheckInCard::onCheckedIn(const Json& answer) {
    (void)answer;
    // A completed check-in ends the user's time as a new user; the flag is written only when it is
    // set.
    if (UserModel* users = userModelOf(); users && users->isNewUser())
        users->setNewUser(false);
    busy_ = false;
    // The free order may not be loaded yet, so the card takes the present as its own check-in time
    // and starts a full 24 hours from it.
    lastCheckIn_ = Clock::now();
    scheduleCheckInReset();
    applyLook();
    auto fill = [](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("checkin_success_title"));
        texts.message = remoteOrTranslated("checkin_success_msg");
    };
    detach(showFormSuccess("checkInSuccessDialog", fill, buildSuccessIcon()));
    reportCheckIn(Json{{"value", 1}});
}

void CheckInCard::onCheckInFailed(std::exception_ptr error) {
    busy_ = false;
    const RewardResult result = checkInFailure(error);
    Json event = {{"value", 0}};
    // The title key tells the cases apart. For a check-in already made, a known time still decides
    // the end; without one the look lasts 24 hours from now, for example from 15:00 until 15:00
    // tomorrow. lastCheckIn_ itself stays unset then.
    if (result.titleKey == QLatin1String("checked_in_title")) {
        scheduleCheckInReset();
        applyLook();
        event["type"] = "checked in";
    } else if (result.titleKey == QLatin1String("checkin_not_needed_title")) {
        event["type"] = "not needed";
    }
    detach(showResultThenFollow(QPointer<QWidget>(this), result));
    reportCheckIn(std::move(event));
}

RewardResult checkInFailure(std::exception_ptr error) {
    // The texts are compared exactly, so a different case or an added word falls through to the
    // general error. An error without a message gives that result an empty text.
    const QString message = errorMessageOf(error).value_or(QString());
    if (message == QLatin1String("not access"))
        return {RewardResultKind::Warning, QStringLiteral("checkin_not_needed_title"),
                translate(QStringLiteral("checkin_not_needed_msg"))};
    if (message == QLatin1String("already checkin"))
        return {RewardResultKind::Warning, QStringLiteral("checked_in_title"),
                translate(QStringLiteral("checked_in_msg"))};
    return {RewardResultKind::Error, QStringLiteral("checkin_failed_title"), message};
}

MessageDialog* buildCheckInResultDialog(const RewardResult& result) {
    // The closures below take copies, because `result` is a reference that may end before the
    // dialog does. The title travels as a key and is translated at each call, while the message is
    // fixed text.
    const QString titleKey = result.titleKey;
    const QString message = result.message;
    MessageDialog* dialog = buildShareAndEarnDialog(
        buildRewardResultPicture(result.kind, checkInWarningColour()),
        rewardResultColour(result.kind, checkInWarningColour()),
        [titleKey] { return translate(titleKey); }, [message] { return QString(message); },
        {QStringLiteral("menu_plan")});
    dialog->setObjectName(QStringLiteral("checkInResultDialog"));
    return dialog;
}

QWidget* StoreHomeCards::buildCheckInCard() {
    return new CheckInCard;
}

} // namespace tesk
