/*
 * Defines the account screens' routes: for each, a name, a parser that turns the loose route input
 * into typed arguments where the screen takes some, and a factory for the screen. The sign-in,
 * code and registration routes are built by signedOutRoute, which adds a redirect to the account
 * screen for a signed-in user. The device list, account and account management routes have no such
 * redirect.
 */
#include "account/screens/account_routes.h"

#include "account/screens/account_manage_page.h"
#include "account/screens/code_request_page.h"
#include "account/screens/device_list_page.h"
#include "account/screens/login_page.h"
#include "account/screens/my_account_page.h"
#include "account/screens/register_page.h"
#include "account/user_model.h"

#include <algorithm>

namespace tesk {
namespace {

// Keeps ASCII digits only, so "12 34-5" becomes "12345", while digits of other scripts are
// dropped. A text without digits gives an empty string.
QString digitsOnly(const QString& text) {
    QString digits;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.push_back(c);
    }
    return digits;
}

// A phone input's value as it is, else the number a link names by its parts.
std::optional<PhoneNumber> phoneNumberOf(const RouteInput& input) {
    // The typed value has to be tried first, because phoneNumberFromParams gives none when "phone"
    // already holds a PhoneNumber.
    const QVariant phone = input.value("phone");
    if (phone.metaType() == QMetaType::fromType<PhoneNumber>())
        return phone.value<PhoneNumber>();
    return phoneNumberFromParams(input.params);
}

LoginRouteArgs loginArgs(const RouteInput& input) {
    LoginRouteArgs args;
    args.name = input.text("name");
    args.password = input.text("password");
    args.previousRoute = input.previous(QStringLiteral("login"));
    return args;
}

CodeRequestRouteArgs codeRequestArgs(const RouteInput& input) {
    CodeRequestRouteArgs args;
    // An input without a type is taken as a registration, here and in registerArgs.
    args.type = input.textOr("type", QStringLiteral("register"));
    args.name = input.textOr("name", QString());
    args.previousRoute = input.previous(QStringLiteral("code"));
    args.phoneNumber = phoneNumberOf(input);
    args.isPhone = input.optionalFlag("isPhone");
    return args;
}

RegisterRouteArgs registerArgs(const RouteInput& input) {
    RegisterRouteArgs args;
    args.type = input.textOr("type", QStringLiteral("register"));
    args.name = input.textOr("name", QString());
    args.username = input.textOr("username", QString());
    args.registerType = input.textOr("registerType", QString());
    args.previousRoute = input.previous(QStringLiteral("register"));
    args.phoneNumber = phoneNumberOf(input);
    args.isPhone = input.optionalFlag("isPhone");
    // Separators or spaces within the code are stripped. Without a code in the input the field
    // keeps its initial value.
    if (auto code = input.text("code"))
        args.code = digitsOnly(*code);
    args.referral = input.text("referral");
    args.sub = input.optionalFlag("sub");
    return args;
}

DeviceListRouteArgs deviceListArgs(const RouteInput& input) {
    DeviceListRouteArgs args;
    const QVariant tokens = input.value("tokens");
    if (tokens.typeId() == QMetaType::QVariantList) {
        const QVariantList list = tokens.toList();
        // The list is taken whole or not at all: a single entry that is not a map drops all of
        // them, while an empty list passes.
        if (std::all_of(list.begin(), list.end(), isMapValue))
            args.tokens = list;
    }
    const QVariant login = input.value("login");
    // Only a variant holding exactly this callback type is accepted, so a "login" given as text
    // leaves signIn unset.
    if (login.metaType() == QMetaType::fromType<SignInCallback>())
        args.signIn = login.value<SignInCallback>();
    return args;
}

} // namespace

// The sign-in state is read at each call, not when the route is built. None means that the
// requested screen may open.
std::optional<QString> signedInRedirect(const RouteInput&) {
    if (userModelOf()->isSignedIn())
        return QStringLiteral("/account");
    return std::nullopt;
}

namespace {

// The screens of signing in and up, which a signed-in user never sees.
template <typename Screen, typename Args>
ScreenRoute signedOutRoute(QString name, Args (*parse)(const RouteInput&)) {
    // Args is deduced from the parser, so callers name only the screen, and the parser and the
    // factory cannot disagree about the argument type.
    ScreenRoute route(std::move(name), routeArgsParser(parse), screenFactory<Screen, Args>());
    route.redirect = signedInRedirect;
    return route;
}

} // namespace

ScreenRoute loginRoute() {
    return signedOutRoute<LoginPage>(QStringLiteral("login"), loginArgs);
}

ScreenRoute codeRequestRoute() {
    return signedOutRoute<CodeRequestPage>(QStringLiteral("code"), codeRequestArgs);
}

ScreenRoute registerRoute() {
    return signedOutRoute<RegisterPage>(QStringLiteral("register"), registerArgs);
}

// Opens whatever the sign-in state. The sign-in to continue with, if there is one, comes along as
// the callback in the arguments.
ScreenRoute deviceListRoute() {
    return ScreenRoute(QStringLiteral("unbind"), routeArgsParser(deviceListArgs),
                       screenFactory<DeviceListPage, DeviceListRouteArgs>());
}

// The empty parser stands for a screen without arguments. This is the screen signedInRedirect
// leads to, so giving it that redirect would send a signed-in user back to where they already are.
ScreenRoute myAccountRoute() {
    return ScreenRoute(QStringLiteral("account"), {}, screenFactory<MyAccountPage>());
}

// No redirect is needed for a user without an account, because AccountManagePage checks the
// sign-in state itself and shows the dialog.
ScreenRoute accountManageRoute() {
    ScreenRoute route(QStringLiteral("accountManage"), {}, screenFactory<AccountManagePage>());
    // These spellings differ from the main name only in case and hyphen, and lead to the same
    // screen.
    for (const char* alias : {"accountmanage", "account-manage"})
        route.aliases.push_back({QLatin1String(alias), std::nullopt});
    return route;
}

} // namespace tesk
