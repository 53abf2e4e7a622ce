// Shared by the fuzz targets: a failed check aborts with a message, which libFuzzer
// reports as a crash and saves the input for.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#define ZT_CHECK(cond, what)                                             \
  do {                                                                   \
    if (!(cond)) {                                                       \
      std::fprintf(stderr, "check failed: %s (%s)\n", #cond, what);      \
      std::abort();                                                      \
    }                                                                    \
  } while (0)

namespace fuzz {

// One plain name inside a folder: not empty, not "." or "..", no "/" and no NUL.
inline bool plain_name(const std::string& s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
         s.find('\0') == std::string::npos;
}

}  // namespace fuzz
