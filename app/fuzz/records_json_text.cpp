// The record kit's text reader on any bytes: a document reads or fails with a
// message, never deeper than its depth budget, and the skipping parse agrees;
// a record or list that reads writes back to text that reads to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "records/app_state_records.hpp"
#include "records/json_screen.hpp"
#include "records/record_kit.hpp"

namespace qr = quarrow::records;

namespace {

template <class T>
void round_trip(std::string_view text) {
  auto read = qr::read_json_text<T>(text);
  if (!read) return;
  const std::string written = qr::to_json_compact(*read);
  auto again = qr::read_json_text<T>(written);
  if (!again || !(*again == *read)) std::abort();
  auto pretty = qr::read_json_text<T>(qr::to_json_pretty(*read));
  if (!pretty || !(*pretty == *read)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The skipping parse runs the same reader behind its screen, so it agrees
  // with the strict one as long as the screen never turns down a document.
  if (qr::parse_json_text(text).ok() && !qr::may_be_json_document(text)) std::abort();
  round_trip<qr::AppStateDto>(text);
  round_trip<std::vector<std::string>>(text);
  round_trip<std::map<std::string, std::vector<std::string>>>(text);
  return 0;
}
