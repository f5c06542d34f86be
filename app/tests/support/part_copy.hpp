#pragma once
// A copy of a store part's value, taken under the part's lock.

#include "platform/poison_mutex.hpp"

namespace quarrow_test {

template <class T>
T copy_of(quarrow::PoisonMutex<T>& part) {
  auto guard = part.lock();
  return **guard;
}

template <class T>
T copy_of(const quarrow::SharedPart<T>& part) {
  return copy_of(*part);
}

}  // namespace quarrow_test
