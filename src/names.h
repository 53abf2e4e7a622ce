// File names for downloads, taken from URLs and numbered when taken.
#pragma once

#include <optional>
#include <string>

#include "url.h"

namespace zentrova {

inline constexpr const char* fallback_name = "download";

// Decodes percent escapes (invalid escapes stay as written) and reads the bytes as
// UTF-8, with U+FFFD for every invalid sequence and for NUL.
std::string decode_component(const std::string& text);

// The last segment of the URL's path, or nothing when the path does not start with "/"
// or ends with "/".
std::optional<std::string> last_segment(const shell::Url& url);

// The name of a stored file: its URL's decoded last segment, reduced to one plain name.
std::string storage_file_name(const shell::Url& url);

// "Report Q1.pdf" -> "Report Q1 (n).pdf", "archive.tar.gz" -> "archive.tar (n).gz",
// ".profile" -> ".profile (n)": the name is split at its last dot.
std::string numbered_last_dot(const std::string& name, unsigned n);

// The web-view download's name: the proposed destination's last component, else the
// URL's last segment as written, else "download".
std::string web_download_name(const std::optional<std::string>& destination, const std::string& url);

bool valid_utf8(const std::string& s);

}  // namespace zentrova
