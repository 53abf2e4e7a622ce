/*
 * Builds numbered variants of a file name and joins them to a folder until the exists callback
 * finds one free.
 */
#include "names.h"

namespace shell {

std::string numbered_first_dot(const std::string& name, unsigned n) {
  // The number goes before the first dot, so "a.tar.gz" with n 2 becomes "a (2).tar.gz"; a name
  // without a dot just gets " (2)" appended.
  const auto dot = name.find('.');
  const std::string stem = name.substr(0, dot);
  std::string out = stem + " (" + std::to_string(n) + ")";
  if (dot != std::string::npos) out += name.substr(dot);
  return out;
}

std::string join_path(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

std::string unique_path_first_dot(const std::string& folder, const std::string& name,
                                  const std::function<bool(const std::string&)>& exists) {
  std::string candidate = join_path(folder, name);
  for (unsigned n = 1; exists(candidate); ++n) candidate = join_path(folder, numbered_first_dot(name, n));
  return candidate;
}

}  // namespace shell
