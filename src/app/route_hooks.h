#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>

class QWidget;

namespace tesk {

// What the router needs of the parts it wires but that live elsewhere. Each part installs its
// own as it lands; until then the stand-ins below keep every route and action working.
struct RouteHooks {
    // The user model's signed-in test; the stand-in user is signed out.
    std::function<bool()> isSignedIn;
    // The user model's sign-out, started without waiting.
    std::function<void()> signOut;
    // The network repair after its confirmation.
    std::function<QCoro::Task<>(QWidget* context)> repairNetwork;
    // The backup-domain page shown inside a dialog.
    std::function<QWidget*()> buildBackupDomainPage;
    // The phone input's value made of "phone", "isoCode" and "dialCode"; the stand-in keeps
    // those texts in a map.
    std::function<QVariant(const QVariantMap& params)> phoneNumberFromParams;
    // Whether a parameter is a value of the phone input, or an order record; the stand-ins go
    // by the registered type names kPhoneNumberTypeName and kOrderTypeName.
    std::function<bool(const QVariant& value)> isPhoneNumberValue;
    std::function<bool(const QVariant& value)> isOrderValue;
};

RouteHooks& routeHooks();
// Puts every hook back to its stand-in (tests).
void resetRouteHooks();

} // namespace tesk
