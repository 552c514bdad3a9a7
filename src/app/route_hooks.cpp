#include "app/route_hooks.h"

#include "ui/route_args.h"

#include <QLabel>

namespace tesk {
namespace {

// Compares the exact registered type name, which avoids a dependency on the type itself; an
// invalid value never matches.
bool isTypeNamed(const QVariant& value, const char* name) {
    return value.isValid() && value.metaType().name() &&
           qstrcmp(value.metaType().name(), name) == 0;
}

RouteHooks standIns() {
    RouteHooks hooks;
    hooks.isSignedIn = [] { return false; };
    hooks.signOut = [] {};
    hooks.repairNetwork = [](QWidget*) -> QCoro::Task<> { co_return; };
    hooks.buildBackupDomainPage = []() -> QWidget* {
        auto* page = new QLabel(QStringLiteral("backupDomain"));
        page->setObjectName(QStringLiteral("backupDomainPage"));
        page->setAlignment(Qt::AlignCenter);
        page->setMinimumHeight(200);
        return page;
    };
    hooks.phoneNumberFromParams = [](const QVariantMap& params) -> QVariant {
        QVariantMap phone;
        for (const char* key : {"phone", "isoCode", "dialCode"}) {
            // Missing or null entries are skipped: "phone" and "dialCode" alone give a map of two
            // texts, and none of the three gives an invalid QVariant, not an empty map.
            const QVariant value = params.value(QLatin1String(key));
            if (value.isValid() && !value.isNull())
                phone.insert(QLatin1String(key), value.toString());
        }
        return phone.isEmpty() ? QVariant() : QVariant(phone);
    };
    hooks.isPhoneNumberValue = [](const QVariant& value) {
        return isTypeNamed(value, kPhoneNumberTypeName);
    };
    hooks.isOrderValue = [](const QVariant& value) { return isTypeNamed(value, kOrderTypeName); };
    return hooks;
}

} // namespace

RouteHooks& routeHooks() {
    static RouteHooks hooks = standIns();
    return hooks;
}

void resetRouteHooks() {
    routeHooks() = standIns();
}

} // namespace tesk
