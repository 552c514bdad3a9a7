#pragma once

#include "account/phone_number.h"
#include "ui/screen_route.h"

#include <QMetaType>
#include <QString>
#include <QVariantList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace tesk {

// What the account screens are built with, read from their routes' parameters. A value that was
// absent stays none unless the field has a default.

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

// The device list's sign-in callback: retries the sign-in, optionally with a text.
using SignInCallback = std::function<QCoro::Task<>(std::optional<QString>)>;

struct DeviceListRouteArgs {
    // Kept only when the parameter is a list of maps.
    std::optional<QVariantList> tokens;
    SignInCallback signIn;
};

// A signed-in user who opens a sign-in, code or register screen sees the account instead.
std::optional<QString> signedInRedirect(const RouteInput& input);

ScreenRoute loginRoute();
ScreenRoute codeRequestRoute();
ScreenRoute registerRoute();
ScreenRoute deviceListRoute();
ScreenRoute myAccountRoute();
ScreenRoute accountManageRoute();

} // namespace tesk

Q_DECLARE_METATYPE(tesk::SignInCallback)
