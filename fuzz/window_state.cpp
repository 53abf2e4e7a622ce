// The window-state file: whatever it holds, parsing never fails, and what was read
// survives a write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "common/window_state.h"

namespace {

// Compares every Geometry field, so any value that serialize or parse loses or changes shows up
// here.
bool same(const shell::window_state::Geometry& a, const shell::window_state::Geometry& b) {
  return a.width == b.width && a.height == b.height && a.x == b.x && a.y == b.y &&
         a.prev_x == b.prev_x && a.prev_y == b.prev_y && a.maximized == b.maximized &&
         a.visible == b.visible && a.decorated == b.decorated && a.fullscreen == b.fullscreen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ws = shell::window_state;
  const ws::Store first = ws::parse(std::string(reinterpret_cast<const char*>(data), size));
  // parse drops records with a zero or negative size, so every kept record must have a positive
  // width and height.
  for (const auto& [label, g] : first) ZT_CHECK(g.width > 0 && g.height > 0, "restorable size");
  // The round trip serializes what was read and parses it again; both stores must hold the same
  // labels with equal records.
  const ws::Store second = ws::parse(ws::serialize(first));
  ZT_CHECK(first.size() == second.size(), "same windows after a round trip");
  for (const auto& [label, g] : first) {
    auto it = second.find(label);
    ZT_CHECK(it != second.end() && same(g, it->second), "same record after a round trip");
  }
  return 0;
}
