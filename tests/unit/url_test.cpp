/*
 * Tests shell::parse_url. Absolute URLs split into a lowercased scheme and host, port, path, query
 * and fragment, and effective_port falls back to the scheme's default. Relative, malformed or
 * out-of-range input gives no value.
 */
#include <gtest/gtest.h>

#include "url.h"

namespace {

TEST(ParseUrl, SplitsAbsoluteUrls) {
  auto u = shell::parse_url("HTTPS://User@Zentrova.Localhost:8443/a/b?x=1#clpreview");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "zentrova.localhost");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path, "/a/b");
  EXPECT_EQ(u->query, "x=1");
  EXPECT_EQ(u->fragment, "clpreview");
  EXPECT_EQ(u->effective_port(), 8443);

  auto v6 = shell::parse_url("https://[::1]/");
  ASSERT_TRUE(v6);
  // Brackets are stripped from an IPv6 host, and https without a port gives 443.
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->effective_port(), 443);

  auto mail = shell::parse_url("mailto:a@b.it");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->scheme, "mailto");
  EXPECT_EQ(mail->host, "");
  EXPECT_EQ(mail->path, "a@b.it");

  // A URL with no path gets "/".
  EXPECT_EQ(shell::parse_url("https://app.zentrova.it")->path, "/");
}

TEST(ParseUrl, RejectsWhatIsNotAnAbsoluteUrl) {
  // Rejected: a missing or digit-led scheme, an empty host, a port above 65535 or with letters, a
  // space, an unclosed bracket and a newline.
  for (const char* bad : {"", "dashboard", "/dashboard", "://x", "1http://x", "https://",
                          "https:///path", "https://x:99999/", "https://x:8a/", "https://a b/",
                          "https://[::1/", "https://x\n/"}) {
    EXPECT_FALSE(shell::parse_url(bad)) << bad;
  }
}

}  // namespace
