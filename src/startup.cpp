/*
 * Wires the program together. run builds the shell app with single-instance, window-state,
 * notification, command and menu handling, and the setup hook does the start-up work inside it.
 * The hook installs the menu and probes the service to choose the first URL. It then opens the
 * splash, creates the hidden main window with its handlers, and starts the timers, which share one
 * first-load flag with the page-load handler. A second launch only brings the existing main window
 * forward.
 */
#include "startup.h"

#include <cstdio>
#include <cstdlib>

#include "first_url.h"
#include "downloads.h"
#include "navigation.h"
#include "menu.h"
#include "notify.h"
#include "page_script.h"
#include "probe.h"
#include "relocation.h"
#include "reveal.h"
#include "windows.h"

namespace zentrova {
namespace {

void second_start(const shell::AppHandle& app, std::vector<std::string>, std::string) {
  // Arguments and working folder are ignored; a hidden main window stays hidden.
  auto main = app.window(label_main);
  if (!main) return;
  main->unminimize().drop();
  main->focus().drop();
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // _Exit skips atexit handlers and static destructors, which is why stderr is flushed by hand
  // first.
  std::_Exit(1);
}

}  // namespace

shell::SetupHook setup_hook(const Settings& s) {
  return [s](const shell::AppHandle& app) -> shell::Status {
    // A menu failure ends setup before any window exists.
    if (auto menu = install_menu(app, s); !menu.ok()) return menu;
    FirstLoadFlag flag = make_first_load_flag();
    auto first = first_url(probe(s.service_domain, s.service_port), s.dashboard_url);
    // Without a usable first URL the process ends here with exit code 1; no status goes back to
    // the shell.
    if (!first) fatal(first.error());
    // A splash failure is ignored; the handler and the timers close the splash only when it
    // exists.
    create_splash(app).drop();
    MainWindowHandlers handlers;
    handlers.page_script = std::string(page_script());
    handlers.navigation = navigation_policy(app, s);
    handlers.download = download_handler(app);
    // The same flag goes to start_timers below, so the timers skip their work once a load has
    // finished.
    handlers.page_load = page_load_handler(flag);
    auto main = create_main(app, first.value(), std::move(handlers));
    if (!main) return main.status();
    return start_timers(app, flag, s.dashboard_url);
  };
}

int run(int argc, char** argv) {
  // Runs before settings or the shell are touched.
  relocation::check();
  const Settings& s = settings();
  shell::AppBuilder builder;
  builder.single_instance(second_start)
      .window_state(shell::state_flags::size | shell::state_flags::position |
                    shell::state_flags::maximized | shell::state_flags::decorations |
                    shell::state_flags::fullscreen)
      .notifications()
      .on_command(handle_command)
      .on_menu_event([s](const shell::AppHandle& app, std::string_view id) { on_menu_event(app, id, s); })
      .setup(setup_hook(s));
  auto app = builder.build(shell_config(s), argc, argv);
  if (!app) {
    std::fprintf(stderr, "errore durante l'avvio di Zentrova desktop: %s\n", app.error().c_str());
    return 1;
  }
  app.value().run();
}

}  // namespace zentrova
