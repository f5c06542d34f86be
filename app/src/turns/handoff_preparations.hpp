#pragma once
// The hand-overs being prepared, one per tab. A second request for the same
// tab and CLIs (a page that reloaded, another page) waits for the source CLI
// that runs rather than starting it again; a request for other CLIs is
// refused while it runs; the user's cancel ends it. No preparation is left
// running with nobody to take its summary, and none outlasts its limit.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "chat/handoff.hpp"
#include "platform/expected.hpp"
#include "process/active_turns.hpp"

namespace quarrow::turns {

// The answer of a preparation the user cancelled.
inline constexpr const char* kHandoffCancelled = "交接准备已取消。";

// The answer of a hand-over asked while the tab prepares one to another CLI.
inline std::string handoff_busy_text(const std::string& to_cli) {
  return "这个标签页正在准备交接给 " + to_cli + "，请等它完成或先取消，再切换到其他 CLI。";
}

class HandoffPreparation {
 public:
  HandoffPreparation(std::string terminal_tab_id, std::string from_cli, std::string to_cli);

  const std::string& from_cli() const { return from_cli_; }
  const std::string& to_cli() const { return to_cli_; }
  // The source CLI's run: ending it ends the preparation.
  const process::ActiveTurnPtr& run() const { return run_; }

  // Ends the source CLI; false when the preparation had already ended.
  bool cancel();
  // Gives the preparation its answer (kHandoffCancelled after a cancel) and
  // wakes every request that waits for it.
  void settle(Expected<chat::CliHandoffResult> result);
  // Waits for the answer (the run has its own limit).
  Expected<chat::CliHandoffResult> wait();
  bool settled();

 private:
  std::string from_cli_;
  std::string to_cli_;
  process::ActiveTurnPtr run_;
  std::mutex mutex_;
  std::condition_variable settled_cv_;
  std::optional<Expected<chat::CliHandoffResult>> result_;
  bool cancelled_ = false;
};

using HandoffPreparationPtr = std::shared_ptr<HandoffPreparation>;

// The store's part: the preparation each tab has running.
struct HandoffPreparations {
  std::map<std::string, HandoffPreparationPtr> by_tab;
};

}  // namespace quarrow::turns
