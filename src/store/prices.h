#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace tesk {

struct Plan;

// An amount as whole hundredths, cut toward zero. A value meant to be whole hundredths (9.99)
// is taken as such even when the floating product falls just short of it. None for NaN, an
// infinity or an amount beyond the 64-bit range.
std::optional<qint64> wholeHundredths(double amount);

// The amount in units under the currency's key ("rmb" by default; "cny" in any case reads
// "rmb", any other code is the key as given); none when the map holds none, or holds what is no
// finite number of hundredths within the 64-bit range.
std::optional<double> priceFromMap(const Json& map,
                                   const QString& currency = QStringLiteral("rmb"));
// The plan's price in the currency; none when it has none it can read. A plan whose price cannot
// be read is not free: it shows no price and cannot be bought.
std::optional<double> planPriceIn(const Plan& plan, const QString& currency);
// Whether the plan's own price in the currency can be read (and so formatPlanPrice gives it);
// only then do screens show the price and the action that buys the plan.
bool hasReadablePrice(const Plan& plan, const QString& currency = QStringLiteral("rmb"));
// The price as shown: the store's own text when asked for and there is one, else the amount
// (the plan's own in the currency by default) cut to hundredths with the currency's symbol and
// at most two decimals; the empty text when that amount cannot be read.
QString formatPlanPrice(const Plan& plan, bool useStoreText = false,
                        const std::optional<QString>& currency = std::nullopt,
                        const std::optional<double>& amount = std::nullopt);

// The price shown crossed out beside the plan's own; none when the plan has none. There is one
// to show only beside a price the plan shows.
std::optional<double> referencePrice(const Plan& plan);
QString referencePriceText(const Plan& plan, bool useStoreText);
bool hasReferencePrice(const Plan& plan, bool useStoreText);

// The symbol a price shows for a currency code; the upper-case code for a currency without one.
QString currencySymbolOf(const QString& code);

} // namespace tesk
