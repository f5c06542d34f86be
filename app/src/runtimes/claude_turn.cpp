#include "runtimes/claude_turn.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "chat/image_attachments.hpp"
#include "chat/stream_chunk_event.hpp"
#include "core/model_choice.hpp"
#include "platform/ascii_text.hpp"
#include "platform/utf8_text.hpp"
#include "process/child_process.hpp"
#include "process/jsonrpc.hpp"
#include "process/leader_watch.hpp"
#include "process/utf8_text.hpp"
#include "records/cli_facts.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"
#include "runtimes/internal/claude_stream_events.hpp"
#include "runtimes/internal/claude_tool_blocks.hpp"
#include "runtimes/internal/cli_stderr.hpp"
#include "runtimes/internal/early_end.hpp"
#include "runtimes/internal/turn_text_bound.hpp"
#include "runtimes/internal/turn_transcript.hpp"
#include "runtimes/lost_session.hpp"
#include "runtimes/transport_session.hpp"

namespace quarrow::runtimes {

namespace {

using records::Json;
using Block = chat::ChatMessageBlock;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kDiagnosticLineChars = 240;
// How long the CLI may take to end after its input closed.
constexpr auto kClaudeExitWait = std::chrono::seconds(10);

bool has_content(std::string_view text) { return !records::trim_unicode_whitespace_view(text).empty(); }
bool has_content(const std::optional<std::string>& text) {
  return text && has_content(std::string_view(*text));
}
bool has_content(const std::string& text) { return has_content(std::string_view(text)); }

std::optional<std::string> chosen_model(const ClaudeTurnRequest& request) {
  if (const auto* model = core::chosen_model(request.session_options, "claude")) return *model;
  // A resumed session keeps the model it last ran on unless one is named:
  // the CLI's own name for its default gets back to it.
  if (core::picks_cli_default(request.session_options, "claude"))
    return request.previous_session ? std::optional<std::string>("default") : std::nullopt;
  if (request.previous_session) return request.previous_session->model;
  return std::nullopt;
}

bool is_web_address(std::string_view source) {
  return source.starts_with("http://") || source.starts_with("https://");
}

// A result line telling that the resumed session does not exist: the CLI
// ends the attempt with an error result instead of a usable turn.
std::optional<std::string> resume_target_missing(const Json& event) {
  if (!event.is_object() || event.value("type", "") != "result") return std::nullopt;
  std::string errors;
  bool missing = event.value("startup_failure_reason", "") == "resume_target_not_found";
  if (const auto it = event.find("errors"); it != event.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (!e.is_string()) continue;
      const std::string text = e.get<std::string>();
      if (text.find("No conversation found") != std::string::npos) missing = true;
      errors += (errors.empty() ? "" : "\n") + text;
    }
  }
  if (!missing) return std::nullopt;
  return errors.empty() ? std::string("No conversation found for the resumed session") : errors;
}

}  // namespace

std::vector<std::string> claude_turn_args(const ClaudeTurnRequest& request,
                                          const std::optional<std::string>& resume_session_id) {
  std::vector<std::string> args{
      "-p",
      "--input-format",
      "stream-json",
      "--output-format",
      "stream-json",
      "--verbose",
      "--include-partial-messages",
      "--permission-prompt-tool",
      "stdio",
      "--permission-mode",
      claude_permission_mode(request.session_options, request.write_mode, request.previous_session)};
  if (auto model = chosen_model(request)) args.insert(args.end(), {"--model", *model});
  if (has_content(request.session_options.effort_level))
    args.insert(args.end(), {"--effort", *request.session_options.effort_level});
  if (has_content(resume_session_id)) args.insert(args.end(), {"--resume", *resume_session_id});
  if (!request.keeps_session) args.push_back("--no-session-persistence");
  return args;
}

