// The application menu: the platform's standard submenus, then "Vai".
#pragma once

#include <string_view>

#include "settings.h"
#include "shell.h"

namespace zentrova {

// The menu as it is handed to the shell.
shell::Menu app_menu(const Settings& s);

// Builds the menu and makes it the application's menu.
shell::Status install_menu(const shell::AppHandle& app, const Settings& s);

// What the "Vai" commands do; every other id does nothing.
void on_menu_event(const shell::AppHandle& app, std::string_view id, const Settings& s);

}  // namespace zentrova
