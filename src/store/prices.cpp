/*
 * Reads plan amounts, cuts them to whole hundredths and turns them into price texts. The maps hold
 * hundredths; priceFromMap turns them into units, and formatPlanPrice goes back to hundredths to
 * choose the decimals. The store's own text replaces an amount only when the caller asks for it
 * and the plan's product has one. An unreadable amount travels as nullopt and ends as an empty
 * text, so it cannot pass for a price of zero.
 */
#include "store/prices.h"

#include "store/plan.h"

#include <QLocale>

namespace tesk {

namespace {

// The store's own price text, when the plan has a store product that gives one.
std::optional<QString> storePriceText(const Plan& plan) {
    if (plan.storeProduct && !plan.storeProduct->priceText.isEmpty())
        return plan.storeProduct->priceText;
    return std::nullopt;
}

} // namespace

std::optional<qint64> wholeHundredths(double amount) {
    // 9.99 * 100 is 998.9999...: the nudge keeps it at 999 without rounding up 10.999.
    const double hundredths = amount * 100;
    // The nudge follows the sign, so that -9.99 gives -999 just as 9.99 gives 999.
    return truncatedWhole(hundredths + (hundredths < 0 ? -1e-6 : 1e-6));
}

std::optional<double> priceFromMap(const Json& map, const QString& currency) {
    const QString key = currency.compare(QLatin1String("cny"), Qt::CaseInsensitive) == 0
                            ? QStringLiteral("rmb")
                            : currency;
    const std::optional<QString> text = jsonText(map, toStd(key).c_str());
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    // truncatedWhole serves only as a test of range here. The value itself keeps its fraction:
    // "999.5" gives 9.995.
    if (!ok || !truncatedWhole(value))
        return std::nullopt;
    return value / 100;
}

std::optional<double> planPriceIn(const Plan& plan, const QString& currency) {
    return priceFromMap(plan.price, currency);
}

bool hasReadablePrice(const Plan& plan, const QString& currency) {
    const std::optional<double> price = planPriceIn(plan, currency);
    // Tests whether the amounts exist, not what they are, so a price of 0 counts as readable.
    return price && wholeHundredths(*price);
}

QString currencySymbolOf(const QString& code) {
    static const QHash<QString, QString> symbols = {
        {QStringLiteral("CNY"), QStringLiteral("¥")},
        {QStringLiteral("JPY"), QStringLiteral("¥")},
        {QStringLiteral("USD"), QStringLiteral("$")},
        {QStringLiteral("EUR"), QStringLiteral("€")},
        {QStringLiteral("GBP"), QStringLiteral("£")},
        {QStringLiteral("HKD"), QStringLiteral("HK$")},
        {QStringLiteral("TWD"), QStringLiteral("NT$")},
        {QStringLiteral("KRW"), QStringLiteral("₩")},
        {QStringLiteral("INR"), QStringLiteral("₹")},
        {QStringLiteral("RUB"), QStringLiteral("₽")},
        {QStringLiteral("AUD"), QStringLiteral("A$")},
        {QStringLiteral("CAD"), QStringLiteral("CA$")},
        {QStringLiteral("SGD"), QStringLiteral("S$")},
        {QStringLiteral("THB"), QStringLiteral("฿")},
        {QStringLiteral("VND"), QStringLiteral("₫")},
        {QStringLiteral("PHP"), QStringLiteral("₱")},
    };
    const QString upper = code.toUpper();
    // The second argument is the fallback: a code missing from the table comes back in upper case.
    return symbols.value(upper, upper);
}

QString formatPlanPrice(const Plan& plan, bool useStoreText, const std::optional<QString>& currency,
                        const std::optional<double>& amount) {
    // When the store's text is asked for but missing, the amount below is shown instead.
    if (const auto text = storePriceText(plan); useStoreText && text)
        return *text;
    const QString code = currency.value_or(QStringLiteral("rmb"));
    // A given amount is in units and takes the place of the plan's own; the currency then only
    // picks the symbol.
    const std::optional<double> shownAmount = amount ? amount : planPriceIn(plan, code);
    const std::optional<qint64> cents =
        shownAmount ? wholeHundredths(*shownAmount) : std::optional<qint64>();
    if (!cents)
        return {};
    QString shown = code.toUpper();
    // The symbol table knows CNY but not RMB; without this step the text would carry the letters
    // RMB instead of the symbol.
    if (shown == QLatin1String("RMB"))
        shown = QStringLiteral("CNY");
    // Shows only the decimals the amount needs: 999 cents take two (9.99), 1050 take one (10.5)
    // and 1000 take none (10).
    const int decimals = *cents % 10 != 0 ? 2 : (*cents % 100 != 0 ? 1 : 0);
    return QLocale().toCurrencyString(double(*cents) / 100, currencySymbolOf(shown), decimals);
}

std::optional<double> referencePrice(const Plan& plan) {
    if (!plan.price.is_object() || !plan.price.contains("rmb"))
        return std::nullopt;
    if (plan.price.contains("rmb_display"))
        return planPriceIn(plan, QStringLiteral("rmb_display"));
    // Without a price to show crossed out, there is none: a card shows the plan's own only.
    return std::nullopt;
}

QString referencePriceText(const Plan& plan, bool useStoreText) {
    if (const auto text = storePriceText(plan); useStoreText && text)
        return *text;
    // Without a reference the amount passed is nullopt, and formatPlanPrice falls back to the
    // plan's own price. Ask hasReferencePrice before showing this text as crossed out.
    return formatPlanPrice(plan, false, QStringLiteral("rmb"), referencePrice(plan));
}

bool hasReferencePrice(const Plan& plan, bool useStoreText) {
    if (useStoreText) {
        // When the store gives a text, both sides are that same text and no reference is shown.
        // Without one, two formatted amounts are compared, and a missing reference also compares
        // equal because it falls back to the own price.
        const QString own = formatPlanPrice(plan, true);
        return !own.isEmpty() && own != referencePriceText(plan, true);
    }
    const std::optional<double> reference = referencePrice(plan);
    const std::optional<double> own = planPriceIn(plan, QStringLiteral("rmb"));
    if (!reference || !own)
        return false;
    return *reference != *own;
}

} // namespace tesk
