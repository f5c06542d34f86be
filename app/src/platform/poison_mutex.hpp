#pragma once
// A mutex around one part of the shared state that marks itself poisoned when
// an exception leaves a critical section; a poisoned part is never repaired.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "platform/expected.hpp"

namespace quarrow {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class PoisonMutex {
 public:
  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}

  class Guard {
   public:
    Guard(PoisonMutex* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      // Leaving by an exception means the value may be half changed.
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // The guard, or "poisoned lock: another task failed inside".
  Expected<Guard> lock() {
    std::unique_lock<std::mutex> l(mutex_);
    if (poisoned_) return Error{kPoisonedLock};
    return Guard(this, std::move(l));
  }

  // Runs `fn(value)` under the lock; an exception inside poisons the part and
  // is rethrown to the caller.
  template <class Fn>
  auto with(Fn&& fn) -> Expected<std::conditional_t<std::is_void_v<std::invoke_result_t<Fn, T&>>,
                                                    std::monostate, std::invoke_result_t<Fn, T&>>> {
    auto guard = lock();
    if (!guard.ok()) return Error{guard.error()};
    if constexpr (std::is_void_v<std::invoke_result_t<Fn, T&>>) {
      fn(**guard);
      return std::monostate{};
    } else {
      return fn(**guard);
    }
  }

  bool poisoned() const { return poisoned_; }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

template <class T>
using SharedPart = std::shared_ptr<PoisonMutex<T>>;

template <class T, class... Args>
SharedPart<T> make_part(Args&&... args) {
  return std::make_shared<PoisonMutex<T>>(T(std::forward<Args>(args)...));
}

}  // namespace quarrow
