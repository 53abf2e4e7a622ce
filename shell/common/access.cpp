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
    return url->host.size() > suffix.size() && url->host.ends_with(suffix);
  }
  return url->host == cls.domain;
}

}  // namespace

bool admits(const AccessRules& rules, std::string_view command, const CallingPage& page,
            std::string_view window) {
  return std::any_of(rules.rules.begin(), rules.rules.end(), [&](const AccessRule& r) {
    return std::find(r.commands.begin(), r.commands.end(), command) != r.commands.end() &&
           std::find(r.windows.begin(), r.windows.end(), window) != r.windows.end() &&
           page_matches(r.page, page);
  });
}

}  // namespace shell
