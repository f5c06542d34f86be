/*
 * Composes the messages printed about where the page can be reached: one for a normal start, one
 * for a start that finds another instance running. Both only build strings and leave printing to
 * the caller, and they share the one-time key sentence, so its wording stays the same in both.
 */
#include "shell/address_text.hpp"

namespace quarrow::shell {

namespace {

constexpr const char* kOneTimeKey =
    "The key in this address works once: the first browser that opens it keeps the access.";

}  // namespace

std::string address_text(const std::string& url, AddressUse use) {
  std::string text = "Quarrow listening on " + url + "\n";
  if (use == AddressUse::OneTimeKey)
    text += std::string(kOneTimeKey) + "\n";
  else
    text += "Opening it in the browser, which gets its key from a private file.\n";
  text += "Press Ctrl+C here to stop Quarrow.\n";
  return text;
}

std::string second_start_text(const std::filesystem::path& data_dir, pid_t running,
                              const std::optional<ShowAnswer>& answer) {
  std::string text = "Quarrow is already running on " + data_dir.string();
  // No answer but a known process id means it may be stuck, so the text gives the kill commands.
  // The limit is held in milliseconds, hence the division: 5000 / 1000 prints as 5 s.
  if (!answer && running > 0)
    return text + " as process " + std::to_string(running) + ", which did not answer within " +
           std::to_string(kShowAnswerLimit.count() / 1000) + " s: it may be stuck. End it with kill " +
           std::to_string(running) + " (kill -9 " + std::to_string(running) +
           " if it stays), then start again.\n";
  if (!answer) return text + "; use its window or stop it first.\n";
  switch (answer->outcome) {
    case ShowOutcome::Window:
      return text + "; it was asked to show its window.\n";
    case ShowOutcome::Browser:
      return text + "; it opened a new page in the browser.\n";
    case ShowOutcome::Address:
      // Leaves the switch for the return below, the one outcome that prints the answer's url.
      break;
  }
  return text + "; a new address for its page:\nQuarrow listening on " + answer->url + "\n" + kOneTimeKey +
         "\nStop it with Ctrl+C where it runs, or with kill " + std::to_string(running) + ".\n";
}

}  // namespace quarrow::shell
