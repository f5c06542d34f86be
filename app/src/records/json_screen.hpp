#pragma once
// Parsing text where anything but JSON is skipped: a screen that turns down
// most of it without raising a failure, in front of the strict reader.

#include <optional>
#include <string_view>

#include "records/json_fwd.hpp"

namespace quarrow::records {

// False where the text cannot be a document the reader takes: a byte outside
// strings that no value holds, a control byte or unknown escape in a string,
// brackets that do not pair or nest past the depth budget, text after the
// document's string or container. Never fails, so most text that is not JSON
// is turned down without the cost of a failure; true says nothing more.
bool may_be_json_document(std::string_view text);

// The strict parse where text that is not JSON is skipped and its message not
// wanted: most such text is turned down before the reader starts, far cheaper
// than a failure. Takes and refuses exactly what parse_json_text does.
std::optional<Json> try_parse_json_text(std::string_view text);

}  // namespace quarrow::records
