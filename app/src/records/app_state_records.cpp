/*
 * Reads session.json text through read_json_text, guided by the AppStateDto descriptor.
 */
#include "records/app_state_records.hpp"

namespace quarrow::records {

Expected<AppStateDto> deserialize_app_state_dto_from_json_text(std::string_view text) {
  return read_json_text<AppStateDto>(text);
}

}  // namespace quarrow::records
