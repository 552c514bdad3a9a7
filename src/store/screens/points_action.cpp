/*
 * Exchanges points for a plan behind a busy dialog and reports the outcome in a second dialog.
 * redeemPointsForPlan sets the busy flag, awaits redeemPoints and releases the guard before it
 * starts the success dialog or the failure path. A failure first becomes a RewardResult, from
 * which the picture, title colour and texts are taken.
 */
#include "store/screens/points_action.h"

#include "account/screens/failure_to_show.h"
#include "account/user_model.h"
#include "core/async.h"
#include "core/error_message.h"
#include "core/localisation.h"
#include "store/user_rewards.h"
#include "ui/app_theme.h"
#include "ui/brand_theme.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/form_parts.h"
#include "ui/icons.h"
#include "ui/retranslation.h"

#include <QPointer>

#include <utility>

namespace tesk {
std::unique_ptr<BusyGuard> openBusyDialog(std::function<void()> end) {
    DialogHandle progress = showProgressDialog();
    // The dialog handle is captured by value, so the dialog can still be closed after this
    // function has returned. An empty `end` is skipped because calling an empty std::function
    // throws.
    return std::make_unique<BusyGuard>([progress, end = std::move(end)]() mutable {
        progress.close();
        if (end)
            end();
    });
}

QColor checkInWarningColour() {
    // fromRgba reads 0xAARRGGBB: FF is full opacity, then FB, C0 and 2D give red 251, green 192
    // and blue 45.
    return QColor::fromRgba(0xFFFBC02D);
}

QColor pointsWarningColour() {
    return QColor::fromRgba(0xFFFFA000);
}

QWidget* buildRewardResultPicture(RewardResultKind kind, const QColor& warning) {
    if (kind == RewardResultKind::Warning)
        return new MaterialIconView(icons::kInfo, 60, warning);
    return currentBrandTheme().buildFailurePicture();
}

QColor rewardResultColour(RewardResultKind kind, const QColor& warning) {
    return kind == RewardResultKind::Warning ? warning : failureRed();
}

QCoro::Task<> showRedeemSuccess() {
    auto fill = [](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("redeem_success"));
    };
    co_await showFormSuccess("redeemSuccessDialog", fill, buildSuccessIcon());
}

RewardResult pointsRedeemFailure(std::exception_ptr error) {
    const QString message = errorMessageOf(error).value_or(QString());
    // Only this exact, case-sensitive text becomes a warning; an error without a message turns
    // into an empty string and so ends as Error.
    if (message == QLatin1String("not enough score"))
        return {RewardResultKind::Warning, QStringLiteral("point_insufficient_title"),
                translate(QStringLiteral("point_insufficient_msg"))};
    return {RewardResultKind::Error, QStringLiteral("redeem_failed"), message};
}

MessageDialog* buildPointsResultDialog(const RewardResult& result) {
    MessageDialogFields fields;
    fields.picture = buildRewardResultPicture(result.kind, pointsWarningColour());
    fields.titleColor = rewardResultColour(result.kind, pointsWarningColour());
    fields.message = result.message;
    // The key is copied because `result` is a reference that may be gone by the time the callback
    // runs.
    setTranslatedTexts(fields, [key = result.titleKey](MessageDialogFields& texts) {
        texts.title = translate(key);
    });
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("pointsResultDialog"));
    return dialog;
}

PointsRedeemAction::PointsRedeemAction(QObject* parent) : QObject(parent) {}

void PointsRedeemAction::setBusy(bool busy) {
    // An unchanged value emits nothing, so clearing the flag in both the guard's callback and
    // onPointsRedeemFailed signals the change once.
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged(busy);
}

QCoro::Task<> PointsRedeemAction::redeemPointsForPlan(QString pid) {
    if (busy_)
        co_return;
    // This object may be destroyed while the exchange is awaited, so the guard's callback and the
    // code after the await test this pointer before they touch members.
    QPointer<PointsRedeemAction> self(this);
    setBusy(true);
    const std::unique_ptr<BusyGuard> busy = openBusyDialog([self] {
        if (self)
            self->setBusy(false);
    });
    std::exception_ptr failure;
    try {
        (void)co_await redeemPoints(QPointer<UserModel>(userModelOf()), pid);
    } catch (...) {
        failure = failureToShow(std::current_exception());
        if (!failure) {
            // A forced sign-out took the failure: its dialog is all the user sees.
            busy->release();
            co_return;
        }
    }
    busy->release();
    if (!self)
        co_return;
    if (failure)
        onPointsRedeemFailed(failure);
    else
        detach(showRedeemSuccess());
}

void PointsRedeemAction::onPointsRedeemFailed(std::exception_ptr error) {
    setBusy(false);
    detach(showDialog(buildPointsResultDialog(pointsRedeemFailure(error))));
}

} // namespace tesk
