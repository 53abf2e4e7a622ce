/*
 * Tests parse_notify_args on JSON argument text. A well-formed object gives its title and body
 * exactly as written. Each failure returns an error naming, in backticks, the first field found
 * wrong, with title checked before body.
 */
#include <gtest/gtest.h>

#include "notify.h"

namespace {

TEST(NotifyArgs, TitleAndBodyAreTakenUnchanged) {
  auto n = zentrova::parse_notify_args(R"({"title":"Zentrova","body":"Hai 1 nuova notifica","icon":"x"})");
  ASSERT_TRUE(n);
  EXPECT_EQ(n.value().title, "Zentrova");
  EXPECT_EQ(n.value().body, "Hai 1 nuova notifica");
  // Whitespace-only and empty strings still count as present, so the parser neither trims nor
  // rejects empty values.
  auto raw = zentrova::parse_notify_args(R"({"title":"  ","body":""})");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw.value().title, "  ");
  EXPECT_EQ(raw.value().body, "");
}

TEST(NotifyArgs, RejectsTitleFirstThenBody) {
  struct Case {
    const char* args;
    const char* field;
  } cases[] = {
      {"{}", "title"},
      {R"({"body":"b"})", "title"},
      {R"({"title":null,"body":"b"})", "title"},
      {R"({"title":3,"body":"b"})", "title"},
      {R"({"Title":"t","body":"b"})", "title"},
      {R"({"title":"t"})", "body"},
      {R"({"title":"t","body":["b"]})", "body"},
      {R"({"title":"t","body":null})", "body"},
      {"null", "title"},
      {"[1]", "title"},
      {"not json", "title"},
  };
  // Input that is not an object (null, an array, or text that is not JSON) is reported against
  // title, the first field checked.
  for (const auto& c : cases) {
    auto n = zentrova::parse_notify_args(c.args);
    ASSERT_FALSE(n) << c.args;
    EXPECT_NE(n.error().find(std::string("`") + c.field + "`"), std::string::npos) << c.args << ": " << n.error();
  }
}

}  // namespace
