/*
 * Tests download naming. It covers the name taken from a stored file's URL, numbered variants by
 * last or first dot, and the web download's name. It also covers create_unique's exclusive
 * creation in a scratch folder. The Folder fixture gives each test a fresh directory named after
 * the process id and removes it afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "names.h"
#include "storage_download.h"

namespace fs = std::filesystem;

namespace {

// Dereferences the parse result, so every URL given here must parse.
std::string storage_name(const char* url) { return zentrova::storage_file_name(*shell::parse_url(url)); }

// The last path segment is percent-decoded; a decoded slash keeps only what follows it, dot names
// and empty segments become "download", and malformed escapes stay as written.
TEST(StorageName, DecodedLastSegmentAsOnePlainName) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://f.s.com/a/Report%20Q1.pdf", "Report Q1.pdf"},
      {"https://f.s.com/a/r%C3%A9sum%C3%A9.pdf?x=1#y", "résumé.pdf"},
      {"https://f.s.com/a/dir%2Fsecret.txt", "secret.txt"},
      {"https://f.s.com/a/..%2F..%2Fetc%2Fpasswd", "passwd"},
      {"https://f.s.com/a/%2E%2E", "download"},
      {"https://f.s.com/a/..", "download"},
      {"https://f.s.com/a/.", "download"},
      {"https://f.s.com/a/x%2F", "download"},
      {"https://f.s.com/a/", "download"},
      {"https://f.s.com", "download"},
      {"https://f.s.com/a/bad%ZZname%4", "bad%ZZname%4"},
      {"https://f.s.com/a/nul%00byte", "nul\xEF\xBF\xBD" "byte"},
      {"https://f.s.com/a/%FF%FEx", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
  };
  for (const auto& c : cases) EXPECT_EQ(storage_name(c.url), c.name) << c.url;
}

// With n = 3, "archive.tar.gz" becomes "archive.tar (3).gz" by the last dot and "archive
// (3).tar.gz" by the first; a leading dot counts only for the first-dot rule.
TEST(NumberedNames, LastDotForStoredFilesFirstDotForWebDownloads) {
  struct Case {
    const char* name;
    const char* last_dot;
    const char* first_dot;
  } cases[] = {
      {"Report Q1.pdf", "Report Q1 (3).pdf", "Report Q1 (3).pdf"},
      {"archive.tar.gz", "archive.tar (3).gz", "archive (3).tar.gz"},
      {"notes", "notes (3)", "notes (3)"},
      {".profile", ".profile (3)", " (3).profile"},
      {"trailing.", "trailing (3).", "trailing (3)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zentrova::numbered_last_dot(c.name, 3), c.last_dot) << c.name;
    EXPECT_EQ(shell::numbered_first_dot(c.name, 3), c.first_dot) << c.name;
  }
}

// The destination's file name wins when usable; otherwise the URL's last segment is taken
// undecoded, and with neither the name is "download".
TEST(WebDownloadName, DestinationThenUrlSegmentThenFallback) {
  EXPECT_EQ(zentrova::web_download_name("/x/Downloads/report (1).pdf", "https://a.it/r.pdf"), "report (1).pdf");
  EXPECT_EQ(zentrova::web_download_name(std::nullopt, "https://a.it/r%C3%A9sum%C3%A9.pdf"), "r%C3%A9sum%C3%A9.pdf");
  EXPECT_EQ(zentrova::web_download_name("/x/", "https://a.it/dir/"), "download");
  EXPECT_EQ(zentrova::web_download_name("/x/\xff", "https://a.it/f.csv"), "f.csv");
  EXPECT_EQ(zentrova::web_download_name(std::nullopt, "data:text/plain,hi"), "download");
}

// Found by fuzz_names: a dot segment of the URL named the folder itself or its parent.
TEST(WebDownloadName, DotSegmentsOfTheUrlAreNoNames) {
  // Dot segments are rejected from the URL and from the destination alike, even in malformed URLs.
  for (const char* url : {"https://a.it/x/.", "https://a.it/x/..", "htttps:/.", "zt:/.."}) {
    EXPECT_EQ(zentrova::web_download_name(std::nullopt, url), "download") << url;
    EXPECT_EQ(zentrova::web_download_name("/x/Downloads/..", url), "download") << url;
  }
}

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps parallel test processes apart; remove_all clears leftovers of an earlier run.
    dir = fs::temp_directory_path() / ("zt-names-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(Folder, ProposedWebDownloadPathSkipsFilesAndFolders) {
  // symlink_status makes a dangling link count as taken too.
  auto exists = [](const std::string& p) { return fs::exists(fs::symlink_status(p)); };
  EXPECT_EQ(shell::unique_path_first_dot(dir.string(), "a.tar.gz", exists), (dir / "a.tar.gz").string());
  std::ofstream(dir / "a.tar.gz").put('x');
  fs::create_directory(dir / "a (1).tar.gz");
  // A folder takes a number just like a file: 1 is used, so 2 is proposed.
  EXPECT_EQ(shell::unique_path_first_dot(dir.string(), "a.tar.gz", exists), (dir / "a (2).tar.gz").string());
}

TEST_F(Folder, ExclusiveCreationNeverSharesOrOverwrites) {
  std::ofstream(dir / "r.pdf") << "old";
  fs::create_symlink("/nonexistent-target", dir / "r (1).pdf");  // a dangling link is taken too
  auto f = zentrova::create_unique(dir.string(), "r.pdf");
  ASSERT_TRUE(f);
  ::close(f->fd);
  // The plain name and number 1 are taken, so number 2 is created and the old file keeps its
  // content.
  EXPECT_EQ(f->path, (dir / "r (2).pdf").string());
  std::ifstream old(dir / "r.pdf");
  std::string text;
  old >> text;
  EXPECT_EQ(text, "old");

  // Eight at once: eight distinct files.
  std::vector<std::string> paths(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      auto c = zentrova::create_unique(dir.string(), "same.bin");
      if (c) {
        paths[i] = c->path;
        ::close(c->fd);
      }
    });
  for (auto& t : threads) t.join();
  // A failed creation leaves an empty string and shrinks the set below eight.
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 8u);
}

TEST_F(Folder, AllNumbersTakenGivesNothing) {
  std::ofstream(dir / "n.txt").put('x');
  // Fills the plain name and all 999 numbers, so every try ends with EEXIST.
  for (unsigned n = 1; n <= zentrova::max_numbered; ++n) std::ofstream(dir / zentrova::numbered_last_dot("n.txt", n)).put('x');
  EXPECT_FALSE(zentrova::create_unique(dir.string(), "n.txt"));
  // A missing folder fails on the first try instead of after 1000.
  EXPECT_FALSE(zentrova::create_unique((dir / "missing").string(), "x"));
}

}  // namespace
