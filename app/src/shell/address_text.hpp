#pragma once
// What Quarrow prints about its page's address: the "Quarrow listening on"
// line (tools read it), what its key allows, and how to stop the program.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/show_request.hpp"

namespace quarrow::shell {

enum class AddressUse {
  OneTimeKey,       // the address carries a key, printed where Quarrow runs
  OpenedInBrowser,  // no key: the browser gets it through a private file
};

std::string address_text(const std::string& url, AddressUse use);

// How long a second start waits for the running program to answer.
inline constexpr std::chrono::milliseconds kShowAnswerLimit{std::chrono::seconds(5)};

// What a second start prints, given the running program's answer (none when
// it could not be asked, or did not answer within kShowAnswerLimit: then it
// may be stuck, and the user is told how to end it instead of being sent to it).
std::string second_start_text(const std::filesystem::path& data_dir, pid_t running,
                              const std::optional<ShowAnswer>& answer);

}  // namespace quarrow::shell
