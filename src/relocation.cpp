/*
 * Decides whether the running copy must be moved out of a disk image and does the move: plan reads
 * the executable path into a bundle, destination and volume, and relocate asks through an
 * osascript dialog, copies with ditto and launches a shell script that reopens the copy and ejects
 * the volume. check ends this process once that is set up. Processes go through the Runner
 * interface and file checks through Files, so relocate can run against any implementation of them.
 */
#include "relocation.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

extern char** environ;

namespace zentrova::relocation {
namespace {

constexpr std::string_view volumes_prefix = "/Volumes/";
constexpr std::string_view translocation_marker = "/AppTranslocation/";
constexpr std::string_view bundle_extension = "app";
constexpr std::string_view applications = "/Applications";
constexpr std::string_view fallback_bundle_name = "Zentrova.app";
constexpr std::string_view fallback_volume = "/Volumes/Zentrova";
constexpr std::string_view move_answer = "Sposta";

// Path components, without empty and "." ones.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  // The <= bound lets the component after the final slash be read; "/a//./b/" gives a and b.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    auto c = path.substr(i, j - i);
    if (!c.empty() && c != ".") out.push_back(c);
    i = j + 1;
  }
  return out;
}

std::string join(bool absolute, const std::vector<std::string_view>& parts, size_t n) {
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < n; ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

// The part after the last dot; none for a name without a dot, one that begins with its
// only dot, or "..".
std::optional<std::string_view> extension(std::string_view name) {
  // ".." is excluded here because its last dot is not at 0 and would yield an empty extension.
  if (name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Length of the valid UTF-8 sequence at s[i], or of its longest valid prefix (negated,
// at least -1) when it is broken.
int sequence(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  // Continuation bytes needed, and the range allowed for the first of them.
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    // These bounds on the first continuation byte exclude overlong encodings, surrogates (ED A0
    // onward) and values above U+10FFFF.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return -k;
    unsigned char x = b(i + k);
    // E2 82 41 stops at k = 2 and returns -2, so two bytes become one U+FFFD and 41 is read next.
    if (x < (k == 1 ? lo : 0x80) || x > (k == 1 ? hi : 0xBF)) return -k;
  }
  return need + 1;
}

pid_t spawn(const Argv& argv, const posix_spawn_file_actions_t* actions) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

bool make_pipe(int fds[2]) {
  // The pipe ends close on exec, so the child keeps only the copies duplicated onto its standard
  // streams, and the parent sees end of file once the child is done.
  if (::pipe(fds) != 0) return false;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
}

bool wait_exit(pid_t pid, int& status) {
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    int n = sequence(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += -n;
    }
  }
  return out;
}

std::string destination_for(std::string_view bundle) {
  auto parts = components(bundle);
  std::string_view name = fallback_bundle_name;
  // A path with no components or ending in ".." falls back to "Zentrova.app".
  if (!parts.empty() && parts.back() != "..") name = parts.back();
  std::string out(applications);
  out += '/';
  out += name;
  return out;
}

std::optional<Plan> plan(const std::string& executable) {
  const std::string text = utf8_lossy(executable);
  // The checks run on the lossy text while the bundle is cut from the raw path, so the copied path
  // keeps the exact bytes.
  const bool on_volume = text.starts_with(volumes_prefix);
  const bool translocated = text.find(translocation_marker) != std::string::npos;
  if (!on_volume && !translocated) return std::nullopt;

  // The executable itself, then each parent folder up to the root.
  const bool absolute = executable.starts_with('/');
  const auto parts = components(executable);
  std::optional<std::string> bundle;
  // Walking from the last component up finds the innermost .app:
  // "/Volumes/Zentrova/Zentrova.app/Contents/MacOS/Zentrova" gives
  // "/Volumes/Zentrova/Zentrova.app".
  for (size_t n = parts.size(); n > 0 && !bundle; --n) {
    if (extension(parts[n - 1]) == bundle_extension) bundle = join(absolute, parts, n);
  }
  if (!bundle) return std::nullopt;

  std::string volume(fallback_volume);
  if (on_volume) {
    const auto t = components(text);
    // The first two components name the volume, "/Volumes/Zentrova" here; a translocated copy
    // keeps the fallback.
    volume = join(true, t, std::min<size_t>(2, t.size()));
  }
  return Plan{*bundle, destination_for(*bundle), volume};
}

std::optional<std::string> SpawnRunner::output(const Argv& argv) {
  int out[2], err[2];
  if (!make_pipe(out)) return std::nullopt;
  Fd out_r{out[0]}, out_w{out[1]};
  if (!make_pipe(err)) return std::nullopt;
  Fd err_r{err[0]}, err_w{err[1]};

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  pid_t pid = spawn(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (pid < 0) return std::nullopt;
  // The parent's write ends must be closed, or the reads would never see end of file.
  out_w.reset();
  err_w.reset();

  // Both pipes are drained together, so a child that fills one never blocks.
  std::string text;
  char buf[4096];
  pollfd fds[2] = {{out_r.fd, POLLIN, 0}, {err_r.fd, POLLIN, 0}};
  int live = 2;
  while (live > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !fds[k].revents) continue;
      ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[k].fd = -1;
        --live;
      } else if (k == 0) {
        text.append(buf, static_cast<size_t>(n));
      }
    }
  }
  out_r.reset();
  err_r.reset();
  int status;
  wait_exit(pid, status);
  return text;
}

