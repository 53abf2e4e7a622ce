/*
 * Derives file names for downloads: percent-decoding and UTF-8 checks turn a URL's last path
 * segment into a single name, numbered_last_dot adds a counter before the extension, and
 * web_download_name picks a name for downloads the web view starts. utf8_sequence is the shared
 * validator behind valid_utf8 and decode_component.
 */
#include "names.h"

namespace zentrova {
namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr const char* replacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8_sequence(const std::string& s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t len;
  unsigned cp;
  if (c < 0x80) return 1;
  // 0xC0, 0xC1 and 0xF5 upward never start a valid sequence, since they could only encode overlong
  // forms or values above U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
  else return 0;
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong three- and four-byte forms and surrogates; for example E0 80 80 decodes to 0
  // and fails the cp < 0x800 test.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return len;
}

}  // namespace

bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_sequence(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string decode_component(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    size_t n = utf8_sequence(bytes, i);
    // A decoded NUL is replaced too, so "a%00b" gives a, U+FFFD, b; an invalid byte advances by
    // one, so C3 41 gives U+FFFD then A.
    if (n == 0 || bytes[i] == '\0') {
      out += replacement;
      i += n == 0 ? 1 : n;
    } else {
      out.append(bytes, i, n);
      i += n;
    }
  }
  return out;
}

std::optional<std::string> last_segment(const shell::Url& url) {
  if (url.path.empty() || url.path[0] != '/') return std::nullopt;
  std::string seg = url.path.substr(url.path.rfind('/') + 1);
  if (seg.empty()) return std::nullopt;
  return seg;
}

std::string storage_file_name(const shell::Url& url) {
  auto seg = last_segment(url);
  if (!seg) return fallback_name;
  std::string name = decode_component(*seg);
  // Decoding can produce slashes, as "a%2Fb.pdf" becomes "a/b.pdf", so only the part after the
  // last one is kept: "b.pdf".
  if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return fallback_name;
  return name;
}

std::string numbered_last_dot(const std::string& name, unsigned n) {
  const auto dot = name.rfind('.');
  std::string stem = name, suffix;
  // A dot at position 0 marks a hidden name, not an extension, so the whole name stays the stem.
  if (dot != std::string::npos && dot != 0) {
    stem = name.substr(0, dot);
    suffix = name.substr(dot);
  }
  if (stem.empty() || !valid_utf8(stem)) stem = "file";
  if (!valid_utf8(suffix)) suffix.clear();
  return stem + " (" + std::to_string(n) + ")" + suffix;
}

std::string web_download_name(const std::optional<std::string>& destination, const std::string& url) {
  if (destination) {
    // rfind gives npos when there is no slash, and npos + 1 wraps to 0, so a bare name is taken
    // whole.
    std::string last = destination->substr(destination->rfind('/') + 1);
    if (!last.empty() && valid_utf8(last) && last != "." && last != "..") return last;
  }
  if (auto parsed = shell::parse_url(url)) {
    if (auto seg = last_segment(*parsed); seg && *seg != "." && *seg != "..") return *seg;
  }
  return fallback_name;
}

}  // namespace zentrova
