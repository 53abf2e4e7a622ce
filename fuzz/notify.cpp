// zt_notify's argument record, as a page sends it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "names.h"
#include "notify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto n = zentrova::parse_notify_args(std::string(reinterpret_cast<const char*>(data), size));
  if (!n) {
    ZT_CHECK(!n.error().empty(), "an error says what is wrong");
    return 0;
  }
  // Both go out over D-Bus as strings, which must be UTF-8.
  ZT_CHECK(zentrova::valid_utf8(n.value().title) && zentrova::valid_utf8(n.value().body), "UTF-8 text");
  return 0;
}
