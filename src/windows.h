// The splash and main windows.
#pragma once

#include "shell.h"

namespace zentrova {

inline constexpr const char* label_main = "main";
inline constexpr const char* label_splash = "splash";
inline constexpr const char* main_title = "Zentrova — Analisi Tattica Video";

// The borderless splash window on the embedded splash page.
shell::Result<shell::Window> create_splash(const shell::AppHandle& app);

struct MainWindowHandlers {
  std::string page_script;  // empty: none
  shell::NavigationHandler navigation;
  shell::DownloadHandler download;
  shell::PageLoadHandler page_load;
};

// Clears all web data of the main window, then runs `script` in it (also when clearing
// failed). Nothing when there is no main window.
void clear_main_then_eval(const shell::AppHandle& app, std::string script);

// The hidden main window on its first page.
shell::Result<shell::Window> create_main(const shell::AppHandle& app, shell::Content first,
                                         MainWindowHandlers handlers);

}  // namespace zentrova
