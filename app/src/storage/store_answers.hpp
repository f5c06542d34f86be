#pragma once
// A store answer no caller waits on (a background write after a round, a
// snapshot for the task memory) is still never dropped: a refusal becomes one
// line on standard error naming what was not stored and the store's reason.
// An answer a caller can act on is acted on instead (a turn's reply record:
// turns/reply_records.hpp).

#include <iostream>
#include <string_view>

#include "platform/expected.hpp"

namespace quarrow::storage {

template <class T>
bool logged_refusal(std::string_view what, const Expected<T>& answer) {
  if (answer) return false;
  std::cerr << "quarrow: " << what << " was not stored: " << answer.error() << "\n";
  return true;
}

}  // namespace quarrow::storage
