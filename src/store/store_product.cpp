/*
 * Builds the product a plan shows and pays with from what a mobile store reports about it. Price
 * text, receipt amounts and subscription period are worked out from the details and gathered in a
 * fresh StoreProduct, which replaces the plan's former one whole at the end. The two stores state
 * price and period in different fields, so both are read according to the details' kind.
 */
#include "store/store_product.h"

#include "core/json.h"
#include "store/plan.h"
#include "store/prices.h"

#include <QRegularExpression>

namespace tesk {
namespace {

// A currency prefix longer than a symbol stands on a line of its own.
QString priceTextOf(const StoreProductDetails& details) {
    if (details.currencySymbol.size() <= 3)
        return details.priceText;
    // Only a leading run of ASCII letters is split off: with the symbol "USDT", "USDT9.99" becomes
    // "USDT" and "9.99" on two lines. A text that starts with a digit or a sign stays as it is.
    static const QRegularExpression letters(QStringLiteral("^[A-Za-z]+"));
    QString text = details.priceText;
    const auto match = letters.match(text);
    if (match.hasMatch())
        text.insert(match.capturedEnd(), u'\n');
    return text;
}

double storePriceOf(const StoreProductDetails& details) {
    if (details.kind == StoreProductDetails::Kind::GooglePlay)
        return details.rawPrice;
    bool ok = false;
    const double price = details.priceDecimal.trimmed().toDouble(&ok);
    return ok ? price : 0;
}

QString quoted(const QString& code) {
    return u'"' + code + u'"';
}

} // namespace

void attachStoreProduct(Plan& plan, const std::optional<StoreProductDetails>& details) {
    if (!details)
        return;
    StoreProduct product;
    product.id = details->id;
    product.name = details->title.isEmpty() ? planDisplayName(plan) : details->title;
    product.priceText = priceTextOf(*details);
    Json amounts = Json::object();
    // The quotes are part of the key itself. A store currency code of "RMB" lowers to this same
    // key, so the store's amount then replaces the plan's.
    amounts[toStd(quoted(QStringLiteral("rmb")))] = plan.rmb;
    // A store price it cannot read travels as 0, as an unparsable price text does.
    amounts[toStd(quoted(details->currencyCode.toLower()))] =
        wholeHundredths(storePriceOf(*details)).value_or(0);
    product.priceMapJson = toJsonText(amounts);
    if (details->kind == StoreProductDetails::Kind::AppStore) {
        product.isSubscription = details->periodUnits.has_value();
        if (product.isSubscription) {
            product.periodCount = details->periodUnits;
            product.periodUnit = details->periodUnitName;
        }
    } else {
        product.isSubscription = details->subscriptionType;
        // Only the first phase gives the period; a subscription without phases keeps count and
        // unit unset.
        if (product.isSubscription && !details->offerPhases.empty()) {
            product.periodCount = details->offerPhases.front().billingCycleCount;
            product.periodUnit = details->offerPhases.front().billingPeriod;
        }
    }
    plan.storeProduct = std::move(product);
}

} // namespace tesk
