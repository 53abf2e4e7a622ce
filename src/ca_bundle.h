// The certificate authorities built into the executable, as PEM text.
#pragma once

#include <string_view>

extern "C" const char zt_ca_bundle_begin[];
extern "C" const char zt_ca_bundle_end[];

namespace zentrova {

inline std::string_view ca_bundle() {
  return {zt_ca_bundle_begin, static_cast<size_t>(zt_ca_bundle_end - zt_ca_bundle_begin)};
}

}  // namespace zentrova
