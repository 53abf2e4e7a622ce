/*
 * Tests the window-state store. parse turns JSON into named records and drops malformed ones, and
 * serialize output parses back to the same records. reachable decides whether a saved rectangle
 * still overlaps some monitor enough to grab. load and save move the store through a file. save
 * returns something false on success and true on failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/window_state.h"

namespace ws = shell::window_state;
namespace fs = std::filesystem;

namespace {

// Two records, each with every field. prev_x and prev_y appear here, but the "ok" case below
// parses without them.
const char* kGood = R"({"main":{"width":1280,"height":832,"x":10,"y":20,"prev_x":10,"prev_y":20,
  "maximized":true,"visible":false,"decorated":true,"fullscreen":false},
  "splash":{"width":420,"height":280,"x":750,"y":400,"prev_x":750,"prev_y":400,
  "maximized":false,"visible":true,"decorated":false,"fullscreen":false}})";

TEST(WindowStateParse, ReadsEveryRecord) {
  auto store = ws::parse(kGood);
  ASSERT_EQ(store.size(), 2u);
  EXPECT_EQ(store["main"].width, 1280);
  EXPECT_EQ(store["main"].y, 20);
  EXPECT_TRUE(store["main"].maximized);
  EXPECT_FALSE(store["splash"].decorated);
}

TEST(WindowStateParse, BrokenInputLeavesNothingOrOnlyTheGoodRecords) {
  struct Case {
    const char* text;
    size_t records;
  } cases[] = {
      {"", 0},
      {"{", 0},
      {"null", 0},
      {"[1,2]", 0},
      {"\x01\x02garbage", 0},
      {R"({"main": 5})", 0},
      {R"({"main": {"width": 10}})", 0},
      {R"({"main": {"width":"10","height":5,"x":0,"y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})", 0},
      {R"({"main": {"width":0,"height":5,"x":0,"y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})", 0},
      {R"({"main": {"width":1e300,"height":5,"x":0,"y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})", 0},
      {R"({"bad": 1, "ok": {"width":5,"height":5,"x":0,"y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})", 1},
  };
  // Broken JSON or a non-object top level gives an empty store. A record with a missing field, a
  // wrong type, zero width or a number beyond int range is dropped on its own, and valid siblings
  // stay.
  for (const auto& c : cases) EXPECT_EQ(ws::parse(c.text).size(), c.records) << c.text;
}

TEST(WindowStateParse, RoundTrips) {
  auto store = ws::parse(kGood);
  auto again = ws::parse(ws::serialize(store));
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again["splash"].x, 750);
  EXPECT_EQ(again["main"].maximized, true);
}

TEST(WindowStateReachable, NeedsAGripOnSomeMonitor) {
  // Rectangles are x, y, width, height; the second monitor sits right of the first.
  std::vector<ws::Rect> monitors{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  EXPECT_TRUE(ws::reachable({100, 100, 800, 600}, monitors));
  EXPECT_TRUE(ws::reachable({3000, 900, 800, 600}, monitors));   // mostly off the second
  EXPECT_FALSE(ws::reachable({5000, 100, 800, 600}, monitors));  // right of everything
  EXPECT_FALSE(ws::reachable({-790, 100, 800, 600}, monitors));  // 10 px strip only
  EXPECT_FALSE(ws::reachable({100, 100, 800, 600}, {}));         // no monitor at all
}

// Each test gets a folder named by process id and test name, removed first so leftovers from an
// earlier run don't count.
class WindowStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zt-ws-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
  }
  void TearDown() override {
    // One test makes the folder read-only, so owner permissions are restored first or remove_all
    // could fail.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_F(WindowStateFile, MissingDirectoryOrUnreadableFilesLoadEmpty) {
  EXPECT_TRUE(ws::load((dir / "none.json").string()).empty());
  fs::create_directories(dir / "a-dir.json");
  EXPECT_TRUE(ws::load((dir / "a-dir.json").string()).empty());
}

TEST_F(WindowStateFile, SaveCreatesTheFolderAndReplacesAtomically) {
  const auto path = (dir / "sub" / ".window-state.json").string();
  // Save creates the missing sub folder itself.
  ASSERT_FALSE(ws::save(path, ws::parse(kGood)));
  EXPECT_EQ(ws::load(path).size(), 2u);
  ws::Store one{{"main", ws::parse(kGood)["main"]}};
  ASSERT_FALSE(ws::save(path, one));
  EXPECT_EQ(ws::load(path).size(), 1u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator()), 1);
}

TEST_F(WindowStateFile, FailedSaveReportsAndKeepsTheOldFile) {
  const auto path = (dir / ".window-state.json").string();
  ASSERT_FALSE(ws::save(path, ws::parse(kGood)));
  // Root ignores directory permissions, so the read-only check only runs for other users.
  if (::geteuid() != 0) {
    // Without write permission on the folder, no file can be created or renamed there, so save
    // must report failure.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(ws::save(path, {}));
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
  }
  // A directory in the way cannot be replaced by a file.
  const auto blocked = (dir / "blocked").string();
  fs::create_directories(blocked + "/x");
  // A directory at the target path makes save fail and stays a directory.
  EXPECT_TRUE(ws::save(blocked, ws::parse(kGood)));
  EXPECT_TRUE(fs::is_directory(blocked));
  // The earlier file still holds both records after both failed saves.
  EXPECT_EQ(ws::load(path).size(), 2u);
}

}  // namespace
