// Download names: the storage file name decoded from a URL, the web-view download's
// name, and both numbering rules. Every result is one plain name inside the folder.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "check.h"
#include "names.h"
#include "shell.h"  // the shell's names.h: first-dot numbering

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string url_text = in.ConsumeRandomLengthString(1024);
  // Destinations come from C strings: no NUL inside.
  std::string dest = in.ConsumeRandomLengthString(1024);
  dest.erase(std::remove(dest.begin(), dest.end(), '\0'), dest.end());
  const bool has_dest = in.ConsumeBool();
  const unsigned n = in.ConsumeIntegralInRange<unsigned>(1, 999);

  const std::string decoded = zentrova::decode_component(url_text);
  ZT_CHECK(zentrova::valid_utf8(decoded) && decoded.find('\0') == std::string::npos, "decoded is UTF-8 without NUL");

  if (const auto url = shell::parse_url(url_text)) {
    const std::string name = zentrova::storage_file_name(*url);
    ZT_CHECK(fuzz::plain_name(name), "storage file name");
    ZT_CHECK(zentrova::valid_utf8(name), "storage file name is UTF-8");
    const std::string numbered = zentrova::numbered_last_dot(name, n);
    ZT_CHECK(fuzz::plain_name(numbered) && numbered != name, "numbered storage file name");
  }

  const std::string web = zentrova::web_download_name(has_dest ? std::optional(dest) : std::nullopt, url_text);
  ZT_CHECK(fuzz::plain_name(web), "web download name");
  const std::string numbered = shell::numbered_first_dot(web, n);
  ZT_CHECK(fuzz::plain_name(numbered) && numbered != web, "numbered web download name");
  return 0;
}
