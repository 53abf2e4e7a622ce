// File names for downloads: numbering taken names, platform-free.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace shell {

// "report.pdf" -> "report (n).pdf", "archive.tar.gz" -> "archive (n).tar.gz": the name is
// split at its first dot.
std::string numbered_first_dot(const std::string& name, unsigned n);

// The first of folder/name, folder/"name (1)", ... (first-dot rule) at which `exists`
// finds nothing. Counts without limit.
std::string unique_path_first_dot(const std::string& folder, const std::string& name,
                                  const std::function<bool(const std::string&)>& exists);

// Joins path components with one "/".
std::string join_path(const std::string& a, const std::string& b);

}  // namespace shell
