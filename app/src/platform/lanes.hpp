#pragma once
// Lanes for calls that wait on a party outside the program: a workspace's
// folder, its git, a CLI's listing, a server, the keyring. A lane runs at most
// its `running` calls at once and keeps at most `queued` more waiting; a call
// beyond both is refused at once. So a party that never answers takes only
// its own lane's threads, and every other lane goes on. The threads come from
// one shared set, made as calls need them and left behind, never joined, when
// a call does not return.
//
// A running call found stuck (its caller's limit passed with no answer from
// its party) is set aside: it gives its place back to the next call of its
// lane, and its thread, left to the party, counts apart until it returns. A
// lane, and the group its lane belongs to (a workspace), hold only so many
// calls set aside; past that, new calls there are refused at once, as they
// would only join them.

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
  unsigned aside = 16;        // set aside in one lane
  unsigned group_aside = 64;  // set aside in all lanes of one group
};

// Where a call runs: its lane, and the group whose lanes share the bound on
// calls set aside. An empty group is the lane itself.
struct LanePlace {
  LanePlace(std::string_view l, std::string_view g = {}) : lane(l), group(g.empty() ? l : g) {}
  LanePlace(const std::string& l) : LanePlace(std::string_view(l)) {}
  LanePlace(const char* l) : LanePlace(std::string_view(l)) {}
  std::string_view lane;
  std::string_view group;
};

// One posted call, for setting it aside.
class LaneTicket;
using LaneTicketPtr = std::shared_ptr<LaneTicket>;

class Lanes {
 public:
  // `threads`: how many run at once over all lanes together.
  explicit Lanes(unsigned threads = 512);
  // Stops without waiting; running calls finish on their own.
  ~Lanes();
  Lanes(const Lanes&) = delete;
  Lanes& operator=(const Lanes&) = delete;

  // Stuck: the lane or its group holds its bound of calls set aside.
  enum class Posted { Taken, Full, Stuck, Stopped };
  // A task refused (Full, Stuck, Stopped) is destroyed unrun before this returns.
  Posted post(LanePlace place, LaneLimits limits, std::function<void()> task, LaneTicketPtr ticket = {});

  static LaneTicketPtr ticket();
  // Gives the place of the running call `ticket` back and counts it apart
  // until it returns. False when it was not running (queued, or ended).
  bool set_aside(const LaneTicketPtr& ticket);

  // True when the lane or the group of `ticket` holds its bound of calls set
  // aside: a call queued there before it filled is better refused than run.
  bool stuck(const LaneTicketPtr& ticket) const;

  // Takes no more work, destroys queued tasks unrun and waits up to `limit`
  // for the running ones. False when some still run: their threads are left
  // to end by themselves, and what their tasks use must outlive them.
  bool stop(std::chrono::milliseconds limit);

  // Calls holding a place in `lane` now, and running in all lanes (those set
  // aside included).
  unsigned running(std::string_view lane) const;
  unsigned running() const;
  // Calls set aside in all lanes of `group`.
  unsigned aside(std::string_view group) const;

  struct Shared;  // what the threads hold

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace quarrow
