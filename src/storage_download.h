// The program's own download of stored files: one GET per file on a thread of its own,
// saved in the downloads folder and revealed; on failure the browser gets the URL.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell.h"

namespace zentrova {

inline constexpr unsigned max_numbered = 999;

// Creates the file for `name` in `folder` exclusively: name, then "name (1)" ... up to
// 999 with the last-dot rule. Answers the descriptor and the path, or nothing when every
// name is taken or the folder cannot be written.
struct CreatedFile {
  int fd = -1;
  std::string path;
};
std::optional<CreatedFile> create_unique(const std::string& folder, const std::string& name);

// Chooses the name and starts the thread; returns at once.
void start_storage_download(const shell::AppHandle& app, const std::string& url);

// What the thread does, callable directly: answers the saved path, or an error.
shell::Result<std::string> fetch_to_downloads(const std::string& url, const std::string& name,
                                              const std::string& folder);

}  // namespace zentrova
