#include "store/screens/checkout_result.h"

#include "core/async.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "ui/link_opening.h"
#include "ui/navigation.h"

#include <QUrl>
#include <QVariantMap>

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
    QString origin =
        url.scheme() + QStringLiteral("://") + (host.contains(u':') ? u'[' + host + u']' : host);
    const int port = url.port();
    if (port > 0 && port != 80 && port != 443)
        origin += u':' + QString::number(port);
    return origin;
}

void handleCheckoutResult(QPointer<QWidget> page, DialogHandle progress,
                          std::optional<QString> fromOid, QString method, Json answer) {
    progress.close();
    const std::optional<QString> payUrl = jsonText(answer, "payurl");
    if (!payUrl)
        return;
    if (!answer.contains("method"))
        answer["method"] = toStd(method);
    const bool qrAsked =
        jsonText(answer, "mode").value_or(QString()).toLower() == QLatin1String("qrcode");
    // An address the browser should not be handed is offered as a QR code, as if asked for.
    const bool qrCode = qrAsked || !isOpenablePayUrl(*payUrl);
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
        detach(openLinkOrRoute(*payUrl, std::move(options)));
    }
    if (!page || !isMounted(page))
        return;
    QVariantMap params{{QStringLiteral("payment"), toVariant(answer)},
                       {QStringLiteral("qrcode"), qrCode}};
    if (fromOid)
        params.insert(QStringLiteral("fromOid"), *fromOid);
    NavigateOptions options;
    // The upgrade screen gives way to the payment; the store stays under it.
    options.replace = fromOid.has_value();
    options.routeParams = std::move(params);
    navigateTo(kPaymentPendingRoute, page, std::move(options));
}

} // namespace tesk
