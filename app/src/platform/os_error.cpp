/*
 * Copies strerror's text at once into a string the caller owns.
 */
#include "platform/os_error.hpp"

#include <cstring>

namespace quarrow {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace quarrow
