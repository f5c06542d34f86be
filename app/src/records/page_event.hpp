#pragma once
// An event the native side pushes to the page, declared once with its name and
// the record its payload is; the page's contract types the payload from it.

#include <string_view>

namespace quarrow::records {

template <class Payload>
struct PageEvent {
  using Type = Payload;
  std::string_view name;
};

}  // namespace quarrow::records
