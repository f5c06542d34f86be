/*
 * Makes identifiers from libuuid's random generator, fresh on each call.
 */
#include "platform/ids.hpp"

#include <uuid/uuid.h>

namespace quarrow {

std::string new_uuid() {
  uuid_t raw;
  uuid_generate_random(raw);
  // Room for 36 characters and the closing zero.
  char text[37];
  uuid_unparse_lower(raw, text);
  return text;
}

std::string make_id(std::string_view prefix) { return std::string(prefix) + "-" + new_uuid(); }

}  // namespace quarrow
