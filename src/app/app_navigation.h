#pragma once

#include "ui/navigation.h"

#include <QString>
#include <QVariantMap>

#include <optional>

class QWidget;

namespace tesk {

class Router;

// A name's alias resolved: the route name, and the parameters the alias carries.
struct AliasTarget {
    QString name;
    std::optional<QVariantMap> params;
};
// Aliases are matched exactly (case matters); any other name comes back unchanged.
AliasTarget resolveRouteAlias(const QString& name);

// Whether navigateTo opens a screen or runs an action for the name (after its alias), rather
// than trying it as a link.
bool isNavigableName(const QString& name);

// navigateTo on the app's router: aliases, "home" (the stack replaced), the public routes
// (pushed, replacing the current screen, or replacing the stack), the actions, and any other
// name tried as a link.
void navigateWithRouter(Router& router, const QString& name, QWidget* context,
                        NavigateOptions options);

// The action dialogs.
QWidget* buildNoticeDialog();
QWidget* buildToursResetDialog();

} // namespace tesk
