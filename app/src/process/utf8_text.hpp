#pragma once
// The UTF-8 helpers under the names the process layer's users know them by.

#include "platform/utf8_text.hpp"

namespace quarrow::process {

using quarrow::decode_utf8_lossy;
using quarrow::is_valid_utf8;
using quarrow::Utf8StreamDecoder;

}  // namespace quarrow::process
