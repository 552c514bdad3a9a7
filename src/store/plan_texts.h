#pragma once

#include <QString>

#include <optional>

namespace tesk {

struct Plan;

// The numbers and texts a plan card shows, worked out from the plan alone. Amounts are read in
// "rmb", the currency every plan has.

// How much below its reference price the plan sells, in whole percent (halves away from zero);
// negative for a plan priced above its reference, 0 without a reference (or a reference of 0)
// and for a plan whose own price cannot be read.
int discountPercent(const Plan& plan);
// What is left to pay for a discount, as tenths in the usual way of writing a rate: 30 % off
// gives "7", 25 % "7.5", none "10". At most one decimal, in the current locale.
QString discountRateText(int percent);
// The price of one of `units` (a day, or a store subscription's period); the empty text when
// there are no units or the price cannot be read.
QString unitPriceText(const Plan& plan, qint64 units);
// The plan's length in units: a store subscription's period count when the store's product is
// used and gives one, else whole days of the plan's time.
qint64 planDays(const Plan& plan, bool storeFlag);

// What a point plan's row shows of its price: the price map's "points" when its text is a whole
// number, divided by 10 and rounded down; none for any other value.
std::optional<qint64> pointPlanShownPoints(const Plan& plan);

// The devices one payment of the plan's price covers: its "link", a plan of 0 counting as one.
qint64 devicesPerPrice(const Plan& plan);
// The price of the plan for `deviceCount` devices (its price per device times the count); the
// empty text when the price cannot be read.
QString priceForDevicesText(const Plan& plan, qint64 deviceCount);

// What a card computes once for its plan.
struct PlanCardFacts {
    // The plan has a store product.
    bool hasProduct = false;
    // "day", or a store subscription's period unit.
    QString unit = QStringLiteral("day");
    qint64 units = 0;
    QString unitPrice;
    int discount = 0;
    QString discountRate;
    bool ribbonShown = false;
    // "plan_recommended" for a recommended plan, else "plan_special".
    QString ribbonKey;
};
PlanCardFacts planCardFacts(const Plan& plan, bool storeFlag);

// The two looks of a card: the product brand's and the second brand's. They differ in when a
// discount shows.
enum class PlanCardStyle { Vel, Tesk };

// The texts of a card in the current language; a text that is none is not shown.
struct PlanCardTexts {
    QString name;
    // None when the price cannot be read: such a plan shows no price at all.
    std::optional<QString> price;
    // Shown crossed out.
    std::optional<QString> referencePrice;
    std::optional<QString> discount;
    QString length;
    // The base days without the bonus, crossed out, and the bonus beside them.
    std::optional<QString> struckDays;
    std::optional<QString> bonus;
    std::optional<QString> unitPrice;
    QString devices;
    QString data;
    std::optional<QString> ribbon;
};
PlanCardTexts planCardTexts(const Plan& plan, bool storeFlag, PlanCardStyle style);

} // namespace tesk
