/*
 * Builds the application menu from the settings and carries out its "Vai" commands; install_menu
 * goes through app_menu, and on_menu_event receives the command ids those items were given. Every
 * shell call's result is dropped, so a failed command leaves no trace.
 */
#include "menu.h"

#include "js.h"
#include "preview.h"
#include "windows.h"

namespace zentrova {

shell::Menu app_menu(const Settings& s) {
  shell::Menu menu = shell::standard_menu(product_name, version);
  shell::AboutInfo about{product_name,
                         version,
                         "Zentrova desktop — Analisi tattica video",
                         "© Zentrova. Tutti i diritti riservati.",
                         s.service_origin,
                         s.service_domain};
  using shell::MenuItem;
  menu.submenus.push_back(
      {"Vai",
       {MenuItem::about_item("Informazioni su Zentrova", about), MenuItem::separator(),
        MenuItem::command("nav_back", "Indietro"), MenuItem::command("nav_forward", "Avanti"),
        MenuItem::command("nav_reload", "Ricarica", "CmdOrCtrl+R"),
        MenuItem::command("nav_home", "Home", "CmdOrCtrl+Shift+H"),
        MenuItem::command("download_preview", "Scarica file in anteprima", "CmdOrCtrl+Shift+S"),
        MenuItem::command("print_page", "Stampa…", "CmdOrCtrl+P"), MenuItem::separator(),
        MenuItem::command("reset_webdata", "Svuota dati web e ricarica")}});
  return menu;
}

shell::Status install_menu(const shell::AppHandle& app, const Settings& s) { return app.set_menu(app_menu(s)); }

void on_menu_event(const shell::AppHandle& app, std::string_view id, const Settings& s) {
  if (id == "download_preview") {
    download_preview(app);
    return;
  }
  if (id == "print_page") {
    // Printing goes to the focused window, with the preview checked before the main one; with
    // neither focused, the main window prints if it exists.
    for (const char* label : {label_preview, label_main}) {
      auto w = app.window(label);
      if (w && w->has_focus()) {
        w->print().drop();
        return;
      }
    }
    if (auto main = app.window(label_main)) main->print().drop();
    return;
  }
  // The remaining commands all act on the main window, so without one nothing happens.
  auto main = app.window(label_main);
  if (!main) return;
  if (id == "nav_back") {
    main->eval("history.back()").drop();
  } else if (id == "nav_forward") {
    main->eval("history.forward()").drop();
  } else if (id == "nav_reload") {
    main->reload().drop();
  } else if (id == "nav_home") {
    // js_string turns the URL into a quoted literal, so quotes or backslashes in it cannot end the
    // string and change the script.
    main->eval("window.location.href = " + js_string(s.dashboard_url)).drop();
  } else if (id == "reset_webdata") {
    clear_main_then_eval(app, "window.location.replace(" + js_string(s.service_origin) + ")");
  }
}

}  // namespace zentrova