Expected<Json> claude_user_message(const std::string& prompt,
                                   const std::vector<std::string>& image_attachments) {
  Json content = prompt;
  if (!image_attachments.empty()) {
    content = Json::array();
    for (const auto& source : image_attachments) {
      const chat::ApiChatAttachment attachment = chat::describe_image_attachment(source);
      auto loaded = chat::load_image_attachment(attachment);
      if (!loaded) return Error{loaded.error()};
      if (is_web_address(attachment.source)) {
        content.push_back({{"source", {{"type", "url"}, {"url", attachment.source}}}, {"type", "image"}});
        continue;
      }
      if (loaded->media_type.empty() || loaded->data.empty())
        return Error{"Claude Code requires valid image data for `" + attachment.file_name + "`."};
      content.push_back(
          {{"source", {{"data", loaded->data}, {"media_type", loaded->media_type}, {"type", "base64"}}},
           {"type", "image"}});
    }
    if (has_content(prompt)) content.push_back({{"text", prompt}, {"type", "text"}});
  }
  return Json{{"message", {{"content", content}, {"role", "user"}}},
              {"parent_tool_use_id", nullptr},
              {"session_id", ""},
              {"type", "user"}};
}

std::string claude_exit_status_text(std::int32_t code) {
  if (code >= 0) return "exit code: " + std::to_string(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<std::uint32_t>(code));
  return std::string("exit code: ") + hex;
}

bool claude_session_rejected(const std::string& error) {
  const std::string lowered = ascii_lower(error);
  const auto holds = [&](const char* word) { return lowered.find(word) != std::string::npos; };
  return holds("session") &&
         (holds("resume") || holds("not found") || holds("no conversation") || holds("invalid"));
}

