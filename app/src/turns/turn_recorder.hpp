#pragma once
// The one way a chat turn runs in a tab: it holds the tab (one turn at a time),
// keeps what streamed for pages that open during it, writes its progress into
// the store as it streams, and at its end stores the finished reply (with the
// note after an interruption, its saved images and the tab's session and
// context boundary) before it frees the tab and tells the pages. The store
// then holds what a page that stayed open would have saved, whether or not a
// page is open. A write the store refuses is said to every page
// (reply_records.hpp); the final event then claims no record, and the end is
// written again once the store takes writes.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "chat/stream_chunk_event.hpp"
#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "platform/owned_threads.hpp"
#include "process/active_turns.hpp"
#include "storage/store_connection.hpp"
#include "turns/reply_progress.hpp"

namespace quarrow::turns {

// How often at most a streaming reply's progress is written.
inline constexpr std::chrono::milliseconds kProgressPace{250};

class RecordedTurn {
 public:
  // Takes the tab for the turn (refused with the tab's running text while
  // another turn holds it) and starts keeping its stream.
  static Expected<std::shared_ptr<RecordedTurn>> start(const EventSinkPtr& pages, core::AppStore& store,
                                                       const std::string& terminal_tab_id,
                                                       const std::string& message_id,
                                                       const std::string& cli_id);
  // The same with the store's two parts it uses.
  static Expected<std::shared_ptr<RecordedTurn>> start(const EventSinkPtr& pages,
                                                       const storage::TerminalStorage& storage,
                                                       const SharedPart<core::ActiveTurnMap>& turns,
                                                       const std::string& terminal_tab_id,
                                                       const std::string& message_id,
                                                       const std::string& cli_id);
  RecordedTurn(const RecordedTurn&) = delete;
  RecordedTurn& operator=(const RecordedTurn&) = delete;
  // Frees the tab of a turn that never ended (its worker did not start).
  ~RecordedTurn();

  // Where the turn's runtime sends its events.
  const EventSinkPtr& sink() const { return sink_; }
  EventSink* sink_ptr() const { return sink_.get(); }
  const process::ActiveTurnPtr& active() const { return active_; }

  // Stores the reply's end, frees the tab, then sends the final event with
  // what was stored. Once.
  void end(chat::StreamDone done);

 private:
  struct Private {};

 public:
  RecordedTurn(Private, storage::TerminalStorage storage, SharedPart<core::ActiveTurnMap> turns,
               process::ActiveTurnPtr active);

 private:
  void write_progress(const std::stop_token& stop);
  void progress_kept();
  // The session the CLI named, into the tab's record as soon as it is named.
  void keep_named_session();
  std::optional<chat::RecordedTurnEnd> record_end(const chat::StreamDone& done);
  void release();

  storage::TerminalStorage storage_;
  SharedPart<core::ActiveTurnMap> turns_;
  process::ActiveTurnPtr active_;
  EventSinkPtr pages_;
  EventSinkPtr sink_;
  bool released_ = false;
  // The progress writer's wake-up: set when something new streamed.
  std::mutex progress_mu_;
  std::condition_variable_any progress_cv_;
  bool progress_new_ = false;
  // What the store holds of the reply, as far as this turn wrote it.
  ReplyProgress progress_;
  // The store refused the last write of this turn's record, for this reason.
  bool record_refused_ = false;
  std::string refusal_;
  std::optional<std::string> kept_session_;
  OwnedThreads writer_;  // last: it ends before the rest goes
};

using RecordedTurnPtr = std::shared_ptr<RecordedTurn>;

}  // namespace quarrow::turns
