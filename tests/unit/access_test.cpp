/*
 * Checks the shell's admits decisions against the rules that shell_config builds and against
 * hand-made remote rules. The cases show that a command is refused if the window name, the command
 * name, or the page's class, scheme, host or port does not match a rule.
 */
#include <gtest/gtest.h>

#include "access.h"
#include "settings.h"

namespace {

// The splash rule grants one command to one window, for embedded pages only; a remote page in the
// splash window gets nothing.
TEST(Access, SplashMayOnlyDragItsOwnWindow) {
  auto rules = zentrova::shell_config(zentrova::settings()).access;
  // The first field marks the page as embedded; the remote cases pass false.
  const shell::CallingPage splash{true, "zt://localhost/splash.html"};
  EXPECT_TRUE(shell::admits(rules, shell::cmd_start_dragging, splash, "splash"));
  EXPECT_FALSE(shell::admits(rules, "zt_notify", splash, "splash"));
  EXPECT_FALSE(shell::admits(rules, shell::cmd_start_dragging, splash, "main"));
  EXPECT_FALSE(shell::admits(rules, shell::cmd_start_dragging,
                             {false, "https://zentrova.localhost:8443/"}, "splash"));
}

TEST(Access, RemotePatternsNeedHttpsTheDomainAndThePort) {
  shell::AccessRules rules;
  // Same domain and port, differing only in the boolean field, with one made-up command "c" for
  // the main window.
  shell::AccessRule exact{{shell::PageClass::Kind::Remote, "zentrova.it", false, 443}, {"main"}, {"c"}};
  shell::AccessRule subs{{shell::PageClass::Kind::Remote, "zentrova.it", true, 443}, {"main"}, {"c"}};
  rules.rules = {exact, subs};
  struct Case {
    const char* url;
    bool admitted;
  } cases[] = {
      {"https://zentrova.it/dashboard?x#y", true},
      {"https://app.zentrova.it/", true},
      {"https://a.b.zentrova.it/", true},
      {"https://zentrova.it:443/", true},
      {"http://zentrova.it/", false},
      {"https://zentrova.it:8443/", false},
      {"https://evilzentrova.it/", false},
      {"https://zentrova.it.evil.com/", false},
      {"https://.zentrova.it/", false},
      // Found by fuzz_access: for a browser the host is evil.com, the rest is the path.
      {"https://evil.com\\@zentrova.it/", false},
      {"https://evil.com\\.zentrova.it/", false},
      {"zt://localhost/offline.html", false},
      {"not a url", false},
  };
  // Only https, the exact domain or a dot-separated sub-domain, and port 443 written or implied
  // pass; backslash tricks, glued names and an empty label before the domain fail.
  for (const auto& c : cases)
    EXPECT_EQ(shell::admits(rules, "c", {false, c.url}, "main"), c.admitted) << c.url;
  // Window names must match exactly: "mainx" is not "main".
  EXPECT_FALSE(shell::admits(rules, "c", {false, "https://zentrova.it/"}, "mainx"));
  // A command outside the rule's list is refused even on an admitted page.
  EXPECT_FALSE(shell::admits(rules, "other", {false, "https://zentrova.it/"}, "main"));
}

}  // namespace

namespace {

// Domain and port are overridden, so the expectations hold whatever this build's settings are.
TEST(Access, MainRulesAdmitServicePagesAndEmbeddedPagesInMainAndPreview) {
  zentrova::Settings s = zentrova::settings();
  s.service_domain = "zentrova.it";
  s.service_port = 443;
  const auto rules = zentrova::shell_config(s).access;
  struct Case {
    const char* url;
    bool embedded;
    const char* window;
    const char* command;
    bool admitted;
  } cases[] = {
      {"https://zentrova.it/dashboard", false, "main", "zt_notify", true},
      {"https://app.zentrova.it/x?y#z", false, "main", "zt_notify", true},
      {"https://a.b.c.zentrova.it/", false, "preview", "window.inner_size", true},
      {"zt://localhost/offline.html", true, "main", "zt_notify", true},
      {"zt://localhost/offline.html", true, "preview", "app.version", true},
      {"https://zentrova.it/", false, "splash", "zt_notify", false},
      {"https://zentrova.it/", false, "other", "zt_notify", false},
      {"https://notzentrova.it/", false, "main", "zt_notify", false},
      {"https://zentrova.it.example.com/", false, "main", "zt_notify", false},
      {"http://zentrova.it/", false, "main", "zt_notify", false},
      {"https://zentrova.it:8443/", false, "main", "zt_notify", false},
      {"https://files.zentrova-storage.com/a.pdf", false, "preview", "zt_notify", false},
      {"https://zentrova.it/", false, "main", "window.start_dragging", false},
      {"https://zentrova.it/", false, "main", "notification.show", false},
      {"https://zentrova.it/", false, "main", "window_state.save", false},
      {"zt://localhost/splash.html", true, "splash", "app.name", false},
  };
  // Main and preview admit the shell's default commands and zt_notify on service and embedded
  // pages; dragging, notification and window-state commands fall outside that set, and the splash
  // window gets none of it.
  for (const auto& c : cases)
    EXPECT_EQ(shell::admits(rules, c.command, {c.embedded, c.url}, c.window), c.admitted)
        << c.url << " " << c.window << " " << c.command;
}

}  // namespace