namespace {

// The CLI started with its message written; a failure before that shows
// nothing of it.
struct StartedClaude {
  process::ProcessHandlePtr process;
  process::StdinWriter stdin_writer;
  UniqueFd stdout_fd;
  UniqueFd stderr_fd;
};

Expected<StartedClaude> start_claude(const ClaudeTurnRequest& request, const std::vector<std::string>& args) {
  auto spec = process::cli_command(request.target, request.program, args);
  if (!spec) return Error{spec.error()};
  spec->stdin_mode = process::Stdio::Pipe;
  spec->stdout_mode = process::Stdio::Pipe;
  spec->stderr_mode = process::Stdio::Pipe;
  auto child = process::spawn_child(*spec);
  if (!child) return Error{"Failed to start Claude CLI: " + child.error()};
  const process::ProcessHandlePtr process = child->process;
  process::end_tree_with_leader(process);
  auto abandon = [&](std::string text) {
    process->kill_tree();
    (void)process->wait();
    return Error{std::move(text)};
  };
  if (!child->stdout_fd) return abandon("Failed to capture Claude stdout");
  if (!child->stdin_fd) return abandon("Failed to capture Claude stdin");
  if (!child->stderr_fd) return abandon("Failed to capture Claude stderr");
  process::StdinWriter stdin_writer =
      process::make_stdin_writer(std::make_unique<process::FdSink>(std::move(child->stdin_fd)));

  auto message = claude_user_message(request.prompt, request.image_attachments);
  if (!message) return abandon(message.error());
  // A CLI that ended before it read its prompt (or the ssh in front of it,
  // which could not reach its host) says why on its own stderr: the turn's end
  // reports that, not the broken pipe.
  if (auto sent = process::send_jsonrpc_request(stdin_writer, *message);
      !sent && !process->wait_exit_until(Clock::now() + kClaudeExitWait))
    return abandon("Failed to write Claude prompt: " + sent.error());
  return StartedClaude{process, std::move(stdin_writer), std::move(child->stdout_fd),
                       std::move(child->stderr_fd)};
}

ClaudeStreamContext stream_context(const ClaudeTurnRequest& request, const process::StdinWriter& stdin_writer,
                                   std::shared_ptr<std::atomic<std::int64_t>> activity,
                                   process::ProcessHandlePtr process) {
  ClaudeStreamContext context;
  context.app = request.app;
  context.stdin_writer = stdin_writer;
  context.terminal_tab_id = request.terminal_tab_id;
  context.message_id = request.message_id;
  context.workspace_root = request.target.folder();
  context.approval_rules = request.approval_rules;
  context.pending_approvals = request.pending_approvals;
  context.decider = request.approval_decider;
  context.active_turn = request.active_turn.get();
  context.leading_blocks = request.leading_blocks;
  // The idle clock stops while a decision is pending (the wait counts as
  // activity); the wait ends as a deny once the turn is stopped or the CLI ended.
  context.stop_waiting = [activity = std::move(activity), process = std::move(process),
                          turn = request.active_turn] {
    activity->store(unix_now_ms());
    return (turn && turn->interrupt_requested.load()) || process->wait_exit_until(Clock::now());
  };
  return context;
}

// What the read of the stream learnt besides the turn's state.
struct StreamRead {
  std::optional<std::string> resume_failure;
  std::size_t parsed_lines = 0;
  std::optional<std::string> skipped;  // the notice of lines too long to read
};

// Reads events until the result or the end of the stream; the error text of
// a turn that must fail.
std::optional<std::string> read_claude_stream(process::MessageReader& reader, ClaudeStreamContext& context,
                                              ClaudeTurnState& state, std::atomic<std::int64_t>& activity,
                                              const std::optional<std::string>& resume_session_id,
                                              StreamRead& out) {
  while (!state.result_received) {
    auto read = reader.read_line();
    if (!read) return read.error();
    std::string line = std::move(*read);
    if (line.empty()) break;  // the end of the stream
    activity.store(unix_now_ms());
    if (line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = records::trim_unicode_whitespace(line);
    if (trimmed.empty()) continue;
    auto parsed = records::parse_json_text(trimmed);
    if (!parsed) {
      // The line itself need not be UTF-8.
      state.diagnostic_lines.push_back(process::decode_utf8_lossy(
          parsed.error() + " | " + trim_and_truncate(trimmed, kDiagnosticLineChars)));
      continue;
    }
    Json event = std::move(*parsed);
    ++out.parsed_lines;
    state.line_cut = reader.last_line_cut();
    state.line_edges = trimmed.find("\\u") == std::string::npos
                           ? records::EdgeHalves{}
                           : records::lone_halves_at_string_edges(trimmed);
    if (has_content(resume_session_id) && !out.resume_failure)
      out.resume_failure = resume_target_missing(event);
    if (auto handled = handle_claude_stream_event(context, event, state); !handled) return handled.error();
  }
  return std::nullopt;
}

// Deltas that split a character between them each read as U+FFFD; the
// result holds the whole text of the turn's last message.
void mend_last_text_block(std::vector<Block>& blocks, const std::string& final_text) {
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    auto* text = std::get_if<Block::Text>(&it->value);
    if (!text) continue;
    if (text->text != final_text && text->text.find(kReplacementCharacter) != std::string::npos)
      text->text = final_text;
    return;
  }
}

void add_diagnostics_block(const ClaudeTurnState& state, std::vector<Block>& blocks) {
  if (state.diagnostic_lines.empty()) return;
  std::string text =
      "Claude stream-json emitted " + std::to_string(state.diagnostic_lines.size()) + " unparsed line(s).\n";
  for (std::size_t i = 0; i < state.diagnostic_lines.size(); ++i)
    text += (i ? "\n" : "") + state.diagnostic_lines[i];
  blocks.push_back(Block{Block::Status{"warning", std::move(text)}});
}

std::int32_t claude_turn_exit_code(const ClaudeTurnState& state, bool interrupted, std::int32_t exit_code) {
  // A stop can end the CLI's request mid-stream, and the CLI then reports an error of its own.
  if (state.is_error) return interrupted ? 130 : 1;
  if (state.stop_reason == "interrupted" || state.stop_reason == "cancelled") return 130;
  // The user's stop ended the CLI (by a signal, or its exit on one) after it had shown something.
  if (interrupted && exit_code != 0) return 130;
  return exit_code;
}

CliTurnResult claude_turn_result(const ClaudeTurnRequest& request,
                                 const std::optional<std::string>& resume_session_id, const std::string& mode,
                                 ClaudeTurnState& state, std::string final_text,
                                 const std::string& stderr_text) {
  CliTurnResult result;
  result.raw_output = compose_raw_content(final_text, state.blocks, stderr_text);
  TransportSessionUpdate update;
  update.thread_id = state.session_id ? state.session_id : resume_session_id;
  update.turn_id = state.turn_id;
  update.model = state.model ? state.model : chosen_model(request);
  update.permission_mode = state.permission_mode ? state.permission_mode : std::optional<std::string>(mode);
  update.context_window_tokens = state.usage.context_window_tokens;
  result.transport_session = build_transport_session("claude", request.previous_session, update);
  result.usage = state.usage;
  result.content = std::move(final_text);
  result.content_format = "markdown";
  result.blocks = std::move(state.blocks);
  return result;
}

// The turn once the CLI exited with `exit_code`: the CLI's own final text,
// unless the turn failed; then what streamed stays and the CLI's error shows
// in a status block.
CliTurnOutcome claude_turn_end(const ClaudeTurnRequest& request,
                               const std::optional<std::string>& resume_session_id, const std::string& mode,
                               ClaudeTurnState& state, const StreamRead& read, std::int32_t exit_code,
                               bool ended_by_quarrow, const std::string& stderr_text) {
  const std::string stderr_tail = cli_stderr_tail(stderr_text, request.prompt);
  auto& blocks = state.blocks;
  add_diagnostics_block(state, blocks);
  if (read.skipped) blocks.push_back(Block{Block::Status{"warning", *read.skipped}});
  const auto failed = [&](const std::string& text) {
    CliTurnFailure failure{with_cli_stderr(text, stderr_text, request.prompt), state.content_text, blocks};
    failure.session_id = state.session_id;
    return CliTurnOutcome(std::move(failure));
  };

  const bool interrupted = request.active_turn && process::turn_was_stopped(*request.active_turn);
  const bool streamed = has_content(state.content_text);
  // The CLI's stream began but its result never came: the turn was cut short, whatever the exit code.
  if (!state.result_received && !interrupted && read.parsed_lines > 0)
    return CliTurnOutcome(early_end("Claude", ended_by_quarrow ? std::nullopt : std::optional(exit_code),
                                    stderr_text, request.prompt, state.content_text, blocks,
                                    state.session_id));
  // Without a result and a reply the CLI gave up before its turn ended: what
  // it wrote to standard error is all there is to show.
  if (!state.result_received && !streamed) {
    if (exit_code != 0) return failed("Claude CLI exited with " + claude_exit_status_text(exit_code));
    if (read.parsed_lines == 0 && !interrupted)
      return failed("Claude CLI ended without any stream-json output");
  }

  std::string final_text;
  std::optional<std::string> error_text;
  if (state.is_error) {
    error_text =
        has_content(state.result_text) ? records::trim_unicode_whitespace(*state.result_text) : stderr_tail;
    if (!streamed && !has_content(*error_text))
      return CliTurnOutcome(
          CliTurnFailure{"Claude CLI failed before returning a usable result.", state.content_text, blocks});
    final_text = streamed ? state.content_text : *error_text;
  } else {
    final_text = within_bound(has_content(state.result_text) ? *state.result_text : state.content_text);
  }
  if (!error_text && has_content(state.result_text)) mend_last_text_block(blocks, final_text);
  const bool has_text_block = std::any_of(blocks.begin(), blocks.end(), [](const Block& b) {
    return std::holds_alternative<Block::Text>(b.value);
  });
  if (has_content(final_text) && !has_text_block && !(error_text && !streamed))
    blocks.push_back(Block{Block::Text{final_text, "markdown"}});
  if (error_text && has_content(*error_text)) blocks.push_back(Block{Block::Status{"error", *error_text}});
  if (state.stop_reason == "max_tokens")
    blocks.push_back(Block{Block::Status{"warning", "Claude stopped because it hit the max token limit."}});

  CliTurnResult result =
      claude_turn_result(request, resume_session_id, mode, state, std::move(final_text), stderr_text);
  result.exit_code = claude_turn_exit_code(state, interrupted, exit_code);
  return result;
}

// One attempt; `opening` are blocks the message shows before the CLI's own.
CliTurnOutcome run_claude_attempt(const ClaudeTurnRequest& request,
                                  const std::optional<std::string>& resume_session_id,
                                  std::vector<Block> opening) {
  const auto args = claude_turn_args(request, resume_session_id);
  const std::string mode = args[10];
  auto started = start_claude(request, args);
  if (!started) return CliTurnOutcome::failed(started.error());
  const process::ProcessHandlePtr process = started->process;
  process::StdinWriter stdin_writer = std::move(started->stdin_writer);

  if (request.active_turn)
    process::attach_turn_process(*request.active_turn,
                                 process::PlainProcessControl{"claude", process->id(), process, false});

  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto timed_out = std::make_shared<std::atomic<bool>>(false);
  auto activity = std::make_shared<std::atomic<std::int64_t>>(unix_now_ms());
  process::spawn_idle_killer(process, finished, activity, timed_out, request.idle_limit_ms);
  StderrCollector stderr_collector(std::move(started->stderr_fd), activity);

  ClaudeTurnState state;
  state.blocks = std::move(opening);
  ClaudeStreamContext context = stream_context(request, stdin_writer, activity, process);
  if (!state.blocks.empty())
    chat::emit_blocks_chunk(request.app, request.terminal_tab_id, request.message_id, request.leading_blocks,
                            state.blocks);

  // Every failure after the start ends the CLI's tree and reaps it; what had
  // streamed goes back with the error.
  auto fail = [&](std::string text) {
    if (request.active_turn) process::detach_turn_process(*request.active_turn);
    finished->store(true);
    process->kill_tree();
    (void)process->wait();
    stderr_collector.finish(std::chrono::milliseconds(0));
    CliTurnFailure failure{std::move(text), state.content_text, state.blocks};
    failure.session_id = state.session_id;
    return CliTurnOutcome(std::move(failure));
  };

  StreamRead read;
  process::MessageReader reader = turn_stream_reader(std::move(started->stdout_fd));
  const auto error = read_claude_stream(reader, context, state, *activity, resume_session_id, read);
  read.skipped = skipped_lines_notice("Claude", reader);
  if (error) return fail(*error);

  if (request.active_turn) {
    // The CLI's end of the turn was read: a stop from now on has nothing to stop.
    process::mark_cli_run_ended(*request.active_turn);
    process::detach_turn_process(*request.active_turn);
  }
  context.stdin_writer.reset();
  stdin_writer.reset();  // closes the CLI's standard input
  // A CLI that does not end once its input closed is ended; after its result
  // the turn stands as the result says.
  const bool lingered = !process->wait_exit_until(Clock::now() + kClaudeExitWait);
  if (lingered) process->kill_tree();
  auto waited = process->wait();
  // The result stands when the CLI was ended after it, for lingering or by a
  // stop that came as the turn ended.
  const bool stopped = request.active_turn && request.active_turn->interrupt_requested.load();
  if (waited && state.result_received && !state.is_error && (lingered || stopped)) waited = 0;
  finished->store(true);
  if (!stderr_collector.finish(kStderrDrain)) process->kill_tree();
  const auto failed = [&](std::string text) {
    CliTurnFailure failure{std::move(text), state.content_text, state.blocks};
    failure.session_id = state.session_id;
    return CliTurnOutcome(std::move(failure));
  };
  if (!waited) return failed(waited.error());
  if (timed_out->load())
    return failed("Claude CLI idle timed out after " + std::to_string(request.idle_limit_ms) +
                  "ms without output");
  if (read.resume_failure) return failed(*read.resume_failure);
  return claude_turn_end(request, resume_session_id, mode, state, read, *waited, lingered,
                         stderr_collector.text());
}

}  // namespace

CliTurnOutcome run_claude_turn(const ClaudeTurnRequest& request,
                               const std::optional<std::string>& resume_session_id) {
  return run_claude_attempt(request, resume_session_id, {});
}

CliTurnOutcome run_claude_turn_with_fallback(const ClaudeTurnRequest& request) {
  const std::optional<std::string> resume =
      request.previous_session ? request.previous_session->thread_id : std::nullopt;
  auto first = run_claude_turn(request, resume);
  if (first || !resume || !claude_session_rejected(first.error())) return first;
  // A Stop that came meanwhile is the turn's end: no new session starts.
  if (request.active_turn && process::turn_was_stopped(*request.active_turn)) return first;
  // The CLI no longer has the session: a new one carries the recent turns.
  FreshSession carried =
      fresh_session_after(records::kClaudeCli.name, first.error(), request.prompt, request.recent_turns);
  ClaudeTurnRequest fresh = request;
  fresh.previous_session->thread_id.reset();
  fresh.prompt = std::move(carried.prompt);
  if (request.active_turn) process::reopen_turn(*request.active_turn);
  return run_claude_attempt(fresh, std::nullopt, {std::move(carried.notice)});
}

}  // namespace quarrow::runtimes
