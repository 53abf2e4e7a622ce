/*
 * Tests the start-up pieces. first_url chooses the dashboard or the embedded offline page from
 * reachability. The settings derive a bundle id and the dashboard URL from the service domain.
 * Embedded pages are found by exact path with build settings written in. js_string turns text into
 * a quoted JavaScript literal.
 */
#include <gtest/gtest.h>

#include "first_url.h"
#include "js.h"
#include "pages.h"
#include "reveal.h"
#include "settings.h"

namespace {

TEST(FirstUrl, DashboardWhenReachableOfflinePageOtherwise) {
  auto up = zentrova::first_url(zentrova::Reachability::Reachable, "https://app.zentrova.it/dashboard");
  ASSERT_TRUE(up);
  EXPECT_FALSE(up.value().is_embedded);
  EXPECT_EQ(up.value().value, "https://app.zentrova.it/dashboard");

  auto down = zentrova::first_url(zentrova::Reachability::Unreachable, "https://app.zentrova.it/dashboard");
  ASSERT_TRUE(down);
  EXPECT_TRUE(down.value().is_embedded);
  EXPECT_EQ(down.value().value, "offline.html");
}

// The dashboard URL is parsed only when it would be loaded. An invalid one is harmless while
// unreachable, and when reachable the error starts with the shown prefix.
TEST(FirstUrl, UnparsableDashboardIsAnErrorOnlyWhenItWouldBeLoaded) {
  auto bad = zentrova::first_url(zentrova::Reachability::Reachable, "app.zentrova.it/dashboard");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("URL valido", 0), 0u) << bad.error();
  EXPECT_TRUE(zentrova::first_url(zentrova::Reachability::Unreachable, "not a url"));
}

TEST(Settings, BundleIdReversesTheDomain) {
  // The domain's labels are reversed and ".desktop" is appended.
  EXPECT_EQ(zentrova::bundle_id_for("app.zentrova.it"), "it.zentrova.app.desktop");
  EXPECT_EQ(zentrova::bundle_id_for("zentrova.localhost"), "localhost.zentrova.desktop");
  EXPECT_EQ(zentrova::settings().bundle_id, zentrova::bundle_id_for(zentrova::settings().service_domain));
  EXPECT_EQ(zentrova::settings().dashboard_url, zentrova::settings().service_origin + "/dashboard");
}

TEST(Pages, LookupIsExactWithTheBuildSettingsWrittenIn) {
  auto splash = zentrova::embedded_page("/splash.html");
  ASSERT_TRUE(splash);
  EXPECT_NE(splash->find("Analisi tattica video"), std::string_view::npos);
  auto offline = zentrova::embedded_page("/offline.html");
  ASSERT_TRUE(offline);
  EXPECT_NE(offline->find("\"" + zentrova::settings().dashboard_url + "\""), std::string_view::npos);
  EXPECT_NE(offline->find("collegarsi a " + zentrova::settings().service_domain + "."), std::string_view::npos);
  EXPECT_EQ(offline->find('@'), std::string_view::npos);  // no placeholder left
  // Lookup needs the leading slash and exact case. A trailing slash, the bare root and the empty
  // path all miss.
  for (const char* miss : {"splash.html", "/Splash.html", "/splash.html/", "/", "", "/missing.html"})
    EXPECT_FALSE(zentrova::embedded_page(miss)) << miss;
}

TEST(Js, StringLiteralsSurviveQuotesAndControlCharacters) {
  EXPECT_EQ(zentrova::js_string("a'b\"c\\d\n"), R"("a'b\"c\\d\n")");
  EXPECT_EQ(zentrova::watchdog_script("https://x.it/dashboard"),
            R"(window.location.replace("https://x.it/dashboard"))");
  // An invalid byte is replaced inside the literal rather than copied through.
  EXPECT_EQ(zentrova::js_string("\xff"), "\"\xef\xbf\xbd\"");
}

}  // namespace
