#include "js.h"

#include <nlohmann/json.hpp>

namespace zentrova {

std::string js_string(const std::string& text) {
  // A JSON string is a valid JavaScript string literal.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zentrova
