/*
 * Reads and writes the window-state file as a JSON object keyed by window label, with one geometry
 * record per label. parse keeps only the members that record accepts, so bad input shrinks the
 * store instead of failing. serialize writes every field, so its output parses back to the same
 * store. load reads only a regular file of at most 1 MiB. save replaces the file through a
 * temporary file and a rename.
 */
#include "common/window_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace shell::window_state {
namespace {

using nlohmann::json;

std::optional<Geometry> record(const json& j) {
  if (!j.is_object()) return std::nullopt;
  Geometry g;
  auto num = [&](const char* k, int& out) {
    auto it = j.find(k);
    if (it == j.end() || !it->is_number()) return false;
    double v = it->get<double>();
    // A value at or beyond ±1e6 rejects the record, which keeps the cast to int in range.
    // Fractions truncate toward zero, so 10.9 reads as 10.
    if (!(v > -1e6 && v < 1e6)) return false;
    out = static_cast<int>(v);
    return true;
  };
  auto flag = [&](const char* k, bool& out) {
    auto it = j.find(k);
    if (it == j.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
  };
  if (!num("width", g.width) || !num("height", g.height) || !num("x", g.x) ||
      !num("y", g.y) || !flag("maximized", g.maximized) || !flag("visible", g.visible) ||
      !flag("decorated", g.decorated) || !flag("fullscreen", g.fullscreen))
    return std::nullopt;
  // prev_x and prev_y are optional and fall back to the current position when missing or out of
  // range. The sizes, positions and all four flags are required.
  if (!num("prev_x", g.prev_x)) g.prev_x = g.x;
  if (!num("prev_y", g.prev_y)) g.prev_y = g.y;
  if (g.width <= 0 || g.height <= 0) return std::nullopt;
  return g;
}

}  // namespace

Store parse(const std::string& text) {
  Store store;
  // With exceptions off, malformed JSON yields a discarded value, which is not an object, so the
  // store comes back empty.
  json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return store;
  for (auto& [label, value] : j.items())
    if (auto g = record(value)) store[label] = *g;
  return store;
}

std::string serialize(const Store& store) {
  json j = json::object();
  for (const auto& [label, g] : store)
    j[label] = {{"width", g.width},         {"height", g.height},   {"x", g.x},
                {"y", g.y},                 {"prev_x", g.prev_x},   {"prev_y", g.prev_y},
                {"maximized", g.maximized}, {"visible", g.visible}, {"decorated", g.decorated},
                {"fullscreen", g.fullscreen}};
  return j.dump(2);
}

bool reachable(const Rect& w, const std::vector<Rect>& monitors) {
  // For example, a 20 by 500 window needs an overlap of at least 20 by 32 pixels with a single
  // monitor. When the window lies off a monitor, the difference is negative and that monitor
  // fails.
  const int grip_w = std::min(w.width, 32), grip_h = std::min(w.height, 32);
  return std::any_of(monitors.begin(), monitors.end(), [&](const Rect& m) {
    const int left = std::max(w.x, m.x), right = std::min(w.x + w.width, m.x + m.width);
    const int top = std::max(w.y, m.y), bottom = std::min(w.y + w.height, m.y + m.height);
    return right - left >= grip_w && bottom - top >= grip_h;
  });
}

Store load(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  // A window-state file is small; anything bigger is not ours to parse.
  if (std::filesystem::file_size(path, ec) > (1u << 20) || ec) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

std::optional<std::string> save(const std::string& path, const Store& store) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path);
  fs::create_directories(target.parent_path(), ec);
  if (ec) return "cannot create " + target.parent_path().string() + ": " + ec.message();
  // mkstemp replaces the six X characters in place, so tmp then holds the real name. The temporary
  // file sits beside the target, which keeps the rename within one file system.
  std::string tmp = path + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return "cannot write " + path + ": " + std::strerror(errno);
  const std::string text = serialize(store);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string err = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return "cannot write " + path + ": " + err;
    }
    done += static_cast<size_t>(n);
  }
  ::fchmod(fd, 0644);
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return "cannot write " + path + ": " + std::strerror(errno);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string err = std::strerror(errno);
    ::unlink(tmp.c_str());
    return "cannot replace " + path + ": " + err;
  }
  return std::nullopt;
}

}  // namespace shell::window_state
