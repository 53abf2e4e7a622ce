/*
 * Builds the two application windows through the shell's window builder, and reloads the main one
 * after clearing its data. The splash is a fixed-size, undecorated, always-on-top window. The main
 * window starts hidden, so other code must show it, and it gets only the handlers that were set.
 */
#include "windows.h"

namespace zentrova {

shell::Result<shell::Window> create_splash(const shell::AppHandle& app) {
  return shell::WindowBuilder(app, label_splash, shell::Content::embedded("splash.html"))
      .title("Zentrova")
      .inner_size(420, 280)
      .resizable(false)
      .decorations(false)
      .always_on_top(true)
      .center()
      .background({255, 255, 255, 255})
      .build();
}

void clear_main_then_eval(const shell::AppHandle& app, std::string script) {
  auto main = app.window(label_main);
  if (!main) return;
  // The callback looks main up again by label instead of holding it, so a window closed meanwhile
  // is skipped; the clearing status is ignored.
  main->clear_website_data([app, script = std::move(script)](shell::Status) {
        if (auto m = app.window(label_main)) m->eval(script).drop();
      }).drop();
}

shell::Result<shell::Window> create_main(const shell::AppHandle& app, shell::Content first,
                                         MainWindowHandlers handlers) {
  shell::WindowBuilder b(app, label_main, std::move(first));
  b.visible(false)
      .title(main_title)
      .inner_size(1280, 832)
      .min_inner_size(900, 600)
      .background({249, 115, 22, 255})
      .title_bar(shell::TitleBarStyle::Transparent)
      .appearance(shell::Appearance::Dark);
  // Empty or unset handlers are not installed, so a default-constructed MainWindowHandlers gives a
  // plain window.
  if (!handlers.page_script.empty()) b.initialization_script(std::move(handlers.page_script));
  if (handlers.navigation) b.on_navigation(std::move(handlers.navigation));
  if (handlers.download) b.on_download(std::move(handlers.download));
  if (handlers.page_load) b.on_page_load(std::move(handlers.page_load));
  return b.build();
}

}  // namespace zentrova
