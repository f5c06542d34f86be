/*
 * Returns carry success or failure by plain conversion: a function returns its value or an Error,
 * and the caller tests ok() before reading. Reading the value of a failed result throws, so a
 * forgotten test does not pass unnoticed. Status does the same job where there is no value to
 * return.
 */
#pragma once
// A value or an error text: the result type used across subsystem boundaries.

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace quarrow {

struct Error {
  std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Expected {
 public:
  // The index alone decides ok(): 0 holds the value, 1 the error.
  Expected(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Expected(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return checked(); }
  // The cast adds no write, since checked() only tests and returns a reference.
  const T& value() const& { return const_cast<Expected*>(this)->checked(); }
  T&& value() && { return std::move(checked()); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return checked(); }
  const T& operator*() const& { return value(); }

  // On a success std::get throws std::bad_variant_access, while Expected<void> returns an empty
  // text.
  const std::string& error() const { return std::get<1>(data_).message; }
  Error take_error() && { return std::move(std::get<1>(data_)); }

  // Copies the held value, so T must be copyable here.
  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? std::get<0>(data_) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  T& checked() {
    if (!ok()) throw std::logic_error("value of a failed result: " + error());
    return std::get<0>(data_);
  }
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Expected<void> {
 public:
  Expected() = default;
  Expected(Error error) : error_(std::move(error.message)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }
  Error take_error() && { return Error{std::move(error_)}; }

 private:
  std::string error_;
  bool failed_ = false;
};

using Status = Expected<void>;

}  // namespace quarrow
