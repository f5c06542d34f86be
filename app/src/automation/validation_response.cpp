/*
 * Reads a verdict from JSON through the record's field list, passing errors on.
 */
#include "automation/validation_response.hpp"

namespace quarrow::automation {

Expected<AutomationValidationResponse> parse_automation_validation_response(std::string_view text) {
  return records::read_json_text<AutomationValidationResponse>(text);
}

}  // namespace quarrow::automation
