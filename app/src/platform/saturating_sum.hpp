#pragma once
// Sums of numbers that come from outside (a CLI's log, a stored record, a
// server's answer): past the range of their type they stay at its end, where
// a plain sum would wrap (and, for a signed type, be undefined). A count of
// 2^63 - 1 says "more than can be told"; a total of -2 says nothing true.

#include <limits>
#include <type_traits>

namespace quarrow {

template <class T>
requires std::is_integral_v<T>
constexpr T saturating_add(T a, T b) {
  T out{};
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > T{0} ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}

template <class T>
requires std::is_integral_v<T>
constexpr T saturating_sub(T a, T b) {
  T out{};
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b > T{0} ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

// `sum` += `add`, saturating.
template <class T>
requires std::is_integral_v<T>
constexpr void add_saturating(T& sum, T add) { sum = saturating_add(sum, add); }

}  // namespace quarrow
