/*
 * A status without an error text answers an empty string.
 */
#include "status.h"

namespace shell {

const std::string& Status::error() const {
  static const std::string none;
  return error_ ? *error_ : none;
}

}  // namespace shell
