#pragma once
// One process writes a data folder, whichever starts first: the program,
// quarrow-invoke or its session (platform/instance_lock.hpp). The holder
// answers on the folder's command socket, where a later quarrow-invoke hands
// it its commands and reads their answers and events as if it ran them
// itself; nothing of the folder is then written by two. A program that finds
// quarrow-invoke holding its folder waits a moment for it and otherwise
// refuses, saying who holds the folder.
//
// The socket speaks lines of JSON. The first from a connection is
// {"events":BOOL,"lingerMs":N}; then each {"id":ID,"cmd":NAME,"args":{...}}
// is dispatched as it comes and answered {"id":ID,"result":VALUE} or
// {"id":ID,"error":TEXT}, events (when asked for) as {"event":...}. Once the
// connection's input ends and its answers are out, it stays open N ms more
// for the events of the work those commands started, then closes.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/answer_once.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "platform/instance_lock.hpp"

namespace quarrow::shell {

inline constexpr const char* kCommandSocketFile = "quarrow.sock";

// A later quarrow-invoke waits this long for the holder's socket (a holder
// still starting, or one leaving); then it refuses.
inline constexpr std::chrono::milliseconds kOwnerWait{std::chrono::seconds(30)};

// Hands one call to the holder's dispatcher, which answers it (a name that is
// no command too).
using SocketDispatch = std::function<void(const std::string& name, nlohmann::json args, AnswerOnce answer)>;

// The holder's side: the folder's command socket. It is an event sink too:
// each event goes to every connection that asked for events. A connection
// whose reader falls behind its bound is closed.
class CommandSocket final : public EventSink {
 public:
  // Listens at the data folder's socket (an old one a killed holder left is
  // replaced); calls are handed to `dispatch`. Only this user may connect.
  static Expected<std::shared_ptr<CommandSocket>> listen(const std::string& data_dir,
                                                         SocketDispatch dispatch);
  ~CommandSocket() override;
  CommandSocket(const CommandSocket&) = delete;
  CommandSocket& operator=(const CommandSocket&) = delete;

  void emit(std::string_view event, std::string payload_json) override;

  // No new connection is taken; the socket file goes.
  void stop_listening();
  // Waits until every connection has ended by itself (its input over, its
  // answers out): a quarrow-invoke that holds the folder serves the ones
  // that came to it before it leaves.
  void wait_for_connections();
  // Ends every connection now (quitting): calls still due are dropped, and
  // their clients say so.
  void close_connections();

  struct State;

 private:
  explicit CommandSocket(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The client's side, for a quarrow-invoke that finds the folder held: every
// line of `requests` (the session's standard input, or the one call of a
// one-shot) goes to the holder, and every line back to `on_line`. Gives false
// when the connection cannot be made (no holder answers); calls whose
// answers never came are answered by `on_line` with an error that says why.
struct ForwardOptions {
  bool events = false;
  long linger_ms = 0;
};
class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line without its "\n"; false at the end.
  virtual bool next_line(std::string& line) = 0;
};
// A socket held by a process of another user is refused before anything is
// sent to it, with a sentence naming that process and its user.
Expected<bool> forward_to_holder(const std::string& data_dir, const FolderHolder& holder,
                                 LineSource& requests, const ForwardOptions& options,
                                 const std::function<void(std::string_view)>& on_line);

// The folder as a start finds it: held by this process now, by the holder
// named, or refused: the folder is not only this user's
// (shell/folder_boundary.hpp), or its lock is held by a process that is no
// Quarrow of this user's; nothing of it is read then, and nothing sent to it.
struct FolderClaim {
  std::optional<InstanceLock> lock;
  std::optional<FolderHolder> holder;
  std::optional<std::string> refused;
};
// Takes the folder for `kind`, or names its holder. A holder's lock seen
// while its record is not yet written is waited for (briefly).
Expected<FolderClaim> claim_data_folder(const std::string& data_dir, FolderOwnerKind kind);

// Nothing when the process the lock file names holds the lock and is a
// Quarrow of this user's; else the sentence saying who holds it.
std::optional<std::string> foreign_holder_text(const std::string& data_dir, const FolderHolder& holder);

// Whether a holder's command socket takes connections now.
bool holder_listens(const std::string& data_dir);

// The program's refusal when quarrow-invoke holds its folder.
std::string held_by_invoke_text(const std::string& data_dir, const FolderHolder& holder);

}  // namespace quarrow::shell
