// The preview window for stored files, and the download of what it shows.
#pragma once

#include <string>

#include "shell.h"

namespace zentrova {

inline constexpr const char* label_preview = "preview";
inline constexpr const char* preview_title = "Anteprima file — ⌘⇧S per scaricare";

// Shows `url` in the preview window: creates it, or navigates and focuses the one there.
void open_preview(const shell::AppHandle& app, const std::string& url);

// Downloads whatever the preview window shows; nothing without one.
void download_preview(const shell::AppHandle& app);

}  // namespace zentrova
