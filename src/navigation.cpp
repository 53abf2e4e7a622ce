/*
 * Sorts each navigation of the main window into one action: decide_navigation classifies the
 * parsed target, and the handler from navigation_policy carries the action out and tells the web
 * view whether to continue. Only Proceed lets the page load; every other action cancels it.
 */
#include "navigation.h"

#include "preview.h"
#include "storage_download.h"

namespace zentrova {

NavDecision decide_navigation(const shell::Url& url, const std::string& text, const Settings& s) {
  const bool storage = (!url.host.empty() && url.host.ends_with(s.storage_suffix)) ||
                       url.path.find(storage_path_marker) != std::string::npos;
  // Storage links are tested first, so they are downloaded or previewed even on hosts that would
  // otherwise proceed or open externally.
  if (storage) {
    if (url.fragment && *url.fragment == preview_marker)
      return {NavAction::Preview, text.substr(0, text.find('#'))};
    return {NavAction::Download, text};
  }
  if (url.scheme == "mailto") return {NavAction::OpenExternally, text};
  if (url.host.empty()) return {NavAction::Proceed, text};
  if (is_service_host(s, url.host)) return {NavAction::Proceed, text};
  const std::string embedded_scheme(shell::embedded_scheme);
  if (url.host == embedded_scheme + ".localhost") return {NavAction::Proceed, text};
  if (url.scheme == embedded_scheme) return {NavAction::Proceed, text};
  if (url.scheme == "http" || url.scheme == "https") return {NavAction::OpenExternally, text};
  return {NavAction::Block, text};
}

shell::NavigationHandler navigation_policy(const shell::AppHandle& app, const Settings& s) {
  return [app, s](const std::string& text) {
    auto url = shell::parse_url(text);
    // Text that does not parse is not judged at all and loads.
    if (!url) return shell::NavigationDecision::Proceed;
    NavDecision d = decide_navigation(*url, text, s);
    switch (d.action) {
      case NavAction::Proceed:
        return shell::NavigationDecision::Proceed;
      case NavAction::OpenExternally:
        app.open_external(d.url).drop();
        break;
      case NavAction::Download:
        start_storage_download(app, d.url);
        break;
      case NavAction::Preview:
        // The preview is opened from a posted task rather than inside the handler, which returns
        // Cancel first.
        app.post([app, url = d.url] { open_preview(app, url); }).drop();
        break;
      case NavAction::Block:
        break;
    }
    return shell::NavigationDecision::Cancel;
  };
}

}  // namespace zentrova
