#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tesk {

struct Plan;

// What a mobile store's purchase service tells of one product. The two stores describe the same
// things differently; only store editions ever see one.
struct StoreProductDetails {
    enum class Kind { AppStore, GooglePlay };
    struct PricingPhase {
        int billingCycleCount = 0;
        QString billingPeriod;
    };

    Kind kind = Kind::AppStore;
    QString id;
    QString title;
    // The store's formatted price ("US$9.99").
    QString priceText;
    QString currencyCode;
    QString currencySymbol;
    // App Store: the price as a decimal text; its subscription period, when it is one.
    QString priceDecimal;
    std::optional<int> periodUnits;
    QString periodUnitName;
    // Google Play: the numeric price, whether it is a subscription, and the pricing phases of
    // the subscription offer chosen for it.
    double rawPrice = 0;
    bool subscriptionType = false;
    std::vector<PricingPhase> offerPhases;
};

// A store's product as a plan carries it.
struct StoreProduct {
    QString id;
    QString name;
    // Possibly with a line break after a long currency prefix.
    QString priceText;
    // The amounts as a store receipt carries them: the keys are currency codes in double quotes.
    QString priceMapJson;
    bool isSubscription = false;
    std::optional<int> periodCount;
    std::optional<QString> periodUnit;
};

// Gives the plan its store product from the store's details; none changes nothing.
void attachStoreProduct(Plan& plan, const std::optional<StoreProductDetails>& details);

} // namespace tesk
