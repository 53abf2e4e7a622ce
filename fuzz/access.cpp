// The access-rule matcher on arbitrary command, page URL and window label, with the
// program's own rules and with one rule made from the input. Whatever it admits is an
// https page of the rule's domain on the rule's port, in one of the rule's windows.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "access.h"
#include "check.h"
#include "notify.h"
#include "settings.h"

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Read the way a browser reads it: the authority ends at the first of "/?#\", user
// information goes up to the last "@". True when the page is https on `domain` (or a
// sub-domain when allowed) at `port`.
bool https_page_of(const std::string& text, const std::string& domain, bool subdomains, int port) {
  const std::string t = lower(text);
  if (!t.starts_with("https://")) return false;
  std::string authority = t.substr(8, t.find_first_of("/?#\\", 8) - 8);
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  if (authority.starts_with('[')) return false;  // no rule names an address
  std::string host = authority;
  int p = 443;
  if (auto colon = authority.rfind(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    const std::string digits = authority.substr(colon + 1);
    if (!digits.empty()) {
      if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
      p = std::stoi(digits);
    }
  }
  if (p != port) return false;
  if (host == domain) return true;
  return subdomains && host.size() > domain.size() + 1 && host.ends_with("." + domain);
}

const std::string& one_of(FuzzedDataProvider& in, const std::vector<std::string>& known) {
  return known[in.ConsumeIntegralInRange<std::size_t>(0, known.size() - 1)];
}

std::string pick(FuzzedDataProvider& in, const std::vector<std::string>& known) {
  if (in.ConsumeBool()) return one_of(in, known);
  return in.ConsumeRandomLengthString(64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  static const shell::Config config = zentrova::shell_config(zentrova::settings());
  static const std::vector<std::string> commands = [] {
    auto c = shell::default_command_set();
    c.push_back(zentrova::cmd_notify);
    c.push_back(std::string(shell::cmd_start_dragging));
    return c;
  }();
  static const std::vector<std::string> windows{"main", "preview", "splash", "Main", "main "};
  const auto& s = zentrova::settings();

  shell::CallingPage page;
  page.embedded = in.ConsumeBool();
  const std::vector<std::string> prefixes{"https://" + s.service_domain + ":" + std::to_string(s.service_port),
                                          "https://app." + s.service_domain + ":" + std::to_string(s.service_port),
                                          "http://" + s.service_domain, "https://", "zt://localhost"};
  page.url = (in.ConsumeBool() ? one_of(in, prefixes) : std::string()) + in.ConsumeRandomLengthString(256);
  const std::string command = pick(in, commands);
  const std::string window = pick(in, windows);

  if (shell::admits(config.access, command, page, window)) {
    if (command == shell::cmd_start_dragging) {
      ZT_CHECK(page.embedded && window == "splash", "dragging: the splash page in its window only");
    } else {
      ZT_CHECK(window == "main" || window == "preview", "commands in main and preview only");
      ZT_CHECK(page.embedded || https_page_of(page.url, s.service_domain, true, s.service_port),
               "a remote page outside the service");
    }
  }

  // One rule from the input.
  shell::AccessRules rules;
  shell::AccessRule r;
  r.page.kind = shell::PageClass::Kind::Remote;
  // Rules name plain host names.
  for (char c : lower(in.ConsumeRandomLengthString(32)))
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') r.page.domain += c;
  r.page.subdomains = in.ConsumeBool();
  r.page.port = in.ConsumeIntegralInRange<int>(0, 65535);
  r.windows = {in.ConsumeRandomLengthString(16)};
  r.commands = {command};
  rules.rules.push_back(r);
  if (shell::admits(rules, command, page, window)) {
    ZT_CHECK(!page.embedded, "embedded page admitted by a remote rule");
    ZT_CHECK(window == r.windows[0], "window outside the rule");
    ZT_CHECK(https_page_of(page.url, r.page.domain, r.page.subdomains, r.page.port), "page outside the rule");
  }
  return 0;
}
