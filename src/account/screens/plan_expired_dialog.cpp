/*
 * Assembles the plan-expired notice from the share-and-earn dialog, choosing guest or general
 * texts by lists of translation keys.
 */
#include "account/screens/plan_expired_dialog.h"

#include "core/localisation.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/dialogs/share_and_earn_dialog.h"
#include "ui/icons.h"

namespace tesk {
namespace {

const QColor kWarningAmber = QColor::fromRgba(0xFFFBC02D);

} // namespace

// Order matters, as the first known key wins: for "title" a guest gets "guest_plan_expired_title",
// then "plan_expired_title".
QStringList planExpiredKeys(const QString& part, bool signedIn) {
    QStringList keys;
    if (!signedIn)
        keys << QStringLiteral("guest_plan_expired_") + part;
    keys << QStringLiteral("plan_expired_") + part;
    return keys;
}

MessageDialog* buildPlanExpiredDialog(bool signedIn) {
    // The texts are passed as functions, so they can be looked up again later; signedIn is
    // captured by value and stays as it was at building.
    auto title = [signedIn] {
        return translateFirst(planExpiredKeys(QStringLiteral("title"), signedIn));
    };
    auto message = [signedIn] {
        return translateFirst(planExpiredKeys(QStringLiteral("msg"), signedIn));
    };
    auto* dialog = buildShareAndEarnDialog(new MaterialIconView(icons::kInfo, 60, kWarningAmber),
                                           kWarningAmber, title, message,
                                           planExpiredKeys(QStringLiteral("button"), signedIn));
    dialog->setObjectName(QStringLiteral("planExpiredDialog"));
    return dialog;
}

} // namespace tesk
