// Showing the main window: on its first finished page load, or at the latest after the
// reveal delay; the watchdog reloads the dashboard with cleared web data when the first
// load has not finished after the watchdog delay.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "shell.h"

namespace zentrova {

using FirstLoadFlag = std::shared_ptr<std::atomic<bool>>;

inline constexpr std::chrono::seconds reveal_delay{10};
inline constexpr std::chrono::seconds watchdog_delay{20};

FirstLoadFlag make_first_load_flag();

// The main window's page-load handler: the first finished load shows and focuses the
// main window and closes the splash window.
shell::PageLoadHandler page_load_handler(FirstLoadFlag flag);

// "window.location.replace('<dashboard>')", with the URL as a JavaScript string literal.
std::string watchdog_script(const std::string& dashboard_url);

// Starts the reveal fail-safe and then the watchdog, both detached.
shell::Status start_timers(const shell::AppHandle& app, FirstLoadFlag flag,
                           const std::string& dashboard_url);

}  // namespace zentrova
