// A small parser for absolute URLs: scheme, host, port, path, query and fragment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct Url {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets for IPv6 literals
  std::optional<int> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The explicit port, else the scheme's default (443 for https, 80 for http), else -1.
  int effective_port() const;
};

// Answers std::nullopt for text that is not an absolute URL (no scheme, a bad port,
// "http"/"https" without a host, spaces or control characters).
std::optional<Url> parse_url(std::string_view text);

}  // namespace shell
