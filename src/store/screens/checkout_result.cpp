/*
 * Takes a web checkout from its outcome to the wait for payment. finishCheckout() sorts failure,
 * answer and neither, and passes an answer to handleCheckoutResult(), which checks it, opens the
 * address or chooses the QR code, then navigates to the pending screen. The two address helpers
 * decide what may reach the browser and how much of the address reaches analytics.
 */
#include "store/screens/checkout_result.h"

#include "core/async.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "store/payment_records.h"
#include "store/screens/store_failure_dialog.h"
#include "ui/form_parts.h"
#include "ui/link_opening.h"
#include "ui/navigation.h"

#include <QUrl>

namespace tesk {
namespace {

const QString kPaymentPendingRoute = QStringLiteral("paymentPending");

void reportQrCodeShown(const Json& parameters) {
    if (auto analytics = registry().get<AnalyticsService>())
        detach(analytics->logEvent(QStringLiteral("show_qr_payment_link"), parameters));
}

} // namespace

bool isOpenablePayUrl(const QString& payUrl) {
    const QUrl url(payUrl, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") &&
           (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
            host == QLatin1String("::1"));
}

QString payUrlEventText(const QString& payUrl) {
    const QUrl url(payUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return payUrl.left(10);
    const QString host = url.host();
    // QUrl::host() returns an IPv6 host without its brackets. They are put back so that the port
    // stays distinct: host ::1 with port 8080 ends in [::1]:8080. Path and query are left out of
    // the result.
    QString origin =
        url.scheme() + QStringLiteral("://") + (host.contains(u':') ? u'[' + host + u']' : host);
    // QUrl::port() is -1 when the address names none, which the first test below filters out.
    const int port = url.port();
    if (port > 0 && port != 80 && port != 443)
        origin += u':' + QString::number(port);
    return origin;
}

void handleCheckoutResult(QPointer<QWidget> page, std::optional<QString> fromOid, QString method,
                          Json answer) {
    const std::optional<QString> payUrl = jsonText(answer, "payurl");
    const bool qrAsked =
        jsonText(answer, "mode").value_or(QString()).toLower() == QLatin1String("qrcode");
    // An address the browser should not be handed is offered as a QR code, as if asked for.
    const bool qrCode = qrAsked || (payUrl && !isOpenablePayUrl(*payUrl));
    // A checkout exists only with a non-empty address, so past the check below `payUrl` can be
    // dereferenced.
    const std::optional<PaymentCheckout> checkout =
        payUrl && !payUrl->isEmpty() ? checkoutFromAnswer(answer, method, qrCode, fromOid)
                                     : std::nullopt;
    if (!checkout) {
        // Nothing could be paid or waited for: the user is told, not left with a closed dialog.
        logDebug(QStringLiteral("checkout: the answer names no pay address or order"));
        if (page && isMounted(page))
            detach(showFormFailure(QStringLiteral("checkout_failed"),
                                   translate(QStringLiteral("checkout_no_order"))));
        return;
    }
    const Json event{{"url", toStd(payUrlEventText(*payUrl))}};
    if (qrCode) {
        reportQrCodeShown(event);
    } else {
        OpenLinkOptions options;
        // The address opens exactly as checked above.
        options.expanded = true;
        options.eventName = QStringLiteral("launch_url_payment_link");
        options.eventParams = event;
        options.linkContext = page;
        // Opening the link is not awaited: the pending screen follows at once, whatever becomes of
        // the link.
        detach(openLinkOrRoute(*payUrl, std::move(options)));
    }
    // Tested only now, as opening the address doesn't need the page but navigating from it does.
    if (!page || !isMounted(page))
        return;
    NavigateOptions options;
    // The upgrade screen gives way to the payment; the store stays under it.
    options.replace = fromOid.has_value();
    options.routeParams = checkoutParams(*checkout);
    navigateTo(kPaymentPendingRoute, page, std::move(options));
}

void finishCheckout(QPointer<QWidget> page, std::optional<QString> fromOid, QString method,
                    std::optional<Json> answer, std::exception_ptr failure) {
    if (!page || !isMounted(page))
        return;
    if (failure) {
        // No message means the failure has nothing to show, and the checkout ends silently. A
        // failure takes precedence over an answer.
        if (const std::optional<QString> message = storeFailureMessage(failure))
            detach(showFormFailure(QStringLiteral("checkout_failed"), *message));
        return;
    }
    // A payment dropped because another one ran shows nothing: that one is under way.
    if (answer)
        handleCheckoutResult(page, std::move(fromOid), method, std::move(*answer));
}

} // namespace tesk
