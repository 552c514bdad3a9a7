#pragma once

#include "account/phone_number.h"
#include "core/completer.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <variant>

namespace tesk {

// What each routed screen is built with, read from the route's parameters by the route table.
// A value that was absent stays none unless the field has a default.

// Values of the models travel in route parameters as QVariants of these registered type names;
// the route table keeps them only when they are of that type.
inline constexpr const char* kOrderTypeName = "tesk::Order";

// The device list's sign-in callback: retries the sign-in, optionally with a text.
using SignInCallback = std::function<QCoro::Task<>(std::optional<QString>)>;

struct LoginRouteArgs {
    std::optional<QString> name;
    std::optional<QString> password;
    QString previousRoute = QStringLiteral("login");
};

struct CodeRequestRouteArgs {
    QString type = QStringLiteral("register");
    QString name;
    QString previousRoute = QStringLiteral("code");
    // A PhoneNumber of the phone input, or what phoneNumberFromParams made of "phone", "isoCode"
    // and "dialCode".
    std::optional<PhoneNumber> phoneNumber;
    std::optional<bool> isPhone;
};

struct RegisterRouteArgs {
    std::optional<QString> code; // digits only
    QString name;
    std::optional<bool> isPhone;
    std::optional<PhoneNumber> phoneNumber;
    QString previousRoute = QStringLiteral("register");
    std::optional<QString> referral;
    QString registerType;
    std::optional<bool> sub;
    QString type = QStringLiteral("register");
    QString username;
};

struct NodesRouteArgs {
    std::optional<QString> type;
    // 1 for "regular", 2 for "vip", else 0.
    int tier = 0;
};

struct StoreRouteArgs {
    std::optional<qint64> devices;
    std::optional<QString> id;
    std::optional<QString> pid;
    std::optional<bool> showIAP;
    std::optional<QString> type;
};

struct PaymentPendingRouteArgs {
    QVariant currentOrder; // kOrderTypeName, or invalid
    std::optional<QString> fromOid;
    // "oid", "method", "amount", "expire", "payurl", "mode": texts, absent keys left out.
    QVariantMap payment;
    bool qrCode = false;
    QVariant upgradeOrder; // kOrderTypeName, or invalid
};

struct PaymentStatusRouteArgs {
    std::optional<QString> link;
    std::optional<QString> status;
    std::optional<bool> success;
};

struct RedeemRouteArgs {
    std::optional<QString> code;
};

struct FaqRouteArgs {
    std::optional<QString> title;
    bool contain = false;
};

struct TopSitesRouteArgs {
    bool openedAfterConnect = false;
};

struct DeviceListRouteArgs {
    // Kept only when the parameter is a list of maps.
    std::optional<QVariantList> tokens;
    SignInCallback signIn;
};

struct AboutRouteArgs {
    // The logo's asset path, resolved in the background; none when no asset exists.
    Completer<std::optional<QString>> logo;
};

using RouteArgs =
    std::variant<std::monostate, LoginRouteArgs, CodeRequestRouteArgs, RegisterRouteArgs,
                 NodesRouteArgs, StoreRouteArgs, PaymentPendingRouteArgs, PaymentStatusRouteArgs,
                 RedeemRouteArgs, FaqRouteArgs, TopSitesRouteArgs, DeviceListRouteArgs,
                 AboutRouteArgs>;

} // namespace tesk

Q_DECLARE_METATYPE(tesk::SignInCallback)
