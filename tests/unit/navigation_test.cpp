/*
 * Runs decide_navigation over a table of URLs with fixed test settings, checking both the chosen
 * action and the URL handed to it.
 */
#include <gtest/gtest.h>

#include "navigation.h"

namespace {

using zentrova::NavAction;

// The port stays at its default 443 and the bundle id empty; storage_suffix starts with a dot, so
// only real sub-domains of the storage host match.
zentrova::Settings test_settings() {
  zentrova::Settings s;
  s.service_origin = "https://zentrova.it";
  s.service_domain = "zentrova.it";
  s.dashboard_url = "https://zentrova.it/dashboard";
  s.storage_suffix = ".zentrova-storage.com";
  return s;
}

// The table implies the precedence: stored files first, by host suffix on any scheme or by the
// marker path on any host, with an exact #clpreview fragment meaning Preview with that fragment
// removed. Then service pages, embedded and .localhost pages, and about, data and tel URLs
// proceed. Other web and mailto links open externally, and ftp to other hosts is blocked.
TEST(NavigationPolicy, DecidesInOrder) {
  struct Case {
    const char* url;
    NavAction action;
    const char* handed;  // what the action receives; nullptr: the URL unchanged
  } cases[] = {
      // Stored files, by host whatever the scheme, or by path on any host.
      {"https://files.zentrova-storage.com/a.pdf", NavAction::Download, nullptr},
      {"ftp://files.zentrova-storage.com/a.pdf", NavAction::Download, nullptr},
      {"https://zentrova.it/storage/v1/object/x.pdf", NavAction::Download, nullptr},
      {"https://cdn.example.com/api/storage/v1/object/x.pdf#p=2", NavAction::Download, nullptr},
      {"https://files.zentrova-storage.com/a.pdf#clpreview", NavAction::Preview,
       "https://files.zentrova-storage.com/a.pdf"},
      {"https://zentrova.it/storage/v1/object/x.pdf?t=1#clpreview", NavAction::Preview,
       "https://zentrova.it/storage/v1/object/x.pdf?t=1"},
      {"https://files.zentrova-storage.com/a.pdf#clpreview2", NavAction::Download, nullptr},
      {"https://files.zentrova-storage.com/a.pdf#xclpreview", NavAction::Download, nullptr},
      {"https://files.zentrova-storage.com/a.pdf#", NavAction::Download, nullptr},
      // The marker path in query or fragment does not count.
      {"https://zentrova.it/x?p=/storage/v1/object/y", NavAction::Proceed, nullptr},
      {"https://other.it/x#/storage/v1/object/y", NavAction::OpenExternally, nullptr},
      // Storage suffix glued to another name is not the provider.
      {"https://evilzentrova-storage.com/a.pdf", NavAction::OpenExternally, nullptr},
      {"mailto:info@zentrova.it", NavAction::OpenExternally, nullptr},
      {"about:blank", NavAction::Proceed, nullptr},
      {"data:text/html,hi", NavAction::Proceed, nullptr},
      {"tel:+390612345", NavAction::Proceed, nullptr},
      {"https://zentrova.it/dashboard", NavAction::Proceed, nullptr},
      {"http://zentrova.it/dashboard", NavAction::Proceed, nullptr},
      {"https://a.b.zentrova.it/", NavAction::Proceed, nullptr},
      {"wss://app.zentrova.it/socket", NavAction::Proceed, nullptr},
      {"https://evilzentrova.it/", NavAction::OpenExternally, nullptr},
      {"https://zentrova.it.evil.com/", NavAction::OpenExternally, nullptr},
      {"http://example.org/", NavAction::OpenExternally, nullptr},
      {"zt://localhost/offline.html", NavAction::Proceed, nullptr},
      {"https://zt.localhost/x", NavAction::Proceed, nullptr},
      {"ftp://example.org/file", NavAction::Block, nullptr},
  };
  const auto s = test_settings();
  for (const auto& c : cases) {
    auto url = shell::parse_url(c.url);
    // ASSERT ends the whole test at the first URL that does not parse.
    ASSERT_TRUE(url) << c.url;
    auto d = zentrova::decide_navigation(*url, c.url, s);
    EXPECT_EQ(d.action, c.action) << c.url;
    // A null handed value means the decision must carry the original URL unchanged.
    EXPECT_EQ(d.url, c.handed ? c.handed : c.url) << c.url;
  }
}

}  // namespace
