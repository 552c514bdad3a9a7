/*
 * Works out what a plan card shows, first as numbers and then as translated texts. planCardTexts
 * builds on planCardFacts, which settles the unit and the count of units before it derives the
 * unit price from them. A store subscription can replace the day as the unit only when the store
 * flag is set; otherwise the length comes from the plan's minutes. Amounts are compared and cut as
 * whole hundredths, and an unreadable price leaves out the texts that rest on it. No state is kept
 * between calls, but the texts follow the current language and locale.
 */
#include "store/plan_texts.h"

#include "core/format.h"
#include "core/localisation.h"
#include "store/plan.h"
#include "store/prices.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace tesk {
namespace {

constexpr qint64 kMinutesPerDay = 1440;

const QString kRmb = QStringLiteral("rmb");

// Whole days of a length in minutes, rounded down.
qint64 wholeDays(qint64 minutes) {
    // Integer division cuts toward zero, so a negative length with a remainder needs one day less:
    // -1500 minutes divide to -1 with -60 left over, which gives -2, while 1500 minutes give 1.
    const qint64 days = minutes / kMinutesPerDay;
    return minutes < 0 && minutes % kMinutesPerDay != 0 ? days - 1 : days;
}

// The plan's own price in whole hundredths; none when it cannot be read.
std::optional<qint64> ownHundredths(const Plan& plan) {
    const std::optional<double> price = planPriceIn(plan, kRmb);
    return price ? wholeHundredths(*price) : std::nullopt;
}

// A true result also promises that storeProduct holds a value, which planDays and planCardFacts
// rely on when they dereference it.
bool usesSubscription(const Plan& plan, bool storeFlag) {
    return storeFlag && plan.storeProduct && plan.storeProduct->isSubscription;
}

QString number(qint64 value) {
    return QString::number(value);
}

} // namespace

std::optional<qint64> pointPlanShownPoints(const Plan& plan) {
    if (!plan.price.is_object())
        return std::nullopt;
    const auto points = plan.price.find("points");
    if (points == plan.price.end())
        return std::nullopt;
    // A number with a fraction reads as "2.5" or "25.0", never as a whole number.
    QString text;
    // For a fraction, a flag or another type the text stays empty, fails the pattern below and
    // gives none.
    if (points->is_string())
        text = fromStd(points->get<std::string>());
    else if (points->is_number_integer())
        text = fromStd(points->dump());
    // Stricter than toLongLong alone, which would also accept a leading plus or space.
    static const QRegularExpression whole(QStringLiteral("^-?[0-9]+$"));
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    // Digits beyond the 64-bit range match the pattern and are caught only here.
    bool read = false;
    const qint64 value = text.toLongLong(&read);
    if (!read)
        return std::nullopt;
    // Rounds down on both sides of zero: 25 gives 2, and -25 gives -((25 + 9) / 10) = -3, where
    // plain division would stop at -2.
    return value >= 0 ? value / 10 : -((-value + 9) / 10);
}

int discountPercent(const Plan& plan) {
    const std::optional<double> reference = referencePrice(plan);
    const std::optional<qint64> referenceCents =
        reference ? wholeHundredths(*reference) : std::nullopt;
    const std::optional<qint64> priceCents = ownHundredths(plan);
    // A reference of zero has to leave here, as it is the divisor below.
    if (!referenceCents || *referenceCents == 0 || !priceCents)
        return 0;
    // With a reference of 10.00 and a price of 7.50 this is (1000 - 750) * 100 / 1000 = 25. A
    // price of 12.00 gives -20.
    const double percent = double(*referenceCents - *priceCents) * 100.0 / double(*referenceCents);
    return int(std::lround(percent));
}

QString discountRateText(int percent) {
    // A plan dearer than its reference goes past ten: -20 percent leaves 120 here and shows as 12.
    const int tenths = 100 - percent;
    const QLocale locale;
    // Full tens are formatted as an integer so that no ",0" or ".0" follows; 12 percent off leaves
    // 88 and takes the decimal form, 8.8.
    if (tenths % 10 == 0)
        return locale.toString(tenths / 10);
    return locale.toString(double(tenths) / 10.0, 'f', 1);
}

QString unitPriceText(const Plan& plan, qint64 units) {
    const std::optional<double> price = planPriceIn(plan, kRmb);
    // The units are checked before they become a divisor. hasReadablePrice adds the test that the
    // amount also fits whole hundredths.
    if (units <= 0 || !price || !hasReadablePrice(plan, kRmb))
        return {};
    // The quotient stays a fraction until formatPlanPrice cuts it: 10.00 over 30 days is 0.333 and
    // shows as 0.33. The store's text is not asked for, since it would replace the amount passed
    // in.
    return formatPlanPrice(plan, false, kRmb, *price / double(units));
}

qint64 planDays(const Plan& plan, bool storeFlag) {
    if (usesSubscription(plan, storeFlag) && plan.storeProduct->periodCount)
        return *plan.storeProduct->periodCount;
    return wholeDays(plan.time);
}

qint64 devicesPerPrice(const Plan& plan) {
    return plan.link > 0 ? plan.link : 1;
}

