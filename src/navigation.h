// The main window's navigation policy: a decision from the target URL, and the glue
// that carries it out without blocking the web view.
#pragma once

#include <string>

#include "settings.h"
#include "shell.h"
#include "url.h"

namespace zentrova {

enum class NavAction {
  Proceed,         // stays in the window
  OpenExternally,  // default browser or mail program; cancelled here
  Download,        // the program's own storage-file download; cancelled here
  Preview,         // the preview window; cancelled here
  Block,           // cancelled, nothing else
};

struct NavDecision {
  NavAction action = NavAction::Proceed;
  std::string url;  // what the action gets: the text as given, or without its fragment for Preview
};

inline constexpr const char* preview_marker = "clpreview";
inline constexpr const char* storage_path_marker = "/storage/v1/object/";

// `text` is the target's normalized text; `url` its parse.
NavDecision decide_navigation(const shell::Url& url, const std::string& text, const Settings& s);

// The policy installed on the main window.
shell::NavigationHandler navigation_policy(const shell::AppHandle& app, const Settings& s);

}  // namespace zentrova
