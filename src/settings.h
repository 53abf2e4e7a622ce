// The built-in settings: identity, the values derived from the service origin, and the
// access rules handed to the shell.
#pragma once

#include <string>
#include <string_view>

#include "shell.h"

namespace zentrova {

struct Settings {
  std::string service_origin;  // https://domain[:port]
  std::string service_domain;
  int service_port = 443;
  std::string dashboard_url;
  std::string storage_suffix;
  std::string bundle_id;
};

inline constexpr const char* product_name = "Zentrova";
inline constexpr const char* version = "0.1.5";
inline constexpr const char* description =
    "Zentrova desktop — l'app nativa per l'analisi tattica video di Zentrova";

// The settings of this build.
const Settings& settings();

// Reverse-DNS bundle identifier: the domain's labels reversed, then "desktop".
std::string bundle_id_for(const std::string& domain);

// The service domain itself or any sub-domain of it (a dot in front).
bool is_service_host(const Settings& s, std::string_view host);

// True for hosts that are names under ".localhost", which always mean loopback.
bool is_localhost_name(const std::string& host);

// The dev build's extra certificate (empty in release builds) and the hosts it is
// trusted for: the service's and the storage provider's.
std::string_view dev_certificate_pem();
bool trusts_dev_certificate(const Settings& s, std::string_view host);

// The configuration and access rules handed to the shell.
shell::Config shell_config(const Settings& s);

}  // namespace zentrova
