#pragma once
// Where a command's lengthy work goes: the command runtime's blocking pool.
// A command function that takes a BlockingPool& gets the pool of its own call.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/expected.hpp"

namespace quarrow {

class BlockingPool {
 public:
  virtual ~BlockingPool() = default;

  // Runs `work` on the pool and waits for it; fails with the runtime's
  // description of the worker when the work threw or was cancelled.
  virtual Status run_erased(std::function<void()> work) = 0;

  // The same for work with a result.
  template <class Fn>
  auto run(Fn&& work) {
    using R = std::invoke_result_t<Fn&>;
    if constexpr (std::is_void_v<R>) {
      return run_erased(std::function<void()>([&] { work(); }));
    } else {
      std::optional<R> out;
      Status ran = run_erased(std::function<void()>([&] { out.emplace(work()); }));
      if (!ran) return Expected<R>(Error{ran.error()});
      return Expected<R>(std::move(*out));
    }
  }
};

}  // namespace quarrow
