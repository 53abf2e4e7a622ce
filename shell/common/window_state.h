// The window-state file: one record per window label, read at start and written
// atomically at exit.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace shell::window_state {

struct Geometry {
  int width = 0, height = 0;
  int x = 0, y = 0;
  int prev_x = 0, prev_y = 0;
  bool maximized = false;
  bool visible = false;
  bool decorated = true;
  bool fullscreen = false;
};

using Store = std::map<std::string, Geometry>;

// Parses the file's text. Malformed text, or a member that is not a complete record,
// is skipped: what cannot be read leaves nothing to restore.
Store parse(const std::string& text);
std::string serialize(const Store& store);

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// True when at least a grip of the window (a 32 by 32 pixel corner area, or all of it
// when smaller) lies on one of the monitors.
bool reachable(const Rect& window, const std::vector<Rect>& monitors);

// Reads the file; a missing or unreadable file gives an empty store.
Store load(const std::string& path);
// Writes through a temporary file and a rename, so the file is never half written.
// Creates the folder when missing. Answers an error text on failure.
std::optional<std::string> save(const std::string& path, const Store& store);

}  // namespace shell::window_state
