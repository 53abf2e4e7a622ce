/*
 * Tests the logic that moves a bundle started from a mounted volume into /Applications. The plan
 * table maps each executable path to a bundle, destination and volume, or to no plan. The Flow
 * fixture runs relocate with a scripted FakeRunner and a temporary root, and pins down the exact
 * order of dialog, copy and restart commands. Files{root} makes relocate work on files under that
 * root, so the fake checks root plus the ditto destination. SpawnRunner is then run on real shell
 * children.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "relocation.h"

namespace zentrova::relocation {
// gtest finds PrintTo by argument-dependent lookup, so it must sit in Plan's namespace. With it,
// failing EXPECT_EQ messages show the three paths instead of raw bytes.
void PrintTo(const Plan& p, std::ostream* os) {
  *os << "{" << testing::PrintToString(p.bundle) << ", " << testing::PrintToString(p.destination) << ", "
      << testing::PrintToString(p.volume) << "}";
}
}  // namespace zentrova::relocation

namespace {

namespace fs = std::filesystem;
using namespace zentrova::relocation;

// A fresh folder in the system's temporary folder; "" on failure.
std::string temp_folder(const std::string& prefix) {
  // mkdtemp replaces the trailing six X characters in place. It therefore needs a writable buffer,
  // which tmpl.data() on a non-const string provides, and tmpl ends up holding the created path.
  std::string tmpl = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  return ::mkdtemp(tmpl.data()) ? tmpl : "";
}

// One row of the plan table. name becomes the test suffix, and an empty expected means plan must
// decline the path.
struct PlanCase {
  const char* name;
  std::string executable;
  std::optional<Plan> expected;
};

// Only the executable is printed, so gtest's parameter listings stay short.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << testing::PrintToString(c.executable); }

class PlanTable : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanTable, Plan) { EXPECT_EQ(plan(GetParam().executable), GetParam().expected); }

// In the cases below, only a lowercase .app name ending a path component counts as a bundle, and
// the innermost one wins. The volume is the component after a leading "/Volumes/". A translocated
// copy outside /Volumes falls back to a fixed volume path. The final lambda names each
// instantiation from the row's name field.
INSTANTIATE_TEST_SUITE_P(
    Relocation, PlanTable,
    testing::Values(
        PlanCase{"bundle_on_volume_with_space", "/Volumes/Zentrova 1/Zentrova.app/Contents/MacOS/zentrova",
                 Plan{"/Volumes/Zentrova 1/Zentrova.app", "/Applications/Zentrova.app", "/Volumes/Zentrova 1"}},
        PlanCase{"translocated_copy_ejects_the_fixed_volume",
                 "/private/var/folders/x7/T/AppTranslocation/4F1C-99/d/Zentrova.app/Contents/MacOS/zentrova",
                 Plan{"/private/var/folders/x7/T/AppTranslocation/4F1C-99/d/Zentrova.app",
                      "/Applications/Zentrova.app", "/Volumes/Zentrova"}},
        PlanCase{"translocated_on_a_volume_ejects_that_volume",
                 "/Volumes/Disk/AppTranslocation/d/Zentrova.app/Contents/MacOS/zentrova",
                 Plan{"/Volumes/Disk/AppTranslocation/d/Zentrova.app", "/Applications/Zentrova.app", "/Volumes/Disk"}},
        PlanCase{"beta_bundle_keeps_its_name", "/Volumes/Zentrova/Zentrova Beta.app/Contents/MacOS/zentrova",
                 Plan{"/Volumes/Zentrova/Zentrova Beta.app", "/Applications/Zentrova Beta.app", "/Volumes/Zentrova"}},
        PlanCase{"innermost_bundle_wins", "/Volumes/Z/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/x",
                 Plan{"/Volumes/Z/Outer.app/Contents/Helpers/Inner.app", "/Applications/Inner.app", "/Volumes/Z"}},
        PlanCase{"executable_itself_is_the_bundle", "/Volumes/Z/tool.app",
                 Plan{"/Volumes/Z/tool.app", "/Applications/tool.app", "/Volumes/Z"}},
        PlanCase{"upper_case_App_not_a_bundle", "/Volumes/Zentrova/Zentrova.App/Contents/MacOS/zentrova", std::nullopt},
        PlanCase{"upper_case_APP_not_a_bundle", "/Volumes/Zentrova/Zentrova.APP/Contents/MacOS/zentrova", std::nullopt},
        PlanCase{"name_that_is_only_the_extension", "/Volumes/Zentrova/.app/zentrova", std::nullopt},
        PlanCase{"app_not_last", "/Volumes/Zentrova/Zentrova.app.old/zentrova", std::nullopt},
        PlanCase{"bare_program_on_volume", "/Volumes/Zentrova/zentrova", std::nullopt},
        PlanCase{"installed_copy", "/Applications/Zentrova.app/Contents/MacOS/zentrova", std::nullopt},
        PlanCase{"volumes_not_at_the_start", "/Users/a/Volumes/Zentrova.app/Contents/MacOS/zentrova", std::nullopt},
        PlanCase{"volumes_prefix_without_slash", "/VolumesX/Zentrova.app/Contents/MacOS/zentrova", std::nullopt},
        // The volume is named from the path as text; the bundle keeps its bytes.
        PlanCase{"volume_name_not_utf8", "/Volumes/Zen\xFFtrova/Zentrova.app/Contents/MacOS/zentrova",
                 Plan{"/Volumes/Zen\xFFtrova/Zentrova.app", "/Applications/Zentrova.app",
                      "/Volumes/Zen\xEF\xBF\xBDtrova"}}),
    [](const testing::TestParamInfo<PlanCase>& i) { return std::string(i.param.name); });

// A bundle path with no final name still gets the default destination. A named bundle keeps its
// own name in /Applications.
TEST(Relocation, DestinationWithoutFolderName) {
  EXPECT_EQ(destination_for("/"), "/Applications/Zentrova.app");
  EXPECT_EQ(destination_for("/Volumes/Z/Zentrova Beta.app"), "/Applications/Zentrova Beta.app");
}

// Valid sequences pass through unchanged. A truncated but otherwise valid prefix becomes a single
// r. Overlong, surrogate and out-of-range sequences give one r per byte: 2, 3 and 4 copies for 2-,
// 3- and 4-byte inputs.
TEST(Relocation, Utf8Lossy) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"Sposta in Applicazioni è lì", "Sposta in Applicazioni è lì"},
      {"a\xFF" "b", "a" + r + "b"},
      {"a\xE2\x82" "b", "a" + r + "b"},       // truncated sequence: one replacement
      {"a\xE2\x82", "a" + r},                  // truncated at the end
      {"\xC0\xAF", r + r},                     // overlong encodings are invalid bytes
      {"\xED\xA0\x80", r + r + r},             // encoded surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", r + r + r + r},     // beyond U+10FFFF
  };
  // PrintToString shows the input bytes escaped, so a failing case can be told apart even when it
  // is not valid text.
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out) << testing::PrintToString(in);
}

// Answers as scripted and records every child; ditto also notes whether the destination
// was still there when the copy started.
struct FakeRunner : Runner {
  // The default answer picks the move button, so tests that don't override it follow the move
  // path.
  std::optional<std::string> offer_answer = "button returned:Sposta in Applicazioni\n";
  // nullopt stands for a copy that could not be run or did not end normally; a number is its exit
  // code.
  std::optional<int> ditto_status = 0;
  std::string root;
  std::vector<std::pair<char, Argv>> calls;  // 'o'utput, 's'tatus, 'l'aunch
  bool destination_present_at_copy = false;

  std::optional<std::string> output(const Argv& a) override {
    calls.emplace_back('o', a);
    // Only the exact three-element offer argv gets the scripted answer. Every other output call,
    // such as the failure dialog, gets an empty string.
    if (a.size() == 3 && a[2] == offer_script) return offer_answer;
    return "";
  }
  std::optional<int> status(const Argv& a) override {
    calls.emplace_back('s', a);
    // Among status calls, only ditto has three arguments, and its third is the destination mapped
    // under root. symlink_status does not follow links, so a dangling or directory link still
    // counts as present.
    if (a.size() == 3) destination_present_at_copy = fs::exists(fs::symlink_status(root + a[2]));
    return ditto_status;
  }
  // Launch is only recorded, so no restart process ever starts.
  void launch(const Argv& a) override { calls.emplace_back('l', a); }
};

const std::string exe = "/Volumes/Zentrova 1/Zentrova.app/Contents/MacOS/zentrova";
const Argv offer = {"osascript", "-e", std::string(offer_script)};
const Argv failure = {"osascript", "-e", std::string(failure_script)};
const Argv ditto = {"ditto", "/Volumes/Zentrova 1/Zentrova.app", "/Applications/Zentrova.app"};
// The script reads the installed bundle and the volume as $1 and $2; the "sh" before them fills
// $0.
const Argv restart = {"sh", "-c", std::string(restart_script), "sh", "/Applications/Zentrova.app",
                      "/Volumes/Zentrova 1"};

class Flow : public testing::Test {
 protected:
  void SetUp() override {
    root = temp_folder("zt-reloc-");
    // An empty root would make root + "/Applications" the real system folder. Failing here stops
    // the test before anything is touched.
    ASSERT_FALSE(root.empty());
    fs::create_directories(root + "/Applications");
    runner.root = root;
  }
  // Removing the whole root also clears leftovers from the touch helper and links.
  void TearDown() override { fs::remove_all(root); }
  // Each call runs the full flow. Runner state such as calls carries over between calls within one
  // test.
  Outcome go(const std::string& path = exe) { return relocate(path, runner, Files{root}); }
  void touch(const std::string& p) {
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << "x";
  }

  std::string root;
  FakeRunner runner;
};

// A move answer runs exactly three children in order (offer dialog, ditto copy, detached restart)
// and reports Restart.
TEST_F(Flow, MoveCopiesThenLaunchesTheRestart) {
  EXPECT_EQ(go(), Outcome::Restart);
  EXPECT_EQ(runner.calls, (std::vector<std::pair<char, Argv>>{{'o', offer}, {'s', ditto}, {'l', restart}}));
}

// Another button, an empty answer and a dialog that failed to run all count as declining. Only the
// offer is shown.
TEST_F(Flow, NoMoveAnswerGoesOn) {
  for (std::optional<std::string> answer :
       {std::optional<std::string>("button returned:Continua comunque\n"), std::optional<std::string>(""),
        std::optional<std::string>(std::nullopt)}) {
    // The fixture's runner persists across loop iterations, so its record is cleared each time.
    runner.calls.clear();
    runner.offer_answer = answer;
    EXPECT_EQ(go(), Outcome::Continue);
    EXPECT_EQ(runner.calls, (std::vector<std::pair<char, Argv>>{{'o', offer}}));
  }
}

// Neither a bare program on a volume nor a bundle outside /Volumes is offered the move, so not
// even the dialog runs.
TEST_F(Flow, NotApplicableRunsNothing) {
  EXPECT_EQ(go("/Volumes/Zentrova/zentrova"), Outcome::Continue);
  EXPECT_EQ(go("/opt/Zentrova.app/Contents/MacOS/zentrova"), Outcome::Continue);
  EXPECT_TRUE(runner.calls.empty());
}

// Either failure kind shows the failure dialog after the copy and ends in Continue, with no
// restart.
TEST_F(Flow, FailedCopyShowsTheFailureDialogAndGoesOn) {
  // Non-zero exit; not started, failed wait or ended by a signal.
  for (std::optional<int> st : {std::optional<int>(1), std::optional<int>(std::nullopt)}) {
    runner.calls.clear();
    runner.ditto_status = st;
    EXPECT_EQ(go(), Outcome::Continue);
    EXPECT_EQ(runner.calls, (std::vector<std::pair<char, Argv>>{{'o', offer}, {'s', ditto}, {'o', failure}}));
  }
}

// An existing destination bundle is deleted before ditto runs, and nothing else is: the sibling
// app stays.
TEST_F(Flow, OlderCopyIsRemovedBeforeTheCopy) {
  touch(root + "/Applications/Zentrova.app/Contents/MacOS/zentrova");
  touch(root + "/Applications/Zentrova.app/Contents/Resources/old.icns");
  touch(root + "/Applications/Other.app/keep");
  EXPECT_EQ(go(), Outcome::Restart);
  EXPECT_FALSE(runner.destination_present_at_copy);
  // The fake ditto copies nothing, so the destination is still absent afterwards.
  EXPECT_FALSE(fs::exists(root + "/Applications/Zentrova.app"));
  EXPECT_TRUE(fs::exists(root + "/Applications/Other.app/keep"));
}

// A link at the destination is removed as a link. Its target's contents survive, so removal does
// not follow it.
TEST_F(Flow, LinkAtTheDestinationIsRemovedAsALink) {
  touch(root + "/elsewhere/Zentrova.app/Contents/keep");
  fs::create_directory_symlink(root + "/elsewhere/Zentrova.app", root + "/Applications/Zentrova.app");
  EXPECT_EQ(go(), Outcome::Restart);
  EXPECT_FALSE(runner.destination_present_at_copy);
  EXPECT_TRUE(fs::exists(root + "/elsewhere/Zentrova.app/Contents/keep"));
}

// The real runner, on real child processes.
TEST(SpawnRunner, OutputIsStandardOutputOnly) {
  SpawnRunner r;
  // A non-zero exit still returns the captured text, and standard error never mixes into it.
  EXPECT_EQ(r.output({"sh", "-c", "printf out; printf err >&2; exit 3"}), "out");
  // Both pipes are drained: a child filling standard error does not block.
  auto big = r.output({"sh", "-c", "head -c 1000000 /dev/zero >&2; head -c 300000 /dev/zero; printf end"});
  ASSERT_TRUE(big);
  // 300000 zero bytes plus the three bytes of "end" give 300003.
  EXPECT_EQ(big->size(), 300003u);
  EXPECT_TRUE(big->ends_with("end"));
  // Standard input is not the program's own.
  EXPECT_EQ(r.output({"sh", "-c", "cat; printf done"}), "done");
}

TEST(SpawnRunner, StatusIsTheExitCodeOfANormalEnd) {
  SpawnRunner r;
  EXPECT_EQ(r.status({"sh", "-c", "exit 0"}), 0);
  EXPECT_EQ(r.status({"sh", "-c", "exit 7"}), 7);
  // A child killed by a signal has no exit code, so status gives nullopt rather than a number.
  EXPECT_EQ(r.status({"sh", "-c", "kill -9 $$"}), std::nullopt);
}

// A program that cannot be started gives nullopt from output and status. launch must simply
// return.
TEST(SpawnRunner, MissingProgram) {
  SpawnRunner r;
  EXPECT_EQ(r.output({"zt-no-such-program"}), std::nullopt);
  EXPECT_EQ(r.status({"zt-no-such-program"}), std::nullopt);
  r.launch({"zt-no-such-program"});
}

TEST(SpawnRunner, LaunchDoesNotWait) {
  const std::string dir = temp_folder("zt-launch-");
  ASSERT_FALSE(dir.empty());
  const std::string out = dir + "/out";
  // Spaces, quotes, $HOME and a semicolon show whether arguments reach the child as separate argv
  // entries, unsplit and unexpanded.
  const std::string arg = "a b \"c\" 'd' $HOME; e";
  SpawnRunner r;
  auto t0 = std::chrono::steady_clock::now();
  // The child writes to a .part file and then renames it, so out appears whole or not at all while
  // being polled.
  r.launch({"sh", "-c", "sleep 1; printf %s \"$1\" > \"$2.part\" && mv \"$2.part\" \"$2\"", "sh", arg, out});
  // launch must return well before the child's one-second sleep ends.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(800));
  EXPECT_FALSE(fs::exists(out));
  // Polls for up to 100 × 50 ms, five seconds in all.
  for (int i = 0; i < 100 && !fs::exists(out); ++i) ::usleep(50000);
  std::ifstream f(out);
  std::string got((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(got, arg);
  fs::remove_all(dir);
}

#ifdef __linux__
TEST(Relocation, ExecutablePathIsThisProgram) {
  auto p = executable_path();
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->starts_with('/'));
  // Compared by file identity, not as text, so links or different spellings of the same file still
  // match.
  EXPECT_TRUE(fs::equivalent(*p, "/proc/self/exe"));
}
#endif

}  // namespace
