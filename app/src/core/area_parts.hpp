#pragma once
// The parts of the AppStore that belong to areas above the core (automation
// lists, the in-app command session, the pending approvals of chat turns...).
// An area declares its part's type in its own header and adds the part while
// the store is assembled, from a start-up step it registers; its commands then
// find the part by that type. The core never names those types.

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/poison_mutex.hpp"

namespace quarrow::core {

class AreaParts {
 public:
  // Adds the part (or gives the one already there) holding `T(args...)`.
  template <class T, class... Args>
  SharedPart<T> add(Args&&... args) {
    std::lock_guard lock(mutex_);
    if (auto* found = find_locked(key<T>())) return std::static_pointer_cast<PoisonMutex<T>>(*found);
    auto part = make_part<T>(std::forward<Args>(args)...);
    parts_.emplace_back(key<T>(), part);
    return part;
  }

  // The part of type `T`; none when no area added it.
  template <class T>
  SharedPart<T> find() const {
    std::lock_guard lock(mutex_);
    auto* found = find_locked(key<T>());
    return found ? std::static_pointer_cast<PoisonMutex<T>>(*found) : nullptr;
  }

  // The part of type `T`. A missing part means its area's start-up step was
  // not registered: a fault of the program's assembly, thrown.
  template <class T>
  SharedPart<T> get() const {
    auto part = find<T>();
    if (!part) throw std::logic_error(std::string("the AppStore holds no part ") + typeid(T).name());
    return part;
  }

 private:
  using Key = const void*;
  template <class T>
  static Key key() {
    static constexpr char id = 0;  // one address per part type
    return &id;
  }
  const std::shared_ptr<void>* find_locked(Key k) const {
    for (const auto& [key, part] : parts_)
      if (key == k) return &part;
    return nullptr;
  }

  mutable std::mutex mutex_;
  std::vector<std::pair<Key, std::shared_ptr<void>>> parts_;
};

}  // namespace quarrow::core
