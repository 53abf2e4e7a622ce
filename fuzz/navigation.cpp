// The main window's navigation decision on arbitrary URL text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "navigation.h"
#include "settings.h"

namespace {

// True for the domain itself or a real sub-domain. The length test needs at least one character
// before the dot, so ".example.org" against "example.org" is rejected.
bool ends_with_label(const std::string& host, const std::string& domain) {
  return host == domain || (host.size() > domain.size() + 1 && host.ends_with("." + domain));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Text that parse_url rejects has no decision to check, so the input ends here.
  const auto url = shell::parse_url(text);
  if (!url) return 0;
  ZT_CHECK(!url->port || (*url->port >= 0 && *url->port <= 65535), "port in range");
  ZT_CHECK(url->host.find_first_of("/?#@") == std::string::npos, "host is one authority part");

  const auto& s = zentrova::settings();
  const auto d = zentrova::decide_navigation(*url, text, s);
  const bool web = url->scheme == "http" || url->scheme == "https";
  // A URL counts as stored when its host ends with the storage suffix or its path contains the
  // storage marker anywhere. Every Preview and Download decision must fall in this set.
  const bool storage = (!url->host.empty() && url->host.ends_with(s.storage_suffix)) ||
                       url->path.find(zentrova::storage_path_marker) != std::string::npos;
  switch (d.action) {
    case zentrova::NavAction::Proceed:
      // Only the service and the shell's own pages stay in the main window.
      ZT_CHECK(!web || ends_with_label(url->host, s.service_domain) || url->host == "zt.localhost",
               "web page outside the service proceeds");
      ZT_CHECK(!storage, "stored file proceeds");
      ZT_CHECK(d.url == text, "url kept");
      break;
    case zentrova::NavAction::Preview:
      ZT_CHECK(storage, "preview of a non-storage URL");
      // Preview drops the fragment: the decided URL must be a prefix of the original text and
      // contain no "#".
      ZT_CHECK(d.url.find('#') == std::string::npos && text.starts_with(d.url), "preview url without fragment");
      break;
    case zentrova::NavAction::Download:
      ZT_CHECK(storage, "download of a non-storage URL");
      ZT_CHECK(d.url == text, "url kept");
      break;
    case zentrova::NavAction::OpenExternally:
      ZT_CHECK(web || url->scheme == "mailto", "only web and mail links leave");
      ZT_CHECK(d.url == text, "url kept");
      break;
    case zentrova::NavAction::Block:
      break;
  }
  return 0;
}
