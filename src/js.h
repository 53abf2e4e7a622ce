// Native values as JavaScript source text.
#pragma once

#include <string>

namespace zentrova {

// A JavaScript string literal with the same text (invalid UTF-8 is replaced).
std::string js_string(const std::string& text);

}  // namespace zentrova
