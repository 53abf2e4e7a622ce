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

// Built-in command of the shell: starts a drag of the calling window.
inline constexpr std::string_view cmd_start_dragging = "window.start_dragging";

}  // namespace shell
