/*
 * Turns the build constants into one Settings value and then into the shell configuration.
 * settings() builds the value on first use. shell_config reads it to grant commands by window and
 * page class. When a dev certificate exists, shell_config hands trusts_dev_certificate to the
 * shell as the host test for that certificate, so the shell and the download code share the same
 * host rules.
 */
#include "settings.h"

#include <sstream>
#include <vector>

#include "build_settings.h"
#include "notify.h"
#include "pages.h"
#include "window_icon.h"

namespace zentrova {

// Splits on every dot and joins the labels in reverse, so "app.example.com" gives
// "com.example.app.desktop"; an empty domain yields no labels and just "desktop".
std::string bundle_id_for(const std::string& domain) {
  std::vector<std::string> labels;
  std::stringstream in(domain);
  for (std::string l; std::getline(in, l, '.');) labels.push_back(l);
  std::string out;
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) out += *it + ".";
  return out + "desktop";
}

bool is_localhost_name(const std::string& host) {
  // size > 10 rules out the bare ".localhost" (10 characters), so at least one character must come
  // before the dot.
  return host == "localhost" || (host.size() > 10 && host.ends_with(".localhost"));
}

const Settings& settings() {
  // Function-local static: built once, on first call, and shared by every caller for the rest of
  // the program.
  static const Settings s{build::service_origin, build::service_domain, build::service_port,
                          build::dashboard_url,  build::storage_suffix,  build::bundle_id};
  return s;
}

std::string_view dev_certificate_pem() { return build::dev_certificate_pem; }

bool is_service_host(const Settings& s, std::string_view host) {
  const std::string& domain = s.service_domain;
  // The length test demands at least one character before the dot, so ".domain" alone fails, and
  // the dot itself keeps "xdomain" from matching.
  return host == domain || (host.size() > domain.size() + 1 && host.ends_with("." + domain));
}

bool trusts_dev_certificate(const Settings& s, std::string_view h) {
  if (dev_certificate_pem().empty()) return false;
  const std::string& suffix = s.storage_suffix;
  // The storage suffix counts only with characters in front of it; without a dev certificate no
  // host is trusted at all.
  return is_service_host(s, h) || (h.size() > suffix.size() && h.ends_with(suffix));
}

shell::Config shell_config(const Settings& s) {
  shell::Config c;
  c.product_name = product_name;
  c.version = version;
  c.identifier = s.bundle_id;
  c.pages = [](std::string_view path) { return embedded_page(path); };
  c.icon_rgba = window_icon_rgba();
  c.icon_width = c.icon_height = window_icon_size;

  // Embedded pages and the service's https pages, in the main and preview windows: the
  // shell's default set and zt_notify.
  std::vector<std::string> granted = shell::default_command_set();
  granted.push_back(cmd_notify);
  const std::vector<std::string> windows{"main", "preview"};
  // Embedded pages carry an empty domain and port 0; the two remote rules differ only in their
  // boolean field, so both of its values are granted.
  c.access.rules.push_back({{shell::PageClass::Kind::Embedded, "", false, 0}, windows, granted});
  c.access.rules.push_back(
      {{shell::PageClass::Kind::Remote, s.service_domain, false, s.service_port}, windows, granted});
  c.access.rules.push_back(
      {{shell::PageClass::Kind::Remote, s.service_domain, true, s.service_port}, windows, granted});

  // The splash page may drag its own window, and nothing else.
  shell::AccessRule splash;
  splash.page.kind = shell::PageClass::Kind::Embedded;
  splash.windows = {"splash"};
  splash.commands = {std::string(shell::cmd_start_dragging)};
  // Only the page kind and the window are set; the other page fields keep their defaults.
  c.access.rules.push_back(splash);

  c.extra_certificate_pem = dev_certificate_pem();
  // Release builds have no certificate, so no host test or known host is installed.
  if (!c.extra_certificate_pem.empty()) {
    c.extra_certificate_host = [s](std::string_view h) { return trusts_dev_certificate(s, h); };
    c.extra_certificate_known_hosts = {s.service_domain};
  }
  return c;
}

}  // namespace zentrova
