// The store's JSON text columns as a damaged or older file may hold them: a
// column that does not read falls back to empty, and what reads writes back
// to a column that reads to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "storage/store_connection.hpp"

namespace qs = quarrow::storage;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view column(reinterpret_cast<const char*>(data), size);
  const auto list = qs::decode_json_string_list(column);
  if (qs::decode_json_string_list(qs::encode_json_column(list)) != list) std::abort();
  const auto map = qs::decode_json_string_map(column);
  if (qs::decode_json_string_map(qs::encode_json_string_map(map)) != map) std::abort();
  return 0;
}
