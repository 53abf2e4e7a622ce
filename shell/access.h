// Access rules for the command bridge: which pages, in which windows, may call which
// commands. Matching is a pure function of the rules, the command, the calling page
// and the window label.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Pages an entry admits: the shell's own embedded pages, or https pages on `domain`
// (exactly, or any sub-domain when `subdomains`) at `port`.
struct PageClass {
  enum class Kind { Embedded, Remote } kind = Kind::Embedded;
  std::string domain;
  bool subdomains = false;
  int port = 443;
};

struct AccessRule {
  PageClass page;
  std::vector<std::string> windows;   // exact window labels
  std::vector<std::string> commands;  // command names granted
};

struct AccessRules {
  std::vector<AccessRule> rules;
};

// The calling page as the web engine reports it.
struct CallingPage {
  bool embedded = false;  // served by the shell's own scheme
  std::string url;        // the page's full URL
};

bool admits(const AccessRules& rules, std::string_view command, const CallingPage& page,
            std::string_view window);

// The shell's own commands, answered for the calling window.
inline constexpr std::string_view cmd_start_dragging = "window.start_dragging";
inline constexpr std::string_view cmd_app_name = "app.name";
inline constexpr std::string_view cmd_app_version = "app.version";
inline constexpr std::string_view cmd_app_identifier = "app.identifier";
inline constexpr std::string_view cmd_inner_size = "window.inner_size";
inline constexpr std::string_view cmd_outer_position = "window.outer_position";
inline constexpr std::string_view cmd_scale_factor = "window.scale_factor";
inline constexpr std::string_view cmd_title = "window.title";
inline constexpr std::string_view cmd_is_maximized = "window.is_maximized";
inline constexpr std::string_view cmd_is_fullscreen = "window.is_fullscreen";

// The default set: reading the application's identity and the calling window's state.
// Dragging is not in it. The notification and window-state facilities have no page-side
// commands at all.
std::vector<std::string> default_command_set();

}  // namespace shell