std::optional<int> SpawnRunner::status(const Argv& argv) {
  pid_t pid = spawn(argv, nullptr);
  int status;
  if (pid < 0 || !wait_exit(pid, status) || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

void SpawnRunner::launch(const Argv& argv) { spawn(argv, nullptr); }

bool Files::exists(const std::string& path) const {
  struct stat st;
  // root is prepended as plain text: root "/tmp/r" and "/Applications/Z.app" give
  // "/tmp/r/Applications/Z.app".
  return ::stat((root + path).c_str(), &st) == 0;
}

void Files::remove_all(const std::string& path) const {
  std::error_code ec;
  std::filesystem::remove_all(root + path, ec);
}

Outcome relocate(const std::string& executable, Runner& runner, const Files& files) {
  auto p = plan(executable);
  if (!p) return Outcome::Continue;

  auto answer = runner.output({"osascript", "-e", std::string(offer_script)});
  // Of the two button labels in offer_script, only the move button's contains "Sposta", so finding
  // it in the output means the move was chosen. No output, or any other answer, keeps running from
  // the image.
  if (!answer || utf8_lossy(*answer).find(move_answer) == std::string::npos) return Outcome::Continue;

  // An existing copy is removed first, so no file of an older bundle stays mixed with the new one.
  if (files.exists(p->destination)) files.remove_all(p->destination);
  // A child that did not start or exit normally gives nullopt, which also compares unequal to 0
  // and counts as failure.
  if (runner.status({"ditto", p->bundle, p->destination}) != 0) {
    (void)runner.output({"osascript", "-e", std::string(failure_script)});
    return Outcome::Continue;
  }

  // Because the script is not waited for, check can exit while the script sleeps before opening
  // the copy.
  runner.launch({"sh", "-c", std::string(restart_script), "sh", p->destination, p->volume});
  return Outcome::Restart;
}

std::optional<std::string> executable_path() {
#ifdef __APPLE__
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string raw(size, '\0');
  if (_NSGetExecutablePath(raw.data(), &size) != 0) return std::nullopt;
  char resolved[PATH_MAX];
  if (!::realpath(raw.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
#else
  std::string buf(256, '\0');
  for (;;) {
    // readlink adds no NUL and silently truncates, so a result filling the buffer is retried with
    // double the size: 256, then 512, and so on.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
#endif
}

void check() {
  auto exe = executable_path();
  if (!exe) return;
  SpawnRunner runner;
  // _Exit ends the process at once, running no exit handlers or destructors.
  if (relocate(*exe, runner, Files{}) == Outcome::Restart) std::_Exit(0);
}

}  // namespace zentrova::relocation
