#pragma once
// Lanes for calls that wait on a party outside the program: a workspace's
// folder, its git, a CLI's listing, a server, the keyring. A lane runs at most
// its `running` calls at once and keeps at most `queued` more waiting; a call
// beyond both is refused at once. So a party that never answers takes only
// its own lane's threads, and every other lane goes on. The threads come from
// one shared set, made as calls need them and left behind, never joined, when
// a call does not return.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quarrow {

struct LaneLimits {
  unsigned running = 16;
  std::size_t queued = 64;
};

class Lanes {
 public:
  // `threads`: how many run at once over all lanes together.
  explicit Lanes(unsigned threads = 512);
  // Stops without waiting; running calls finish on their own.
  ~Lanes();
  Lanes(const Lanes&) = delete;
  Lanes& operator=(const Lanes&) = delete;

  enum class Posted { Taken, Full, Stopped };
  // A task refused (Full, Stopped) is destroyed unrun before this returns.
  Posted post(std::string_view lane, LaneLimits limits, std::function<void()> task);

  // Takes no more work, destroys queued tasks unrun and waits up to `limit`
  // for the running ones. False when some still run: their threads are left
  // to end by themselves, and what their tasks use must outlive them.
  bool stop(std::chrono::milliseconds limit);

  // Calls running in `lane` now, and in all lanes.
  unsigned running(std::string_view lane) const;
  unsigned running() const;

  struct Shared;  // what the threads hold

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace quarrow
