/*
 * Decides whether a command call is allowed. admits grants it when any single rule names the
 * command, lists the window label exactly, and matches the calling page. Page matching parses the
 * URL with parse_url and requires https on the rule's port, with the port defaulting to 443 when
 * none is written.
 */
#include "access.h"

#include <algorithm>

#include "url.h"

namespace shell {
namespace {

bool page_matches(const PageClass& cls, const CallingPage& page) {
  if (cls.kind == PageClass::Kind::Embedded) return page.embedded;
  if (page.embedded) return false;
  auto url = parse_url(page.url);
  if (!url || url->scheme != "https" || url->effective_port() != cls.port) return false;
  if (cls.subdomains) {
    const std::string suffix = "." + cls.domain;
    // With subdomains set, the bare domain itself does not match: the host must be longer than
    // ".domain", so "a.example.org" passes and "example.org" does not.
    return url->host.size() > suffix.size() && url->host.ends_with(suffix);
  }
  return url->host == cls.domain;
}

}  // namespace

std::vector<std::string> default_command_set() {
  return {std::string(cmd_app_name),       std::string(cmd_app_version),
          std::string(cmd_app_identifier), std::string(cmd_inner_size),
          std::string(cmd_outer_position), std::string(cmd_scale_factor),
          std::string(cmd_title),          std::string(cmd_is_maximized),
          std::string(cmd_is_fullscreen)};
}

bool admits(const AccessRules& rules, std::string_view command, const CallingPage& page,
            std::string_view window) {
  return std::any_of(rules.rules.begin(), rules.rules.end(), [&](const AccessRule& r) {
    return std::find(r.commands.begin(), r.commands.end(), command) != r.commands.end() &&
           std::find(r.windows.begin(), r.windows.end(), window) != r.windows.end() &&
           page_matches(r.page, page);
  });
}

}  // namespace shell
