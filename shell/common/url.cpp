/*
 * Splits URL text into scheme, host, port, path, query and fragment without percent-decoding. The
 * parts are peeled in a fixed order: fragment first, then query, then the authority after "//".
 * Because of that order, a "?" inside the fragment stays in the fragment. Web schemes must have a
 * non-empty host, and they get "/" as the path when none was written.
 */
#include "url.h"

#include <algorithm>
#include <cctype>

namespace shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool valid_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

// Without an explicit port, https gives 443 and http gives 80; any other scheme gives -1.
int Url::effective_port() const {
  if (port) return *port;
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return -1;
}

std::optional<Url> parse_url(std::string_view text) {
  // Any control byte, space or DEL anywhere rejects the whole text, including NUL and line breaks.
  if (std::any_of(text.begin(), text.end(),
                  [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
    return std::nullopt;
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  if (!valid_scheme(text.substr(0, colon))) return std::nullopt;
  Url url;
  url.scheme = lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // Browsers end the authority at a backslash; a host read past one is not the page's.
    if (authority.find('\\') != std::string_view::npos) return std::nullopt;
    url.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
      authority = authority.substr(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
      auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      // The brackets are stripped from a bracketed host; anything after "]" must be empty or a
      // colon followed by a port.
      host = authority.substr(1, close - 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        port = after.substr(1);
      }
    } else if (auto pc = authority.rfind(':'); pc != std::string_view::npos) {
      host = authority.substr(0, pc);
      port = authority.substr(pc + 1);
    }
    if (!port.empty()) {
      // Allowing at most five digits keeps stoi from overflowing, and the range test then rejects
      // values such as 70000. An empty port after a colon leaves the port unset.
      if (port.size() > 5 || !std::all_of(port.begin(), port.end(),
                                          [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
      int p = std::stoi(std::string(port));
      if (p > 65535) return std::nullopt;
      url.port = p;
    }
    url.host = lower(host);
  } else {
    url.path = std::string(rest);
  }
  if ((url.scheme == "http" || url.scheme == "https") && url.host.empty()) return std::nullopt;
  if ((url.scheme == "http" || url.scheme == "https") && url.path.empty()) url.path = "/";
  return url;
}

}  // namespace shell
