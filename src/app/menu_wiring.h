#pragma once

#include <memory>

namespace tesk {

class MenuHost;

// What the menus ask of the app: the current brand, the router's route and action names, and
// the desktop's link check.
std::shared_ptr<MenuHost> appMenuHost();

// Creates the remote menus over the app (unless a test registered its own), registers them for
// the configuration, the user model, the links and the screens, builds them from the defaults,
// and registers the side menu and contact screens.
void wireMenus();

} // namespace tesk
