/*
 * Connects the remote menus to the app: the host answers their questions from the current theme,
 * the route names and the desktop link check. wireMenus registers the same RemoteMenus object
 * under its own type and as MenuContent, and leaves whatever is already registered in place.
 */
#include "app/menu_wiring.h"

#include "app/app_navigation.h"
#include "app/links.h"
#include "app/route_screens.h"
#include "content/remote_menus.h"
#include "content/screens/contact_page.h"
#include "content/screens/menu_page.h"
#include "core/service_registry.h"
#include "ui/brand_theme.h"

namespace tesk {
namespace {

class AppMenuHost : public MenuHost {
public:
    bool usesSecondBrand() const override { return currentBrandTheme().isSecondBrand(); }
    bool opensRoute(const QString& name) const override { return isNavigableName(name); }
    QCoro::Task<bool> canOpenLink(QString link) override {
        // The tesk:: qualifier is needed: the bare name would find this method again and recurse
        // without end.
        return tesk::canOpenLink(std::move(link));
    }
};

} // namespace

std::shared_ptr<MenuHost> appMenuHost() {
    return std::make_shared<AppMenuHost>();
}

void wireMenus() {
    auto menus = registry().get<RemoteMenus>();
    if (!menus) {
        menus = std::make_shared<RemoteMenus>(appMenuHost());
        registry().replaceSingleton(menus);
        // Until the first configuration is applied the defaults show, their links checked.
        menus->reloadMenus();
    }
    if (!registry().isRegistered<MenuContent>())
        registry().replaceSingleton<MenuContent>(menus);
}

} // namespace tesk
