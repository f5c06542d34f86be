#pragma once
// A second start on a data folder asks the running program to show itself: a
// queued SIGUSR2 carrying the asker's process id, answered through a FIFO the
// asker made in the data folder (private, as the folder is). So a headless
// program's new address reaches the terminal where the second start was typed.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace quarrow::shell {

enum class ShowOutcome { Window, Browser, Address };

struct ShowAnswer {
  ShowOutcome outcome = ShowOutcome::Window;
  std::string url;  // for Address: the new one-time address
};

// The asking side. Signals `pid` when it still is a Quarrow and waits up to
// `limit` for the answer; nothing when it could not be asked or said nothing
// in time (it may be stuck), and an answer of Window when no channel for the
// answer could be made.
// `end_access`: every page's access ends first (`quarrow --end-page-access`).
inline constexpr int kEndAccessRequest = 1;
std::optional<ShowAnswer> ask_running_program_to_show(pid_t pid, const std::filesystem::path& data_dir,
                                                      std::chrono::milliseconds limit,
                                                      bool end_access = false);

// The answering side; false when the asker is gone or made no channel.
bool answer_show_request(const std::filesystem::path& data_dir, pid_t asker, const ShowAnswer& answer);

}  // namespace quarrow::shell
