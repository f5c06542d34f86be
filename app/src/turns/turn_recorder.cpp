#include "turns/turn_recorder.hpp"

#include <algorithm>

#include "chat/cli_text.hpp"
#include "chat/generated_images.hpp"
#include "chat/inline_images.hpp"
#include "core/page_state.hpp"
#include "platform/thread_start.hpp"
#include "platform/time_text.hpp"
#include "process/turn_stream_tap.hpp"
#include "runtimes/cli_driver.hpp"
#include "storage/message_store.hpp"
#include "storage/task_kernel.hpp"
#include "storage/turn_records.hpp"
#include "turns/recorded_reply.hpp"
#include "turns/reply_records.hpp"

namespace quarrow::turns {

namespace {

using Block = chat::ChatMessageBlock;
using Message = chat::PersistedChatMessage;

// What the working memory looks at, and more than a turn adds after its reply.
constexpr std::uint32_t kTailMessages = 120;
// The images the reply carried inline, saved as files: their blocks added to
// `blocks` as the page adds them (all saved, or none added).
bool add_saved_images(const std::string& tab, const std::string& message_id,
                      const std::vector<chat::InlineImage>& images, std::vector<Block>& blocks) {
  std::vector<chat::ChatImageArtifact> artifacts;
  for (std::size_t i = 0; i < images.size(); ++i) {
    chat::SaveGeneratedImageArtifactRequest request;
    request.terminal_tab_id = tab;
    request.message_id = message_id;
    request.media_type = images[i].media_type;
    request.base64_data = images[i].base64_data;
    request.suggested_name = images[i].suggested_name;
    request.alt = images[i].alt;
    request.index = static_cast<std::uint32_t>(i + 1);
    auto saved = chat::save_generated_image_artifact(request);
    if (!saved) return false;
    artifacts.push_back(std::move(*saved));
  }
  for (auto& artifact : artifacts) {
    const bool known = std::any_of(blocks.begin(), blocks.end(), [&](const Block& b) {
      const auto* image = std::get_if<Block::Image>(&b.value);
      return image && image->artifact.id == artifact.id;
    });
    if (!known) blocks.push_back(Block{Block::Image{std::move(artifact)}});
  }
  return true;
}

}  // namespace

RecordedTurn::RecordedTurn(Private, storage::TerminalStorage storage, SharedPart<core::ActiveTurnMap> turns,
                           process::ActiveTurnPtr active)
    : storage_(std::move(storage)),
      turns_(std::move(turns)),
      active_(std::move(active)),
      progress_(active_->terminal_tab_id, active_->message_id) {}

Expected<RecordedTurnPtr> RecordedTurn::start(const EventSinkPtr& pages, core::AppStore& store,
                                              const std::string& terminal_tab_id,
                                              const std::string& message_id, const std::string& cli_id) {
  return start(pages, store.storage, store.active_turns, terminal_tab_id, message_id, cli_id);
}

Expected<RecordedTurnPtr> RecordedTurn::start(const EventSinkPtr& pages,
                                              const storage::TerminalStorage& storage,
                                              const SharedPart<core::ActiveTurnMap>& turns,
                                              const std::string& terminal_tab_id,
                                              const std::string& message_id, const std::string& cli_id) {
  auto active = process::register_active_turn(*turns, terminal_tab_id, message_id, cli_id);
  if (!active) return std::move(active).take_error();
  auto turn = std::make_shared<RecordedTurn>(Private{}, storage, turns, *active);
  turn->pages_ = pages;
  RecordedTurn* self = turn.get();
  std::weak_ptr<RecordedTurn> weak = turn;
  turn->sink_ = process::tap_turn_stream(pages, *active, [weak] {
    if (auto alive = weak.lock()) alive->progress_kept();
  });
  write_unwritten_ends(&storage);
  // Every page shows the tab busy, not only the one that sent the prompt.
  auto started = storage::record_tab_turn_start(storage, terminal_tab_id);
  if (!started) {
    // The turn runs all the same; its first progress write that lands clears the word.
    tell_reply_record(turn->sink_.get(), terminal_tab_id, message_id, started.error());
    turn->record_refused_ = true;
    turn->refusal_ = started.error();
  }
  auto writing = thread_started(
      [&] { turn->writer_.start([self](std::stop_token stop) { self->write_progress(stop); }); });
  if (!writing) return Error{writing.error()};
  if (started && *started) core::announce_page_state(turn->sink_.get(), storage);
  return turn;
}

RecordedTurn::~RecordedTurn() {
  writer_.stop_and_join();
  release();
}

void RecordedTurn::release() {
  if (released_) return;
  released_ = true;
  process::unregister_active_turn(*turns_, active_->terminal_tab_id, active_->message_id, active_);
}

void RecordedTurn::progress_kept() {
  {
    std::lock_guard lock(progress_mu_);
    progress_new_ = true;
  }
  progress_cv_.notify_one();
}

void RecordedTurn::write_progress(const std::stop_token& stop) {
  const std::string& tab = active_->terminal_tab_id;
  const std::string& message = active_->message_id;
  auto last = std::chrono::steady_clock::now() - kProgressPace;
  for (;;) {
    {
      std::unique_lock lock(progress_mu_);
      if (!progress_cv_.wait(lock, stop, [&] { return progress_new_; })) return;
      // At most one write per pace: what streams meanwhile goes with the next.
      if (progress_cv_.wait_until(lock, stop, last + kProgressPace, [] { return false; }) ||
          stop.stop_requested())
        return;
      progress_new_ = false;
    }
    last = std::chrono::steady_clock::now();
    // A second go only when another writer changed the stored text: it then goes whole.
    for (int attempt = 0; attempt < 2; ++attempt) {
      {
        auto kept = active_->stream.lock();
        if (!kept) return;
        progress_.take(**kept);
      }
      auto written = progress_.write(storage_, now_iso_utc_millis());
      if (written.ok()) {
        if (record_refused_) tell_reply_record(sink_.get(), tab, message, std::nullopt);
        record_refused_ = false;
        keep_named_session();
        // The store takes writes again: what it refused before goes now.
        write_unwritten_ends(&storage_);
        break;
      }
      if (progress_.refused()) continue;
      // The text stays kept on the turn; the next write sends it whole.
      if (!record_refused_ || written.error() != refusal_)
        tell_reply_record(sink_.get(), tab, message, written.error());
      record_refused_ = true;
      refusal_ = written.error();
      break;
    }
  }
}

namespace {

// The stream as the turn kept it at its end.
struct KeptStream {
  std::optional<std::string> text;
  std::optional<std::vector<Block>> blocks;
};

// Everything a reply's end writes: each write may land twice (a second
// finalize replaces, the note's seed is kept once), so a refused end is
// written again whole.
struct EndRecord {
  chat::RecordedTurnEnd recorded;
  storage::MessageFinalizeRequest finalize;
  std::optional<storage::MessageSessionSeed> note_seed;
  storage::TabTurnEnd tab_end;
};

// The reply's end from the stored conversation, the kept stream and the
// turn's final fields; nothing when the store holds no such reply.
Expected<std::optional<EndRecord>> end_record(const storage::TerminalStorage& storage, const std::string& tab,
                                              const std::string& message_id, const KeptStream& kept,
                                              const chat::StreamDone& done) {
  auto session = storage::load_conversation_tail(storage, tab, kTailMessages);
  if (!session) return std::move(session).take_error();
  if (!*session) return std::optional<EndRecord>{};
  auto& messages = (*session)->messages;
  const auto at =
      std::find_if(messages.begin(), messages.end(), [&](const Message& m) { return m.id == message_id; });
  if (at == messages.end()) return std::optional<EndRecord>{};

  // The reply as it streamed: the kept stream is newer than the last progress write.
  Message target = *at;
  if (kept.text) {
    target.raw_content = *kept.text;
    target.content = chat::normalize_cli_text(*kept.text);
    target.content_format = "plain";
    if (kept.blocks) target.blocks = kept.blocks;
  }

  const bool interrupted = done.interrupted_by_user.value_or(false);
  chat::InlineImages inline_images;
  if (done.final_content && !done.final_content->empty())
    inline_images = chat::extract_inline_images(*done.final_content);
  FinishedReply reply;
  reply.text = inline_images.images.empty() ? done.final_content.value_or("") : inline_images.text;
  reply.content_format = done.content_format;
  reply.blocks = done.blocks;
  reply.exit_code = done.exit_code;
  reply.duration_ms = done.duration_ms;
  reply.transport_kind = done.transport_kind;
  if (done.usage) {
    reply.prompt_tokens = done.usage->prompt_tokens;
    reply.completion_tokens = done.usage->completion_tokens;
    reply.total_tokens = done.usage->total_tokens;
  }
  reply.interrupted_by_user = interrupted;

  EndRecord end;
  chat::RecordedTurnEnd& recorded = end.recorded;
  if (interrupted) recorded.note = interrupted_note(at->cli_id, now_iso_utc_millis());
  recorded.message = finished_message(target, reply);
  recorded.session_updated_at = recorded.note ? recorded.note->timestamp : now_iso_utc_millis();
  if (!inline_images.images.empty()) {
    std::vector<Block> blocks = recorded.message.blocks.value_or(std::vector<Block>{});
    if (add_saved_images(tab, message_id, inline_images.images, blocks)) recorded.message.blocks = blocks;
  }

  storage::MessageFinalizeRequest& finalize = end.finalize;
  finalize.terminal_tab_id = tab;
  finalize.message_id = message_id;
  finalize.raw_content = recorded.message.raw_content.value_or(recorded.message.content);
  finalize.content = recorded.message.content;
  finalize.content_format = recorded.message.content_format;
  finalize.blocks = recorded.message.blocks;
  finalize.transport_kind = recorded.message.transport_kind;
  finalize.transport_session = done.transport_session;
  finalize.exit_code = recorded.message.exit_code;
  finalize.duration_ms = recorded.message.duration_ms;
  finalize.prompt_tokens = recorded.message.prompt_tokens;
  finalize.completion_tokens = recorded.message.completion_tokens;
  finalize.total_tokens = recorded.message.total_tokens;
  finalize.updated_at = recorded.session_updated_at;

  // The conversation as the tab's boundary sees it: the reply finished, the note after it.
  *at = recorded.message;
  if (recorded.note) messages.push_back(*recorded.note);

  if (recorded.note) {
    storage::MessageSessionSeed seed;
    seed.terminal_tab_id = tab;
    seed.session = **session;
    seed.session.messages.clear();
    seed.session.updated_at = recorded.session_updated_at;
    seed.messages.push_back(*recorded.note);
    end.note_seed = std::move(seed);
  }

  if (done.transport_session)
    end.tab_end.transport_session = normalized_transport_session(*done.transport_session);
  const std::string boundary_cli = done.transport_session && !done.transport_session->cli_id.empty()
                                       ? done.transport_session->cli_id
                                       : recorded.message.cli_id.value_or("");
  if (!boundary_cli.empty()) {
    chat::PersistedCliContextBoundary boundary;
    boundary.last_seen_message_id = message_id;
    boundary.last_seen_at = recorded.session_updated_at;
    for (const auto& summary : (*session)->compacted_summaries) {
      const auto version = static_cast<std::int64_t>(summary.version);
      if (!boundary.last_compacted_summary_version || version > *boundary.last_compacted_summary_version)
        boundary.last_compacted_summary_version = version;
    }
    boundary.working_memory_snapshot = working_memory_of(messages, now_iso_utc_millis());
    recorded.boundary_cli = boundary_cli;
    recorded.boundary = boundary;
    end.tab_end.boundary_cli = boundary_cli;
    end.tab_end.boundary = std::move(boundary);
  }
  return std::optional<EndRecord>{std::move(end)};
}

// Writes the end; true when the tab's stored state changed.
Expected<bool> write_end(const storage::TerminalStorage& storage, const std::string& tab,
                         const EndRecord& end) {
  if (auto finalized = storage::finalize_chat_message(storage, end.finalize); !finalized)
    return std::move(finalized).take_error();
  if (end.note_seed)
    if (auto noted = storage::append_message_seeds(storage, {*end.note_seed}); !noted)
      return std::move(noted).take_error();
  return storage::record_tab_turn_end(storage, tab, end.tab_end);
}

}  // namespace

void RecordedTurn::keep_named_session() {
  std::optional<std::string> named;
  if (auto guard = active_->named_session.lock(); guard.ok()) named = **guard;
  // A run of several CLIs (an orchestration) keeps no one CLI's session in the tab.
  if (!named || named == kept_session_ || !runtimes::find_cli_driver(active_->cli_id)) return;
  records::AgentTransportSession session;
  session.cli_id = active_->cli_id;
  session.thread_id = named;
  auto kept =
      storage::record_tab_thread(storage_, active_->terminal_tab_id, normalized_transport_session(session));
  if (!kept) {
    // The end writes it again with the rest.
    tell_reply_record(sink_.get(), active_->terminal_tab_id, active_->message_id, kept.error());
    record_refused_ = true;
    refusal_ = kept.error();
    return;
  }
  kept_session_ = named;
  if (*kept) core::announce_page_state(sink_.get(), storage_);
}

std::optional<chat::RecordedTurnEnd> RecordedTurn::record_end(const chat::StreamDone& done) {
  const std::string tab = active_->terminal_tab_id;
  const std::string message_id = active_->message_id;
  KeptStream kept;
  {
    auto stream = active_->stream.lock();
    if (stream) {
      kept.text = (*stream)->text;
      kept.blocks = (*stream)->blocks;
    }
  }
  auto built = end_record(storage_, tab, message_id, kept, done);
  if (built && !*built) return std::nullopt;
  auto written = built ? write_end(storage_, tab, **built) : Expected<bool>(Error{built.error()});
  if (written) {
    if (*written) core::announce_page_state(sink_.get(), storage_);
    if (record_refused_) tell_reply_record(sink_.get(), tab, message_id, std::nullopt);
    return std::move((*built)->recorded);
  }
  // Refused: the pages hear why, and the end is kept whole until the store takes it.
  tell_reply_record(sink_.get(), tab, message_id, written.error());
  EndWrite again;
  if (built) {
    again = [tab, end = std::move(**built)](const storage::TerminalStorage& storage) {
      return write_end(storage, tab, end);
    };
  } else {
    again = [tab, message_id, kept, done](const storage::TerminalStorage& storage) -> Expected<bool> {
      auto rebuilt = end_record(storage, tab, message_id, kept, done);
      if (!rebuilt) return std::move(rebuilt).take_error();
      return *rebuilt ? write_end(storage, tab, **rebuilt) : Expected<bool>(false);
    };
  }
  // The pages' own sink: this turn's goes with it.
  keep_unwritten_end(storage_, pages_, tab, message_id, std::move(again));
  return std::nullopt;
}

void RecordedTurn::end(chat::StreamDone done) {
  // No progress write may land after the end.
  writer_.stop_and_join();
  if (released_) return;
  write_unwritten_ends(&storage_);
  std::optional<chat::RecordedTurnEnd> recorded = record_end(done);
  // The tab is free before the pages hear of the end, so a prompt queued
  // behind this turn is not refused as sent beside it.
  release();
  chat::StreamChunkEvent event =
      chat::stream_done_event(active_->terminal_tab_id, active_->message_id, std::move(done));
  event.recorded = std::move(recorded);
  chat::emit_stream_chunk(sink_.get(), event);
}

}  // namespace quarrow::turns