QString priceForDevicesText(const Plan& plan, qint64 deviceCount) {
    const std::optional<double> price = planPriceIn(plan, kRmb);
    if (!price || !hasReadablePrice(plan, kRmb))
        return {};
    // A price of 30.00 with a link of 3 costs 30 * 5 / 3 = 50.00 for five devices. devicesPerPrice
    // is at least 1, so the divisor cannot be zero.
    return formatPlanPrice(plan, false, kRmb,
                           *price * double(deviceCount) / double(devicesPerPrice(plan)));
}

PlanCardFacts planCardFacts(const Plan& plan, bool storeFlag) {
    PlanCardFacts facts;
    facts.hasProduct = plan.storeProduct.has_value();
    if (usesSubscription(plan, storeFlag))
        facts.unit = plan.storeProduct->periodUnit.value_or(QStringLiteral("day"));
    // Has to be set before the unit price, which divides by it; a plan shorter than a day has 0
    // units and so an empty unit price.
    facts.units = planDays(plan, storeFlag);
    facts.unitPrice = unitPriceText(plan, facts.units);
    facts.discount = discountPercent(plan);
    facts.discountRate = discountRateText(facts.discount);
    facts.ribbonShown = plan.popular || plan.recommended;
    // Recommended outranks popular when a plan is both. The key is filled in even for a plan with
    // neither flag, so ribbonShown decides whether it is used.
    facts.ribbonKey =
        plan.recommended ? QStringLiteral("plan_recommended") : QStringLiteral("plan_special");
    return facts;
}

PlanCardTexts planCardTexts(const Plan& plan, bool storeFlag, PlanCardStyle style) {
    const PlanCardFacts facts = planCardFacts(plan, storeFlag);
    PlanCardTexts texts;
    texts.name = storeFlag && facts.hasProduct ? plan.storeProduct->name : planDisplayName(plan);

    const QString price = formatPlanPrice(plan, storeFlag);
    if (!price.isEmpty())
        texts.price = price;
    // Tied to the price text, so that a card never shows a crossed-out price alone.
    if (texts.price && hasReferencePrice(plan, storeFlag))
        texts.referencePrice = referencePriceText(plan, storeFlag);
    // Both styles need the plan's own flag. Tesk then shows the rate even at 0 or below, while the
    // other style asks for at least 1 percent.
    const bool discountShown = style == PlanCardStyle::Tesk
                                   ? plan.show_discount_rate
                                   : plan.show_discount_rate && facts.discount >= 1;
    // A price that cannot be read has no discount to tell of.
    if (discountShown && hasReadablePrice(plan, kRmb)) {
        texts.discount = translate(QStringLiteral("plan_discount_rate"), std::nullopt,
                                   {{QStringLiteral("percentage_off"), number(facts.discount)},
                                    {QStringLiteral("remaining_price"), facts.discountRate}});
    }

    const QString unit = facts.unit;
    // The translation keys and placeholders are built from the unit: "day" looks up "days_display"
    // and fills "days" and "day_unit". A new unit therefore needs translations under these names.
    texts.length =
        translate(unit + QStringLiteral("s_display"), std::nullopt,
                  {{unit + u's', number(facts.units)},
                   {unit + QStringLiteral("_unit"), translate(unit + QStringLiteral("_unit"))}});

    // A bonus needs the base length it is added to; a plan that states none has no bonus to
    // show, though its time counts entirely as bonus.
    const bool bonusShown = plan.bonusTime > 0 && plan.time_display > 0 &&
                            !(storeFlag && facts.hasProduct && plan.storeProduct->isSubscription);
    if (bonusShown) {
        // Base and bonus are each rounded down to days on their own: a time_display of 43200 and a
        // bonusTime of 4320 give 30 struck days and 3 bonus days.
        const QString baseDays = number(wholeDays(plan.time_display));
        texts.struckDays = baseDays;
        texts.bonus =
            translate(QStringLiteral("plan_time_bonus"), std::nullopt,
                      {{QStringLiteral("days"), baseDays},
                       {QStringLiteral("days_bonus"), number(wholeDays(plan.bonusTime))}});
    }

    if (plan.show_unit_price && !facts.unitPrice.isEmpty()) {
        // For the unit "day" the candidates are "plan_day_unit" and "day_unit".
        const QString unitName =
            translateFirst({QStringLiteral("plan_") + unit + QStringLiteral("_unit"),
                            unit + QStringLiteral("_unit")});
        texts.unitPrice = translate(QStringLiteral("plan_unit_price"), std::nullopt,
                                    {{QStringLiteral("plan_unit_price"), facts.unitPrice},
                                     {QStringLiteral("plan_unit"), unitName}});
    }

    // A plan that names no device count covers one, as its checkout sells it.
    const qint64 devices = devicesPerPrice(plan);
    texts.devices = translate(devices == 1 ? QStringLiteral("plan_device")
                                           : QStringLiteral("plan_device_plural"),
                              std::nullopt, {{QStringLiteral("count"), number(devices)}});
    // A negative flow means unlimited data; 0 is formatted as a size like any other.
    texts.data =
        translate(QStringLiteral("plan_data"), std::nullopt,
                  {{QStringLiteral("data"), plan.flow < 0 ? translate(QStringLiteral("unlimited"))
                                                          : formatByteSize(double(plan.flow))}});
    if (facts.ribbonShown)
        texts.ribbon = translate(facts.ribbonKey);
    return texts;
}

} // namespace tesk
