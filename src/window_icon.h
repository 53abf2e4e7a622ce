// The window icon built into the executable.
#pragma once

#include <string_view>

namespace zentrova {

inline constexpr int window_icon_size = 32;
// 32 by 32 pixels of 8-bit RGBA, rows top to bottom: 4096 bytes.
std::string_view window_icon_rgba();

}  // namespace zentrova
