/*
 * Shows the main window exactly once, driven by one shared atomic flag that the page-load handler
 * and two detached timer threads all consult. The handler sets the flag on the first finished
 * load, shows and focuses main, and closes the splash. After reveal_delay the first timer does the
 * same showing and closing if no load has finished yet. After watchdog_delay the second timer
 * clears the main window's web data and reloads the dashboard, under the same condition. Timer
 * work is posted to the app instead of being done on the timer threads.
 */
#include "reveal.h"

#include <system_error>
#include <thread>

#include "js.h"
#include "windows.h"

namespace zentrova {

FirstLoadFlag make_first_load_flag() { return std::make_shared<std::atomic<bool>>(false); }

shell::PageLoadHandler page_load_handler(FirstLoadFlag flag) {
  return [flag](const shell::Window& main, const std::string&, shell::PageLoadEvent event) {
    if (event != shell::PageLoadEvent::Finished) return;
    // exchange returns the previous value, so only the first finished load gets past here; every
    // later load returns at once.
    if (flag->exchange(true)) return;
    main.show().drop();
    main.focus().drop();
    if (auto splash = main.app().window(label_splash)) splash->close().drop();
  };
}

std::string watchdog_script(const std::string& dashboard_url) {
  return "window.location.replace(" + js_string(dashboard_url) + ")";
}

shell::Status start_timers(const shell::AppHandle& app, FirstLoadFlag flag,
                           const std::string& dashboard_url) {
  try {
    std::thread([app, flag] {
      std::this_thread::sleep_for(reveal_delay);
      // The timers only read the flag and never set it, so a load that finishes after this timer
      // has shown the window still runs the handler's work once.
      if (flag->load()) return;
      app.post([app] {
        if (auto main = app.window(label_main)) main->show().drop();
        if (auto splash = app.window(label_splash)) splash->close().drop();
      }).drop();
    }).detach();
    std::thread([app, flag, script = watchdog_script(dashboard_url)] {
      std::this_thread::sleep_for(watchdog_delay);
      // False here means no load finished within watchdog_delay, even if the reveal timer has
      // already shown the window.
      if (flag->load()) return;
      app.post([app, script] { clear_main_then_eval(app, script); }).drop();
    }).detach();
  } catch (const std::system_error& e) {
    // Thread creation can throw; if the watchdog's thread fails, the reveal thread is already
    // running.
    return shell::Status::failure(std::string("impossibile avviare un timer: ") + e.what());
  }
  return {};
}

}  // namespace zentrova
