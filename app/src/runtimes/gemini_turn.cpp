#include "runtimes/gemini_turn.hpp"

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "catalog/cli_files.hpp"
#include "chat/image_attachments.hpp"
#include "core/model_choice.hpp"
#include "platform/thread_start.hpp"
#include "process/jsonrpc.hpp"
#include "process/leader_watch.hpp"
#include "records/cli_facts.hpp"
#include "records/json_members.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/internal/cli_stderr.hpp"
#include "runtimes/internal/early_end.hpp"
#include "runtimes/internal/gemini_acp_exchange.hpp"
#include "runtimes/internal/handshake_limit.hpp"
#include "runtimes/internal/turn_text_bound.hpp"
#include "runtimes/internal/turn_transcript.hpp"
#include "runtimes/lost_session.hpp"
#include "runtimes/transport_session.hpp"

namespace quarrow::runtimes {

namespace {

// Gemini keeps its privileged modes (auto_edit, yolo) from a folder the user
// never trusted and says so only as an internal error: the user is told why
// and what to do, the CLI's words kept after.
std::string mode_refusal_text(const std::string& error, const std::string& mode, const std::string& folder) {
  if (error.find("untrusted folder") == std::string::npos) return error;
  const std::string label = mode == "auto_edit" ? "自动编辑" : mode;
  return "Gemini 不信任这个文件夹（" + folder + "），不允许在这里使用“" + label +
         "”模式。请在 Gemini 中信任这个文件夹（在这个文件夹里运行 gemini，按提示选择信任），"
         "或把这个标签页的权限模式改为“默认”。Gemini 的原话：" +
         error;
}

using records::Json;
using records::member;
using records::text_member;
using Block = chat::ChatMessageBlock;

// How long the CLI may take to end after its input closed: killed earlier, it
// may not have written its session file, and the next turn cannot resume it.
// On a loaded machine writing it has been seen to take several seconds.
constexpr auto kExitWait = std::chrono::seconds(10);
constexpr auto kExitPoll = std::chrono::milliseconds(25);

// The auth type the user's Gemini settings selected; the file is always the
// local one, also for a remote target.
std::optional<std::string> selected_auth_type() {
  auto settings = catalog::read_json_file(catalog::home_path({".gemini", "settings.json"}));
  if (!settings) return std::nullopt;
  return text_member(member(member(*settings, "security"), "auth"), "selectedType");
}

// Offered when the list is missing, empty or not a list, or names the id.
bool offered(const Json& list, const std::string& id, bool (*has)(const Json&, const std::string&)) {
  return !list.is_array() || list.empty() || has(list, id);
}

class Run {
 public:
  explicit Run(GeminiTurnRequest request) : request_(std::move(request)) {}

  CliTurnOutcome run() {
    auto child = spawn();
    if (!child) return CliTurnOutcome::failed(child.error());
    if (auto opened = open_streams(*child); !opened) return fail(opened.error());
    choose_modes();
    prepare_exchange();
    if (request_.active_turn)
      process::attach_turn_process(
          *request_.active_turn,
          process::GeminiAcpControl{stored_session_id_, writer_, process_->id(), false, process_, nullptr});

    if (auto set_up = set_up_session(); !set_up) return fail(set_up.error());
    if (interrupted()) return early_cancel();
    if (!session_id_) return fail("Gemini ACP did not return a session id");
    if (auto aligned = align_mode_and_model(); !aligned) return fail(aligned.error());
    return prompt();
  }

 private:
  Expected<process::SpawnedChild> spawn() {
    auto spec = process::cli_command(request_.target, request_.program, {"--acp"});
    if (!spec) return Error{spec.error()};
    spec->stdin_mode = process::Stdio::Pipe;
    spec->stdout_mode = process::Stdio::Pipe;
    spec->stderr_mode = process::Stdio::Pipe;
    auto child = process::spawn_child(*spec);
    if (!child) return Error{"Failed to start Gemini ACP: " + child.error()};
    process_ = child->process;
    process::end_tree_with_leader(process_);
    // An idle limit, as Claude's: the clock restarts with every line the CLI
    // writes and stands still while the user decides an approval.
    process::spawn_idle_killer(process_, watchdog_finished_, activity_, timed_out_, request_.time_limit_ms);
    return child;
  }

  Status open_streams(process::SpawnedChild& child) {
    if (!child.stdin_fd) return Error{"Failed to open Gemini ACP stdin"};
    if (!child.stdout_fd) return Error{"Failed to open Gemini ACP stdout"};
    if (!child.stderr_fd) return Error{"Failed to open Gemini ACP stderr"};
    writer_ = process::make_stdin_writer(std::make_unique<process::FdSink>(std::move(child.stdin_fd)));
    auto started = thread_started([&] {
      stderr_collector_ = std::make_unique<StderrCollector>(std::move(child.stderr_fd), activity_,
                                                            kStderrKeptBytes, kGeminiStderrNoise);
    });
    if (!started) return Error{started.error()};
    reader_ = std::make_unique<process::MessageReader>(turn_stream_reader(std::move(child.stdout_fd)));
    return {};
  }

  // The session to load, the model and the approval mode, from the request's
  // options and the tab's previous session.
  void choose_modes() {
    state_.leading_blocks = std::move(request_.leading_blocks);
    const auto& previous = request_.previous_session;
    if (previous && previous->thread_id) stored_session_id_ = previous->thread_id;
    if (const auto* model = core::chosen_model(request_.session_options, "gemini"))
      model_choice_ = *model;
    else if (previous && !core::picks_cli_default(request_.session_options, "gemini"))
      model_choice_ = previous->model;
    approval_mode_ = gemini_approval_mode(request_.session_options, request_.write_mode, previous);
    acp_mode_id_ = gemini_acp_mode_id(approval_mode_);
  }

  void prepare_exchange() {
    exchange_.reader = reader_.get();
    exchange_.writer = writer_;
    exchange_.counter = process::make_request_id_counter();
    exchange_.app = request_.app;
    exchange_.terminal_tab_id = request_.terminal_tab_id;
    exchange_.message_id = request_.message_id;
    exchange_.approval_mode = approval_mode_;
    exchange_.active_turn = request_.active_turn.get();
    exchange_.approvals = request_.approvals;
    exchange_.decider = request_.approval_decider;
    exchange_.activity = activity_;
    exchange_.stop_waiting = [this] {
      activity_->store(unix_now_ms());
      return interrupted() || process_->reaped() ||
             process_->wait_exit_until(std::chrono::steady_clock::now());
    };
  }

  bool interrupted() const {
    return request_.active_turn && request_.active_turn->interrupt_requested.load();
  }

  // Every request but the prompt is a step of the handshake: within its
  // limit, or the CLI is ended and the step named. `timed_out` tells a limit
  // from the CLI's own refusal. The prompt has the turn's idle limit instead.
  Expected<Json> handshake(const std::string& method, Json params, bool* timed_out = nullptr) {
    HandshakeStep limit(process_, request_.handshake_limit);
    auto reply = handle_gemini_session_update(exchange_, method, std::move(params), state_, std::nullopt);
    if (!reply && limit.timed_out()) {
      if (timed_out) *timed_out = true;
      return Error{handshake_timeout_text("Gemini", method, request_.handshake_limit)};
    }
    return reply;
  }

  Status set_up_session() {
    auto initialized = handshake("initialize", {{"clientCapabilities", Json::object()},
                                                {"clientInfo", {{"name", "quarrow"}, {"version", "0.1.0"}}},
                                                {"protocolVersion", 1}});
    if (!initialized) return Error{initialized.error()};
    if (auto type = selected_auth_type();
        type && json_list_has_id(member(*initialized, "authMethods"), *type)) {
      if (auto authenticated = handshake("authenticate", {{"methodId", *type}}); !authenticated)
        return Error{authenticated.error()};
    }

    const std::string cwd = request_.target.folder();
    if (stored_session_id_) {
      state_.current_turn_started = false;
      state_.replaying_history = true;
      bool load_timed_out = false;
      auto loaded = handshake(
          "session/load", {{"cwd", cwd}, {"mcpServers", Json::array()}, {"sessionId", *stored_session_id_}},
          &load_timed_out);
      // The limit or a stop ended the CLI: no new session can follow.
      if (load_timed_out || (!loaded && interrupted())) return Error{loaded.error()};
      if (loaded) {
        session_id_ = stored_session_id_;
        session_reply_ = std::move(*loaded);
        resumed_ = true;
      } else {
        // The CLI loses sessions (a stopped one among them): the user must
        // know, and the new session gets the recent turns in its prompt.
        FreshSession fresh = fresh_session_after(records::kGeminiCli.name, loaded.error(), request_.prompt,
                                                 request_.recent_turns);
        state_.blocks.push_back(std::move(fresh.notice));
        prompt_ = std::move(fresh.prompt);
      }
    }
    if (!session_id_) {
      state_.current_turn_started = true;
      state_.replaying_history = false;
      auto created = handshake("session/new", {{"cwd", cwd}, {"mcpServers", Json::array()}});
      if (!created) return Error{created.error()};
      session_id_ = text_member(*created, "sessionId");
      session_reply_ = std::move(*created);
    }
    if (session_id_) process::set_gemini_session_id(request_.active_turn.get(), session_id_);
    return {};
  }

  Status align_mode_and_model() {
    const Json& modes = member(session_reply_, "modes");
    state_.current_mode_id = text_member(modes, "currentModeId");
    // After a load the reply to set_mode comes after the replayed history,
    // which the guard then drops; so it is sent even when the mode is current.
    if (offered(member(modes, "availableModes"), acp_mode_id_, json_list_has_id) &&
        (resumed_ || state_.current_mode_id != acp_mode_id_)) {
      auto set = handshake("session/set_mode", {{"modeId", acp_mode_id_}, {"sessionId", *session_id_}});
      if (!set) return Error{mode_refusal_text(set.error(), approval_mode_, request_.target.folder())};
      state_.current_mode_id = acp_mode_id_;
    }
    const Json& models = member(session_reply_, "models");
    state_.current_model_id = text_member(models, "currentModelId");
    if (model_choice_ && offered(member(models, "availableModels"), *model_choice_, json_list_has_model_id) &&
        state_.current_model_id != model_choice_) {
      auto set = handshake("session/set_model", {{"modelId", *model_choice_}, {"sessionId", *session_id_}});
      if (!set) return Error{set.error()};
      state_.current_model_id = model_choice_;
    }
    return {};
  }

  CliTurnOutcome prompt() {
    auto content = chat::build_acp_prompt_content(prompt_, request_.image_attachments);
    if (!content) return fail(content.error());
    auto reply = handle_gemini_session_update(
        exchange_, "session/prompt", {{"prompt", Json(std::move(*content))}, {"sessionId", *session_id_}},
        state_, prompt_);
    if (!reply) return fail(reply.error());
    // The CLI's end of the turn was read: a stop from now on has nothing to stop.
    if (request_.active_turn) process::mark_cli_run_ended(*request_.active_turn);
    finish_gemini_reply_pieces(exchange_, state_);
    state_.stop_reason = text_member(*reply, "stopReason");
    merge_gemini_update_usage(state_.usage, *reply);
    // A stopped turn's unfinished tools did not complete.
    if (state_.stop_reason == "cancelled" || interrupted())
      for (auto& [id, call] : state_.pending_tool_calls)
        if (call.status != "failed") call.status = "interrupted";
    while (!state_.pending_tool_calls.empty())
      finish_acp_tool_call(state_, state_.pending_tool_calls.begin()->first);
    const std::string stderr_output = end_process();

    const bool blank_content = records::trim_unicode_whitespace_view(state_.content).empty();
    add_closing_blocks(blank_content);
    if (auto skipped = process::take_unreadable_report(*reader_, "Gemini ACP"))
      state_.blocks.push_back(Block::Status{"warning", std::move(*skipped)});
    const std::int32_t exit_code = judge_stop_reason();
    if (stored_session_id_ && resumed_ && !state_.current_turn_started && blank_content &&
        state_.blocks.empty())
      return CliTurnOutcome::failed(
          "Gemini ACP resumed the session but no current-turn output was captured.");
    return turn_result(stderr_output, exit_code);
  }

  // The reasoning, the plan and the reply as blocks, where the stream left
  // none of their kind.
  void add_closing_blocks(bool blank_content) {
    upsert_reasoning_block(state_.blocks, state_.thought_text);
    auto has = [&](auto kind) {
      using K = decltype(kind);
      for (const auto& block : state_.blocks)
        if (block.template get_if<K>()) return true;
      return false;
    };
    if (!has(Block::Plan{}) && state_.plan_text) state_.blocks.push_back(Block::Plan{*state_.plan_text});
    if (!blank_content && !has(Block::Text{}))
      state_.blocks.push_back(Block::Text{state_.content, "markdown"});
    if (auto skipped = skipped_lines_notice("Gemini", *reader_))
      state_.blocks.push_back(Block::Status{"warning", std::move(*skipped)});
  }

  // A warning for a stop short of the turn's end; the exit code the stop means.
  std::int32_t judge_stop_reason() {
    const std::string stop = state_.stop_reason.value_or("end_turn");
    if (stop == "refusal")
      state_.blocks.push_back(Block::Status{"warning", "Gemini refused the request."});
    else if (stop == "max_tokens")
      state_.blocks.push_back(Block::Status{"warning", "Gemini stopped because it hit the max token limit."});
    else if (stop == "max_turn_requests")
      state_.blocks.push_back(
          Block::Status{"warning", "Gemini stopped because it hit the max turn request limit."});
    else if (stop == "cancelled")
      return 130;
    return 0;
  }

  CliTurnResult turn_result(const std::string& stderr_output, std::int32_t exit_code) {
    const std::string permission_mode =
        state_.current_mode_id ? gemini_mode_name(*state_.current_mode_id) : approval_mode_;
    CliTurnResult result;
    result.transport_session =
        transport_session(state_.current_model_id ? state_.current_model_id : model_choice_, permission_mode);
    result.usage = state_.usage;
    result.content = state_.content;
    result.content_format = "markdown";
    result.raw_output = compose_raw_content(state_.content, state_.blocks, stderr_output);
    result.blocks = std::move(state_.blocks);
    result.exit_code = exit_code;
    return result;
  }

  CliTurnOutcome early_cancel() {
    state_.stop_reason = "cancelled";
    (void)end_process();
    CliTurnResult result;
    result.transport_session = transport_session(model_choice_, approval_mode_);
    result.usage = state_.usage;
    result.content = "";
    result.content_format = "markdown";
    result.blocks = std::move(state_.blocks);
    result.exit_code = 130;
    return result;
  }

  records::AgentTransportSession transport_session(std::optional<std::string> model,
                                                   std::string permission_mode) {
    TransportSessionUpdate update;
    update.thread_id = session_id_;
    update.model = std::move(model);
    update.permission_mode = std::move(permission_mode);
    update.context_window_tokens = state_.usage.context_window_tokens;
    return build_transport_session("gemini", request_.previous_session, std::move(update));
  }

  // Detaches the CLI, closes its input and lets it end (killing it after the
  // wait); gives its standard error.
  std::string end_process() {
    if (request_.active_turn) process::detach_turn_process(*request_.active_turn);
    exchange_.writer.reset();
    writer_.reset();
    watchdog_finished_->store(true);
    const auto deadline = std::chrono::steady_clock::now() + kExitWait;
    for (;;) {
      auto ended = process_->try_wait();
      if (!ended || *ended) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        process_->kill_tree();
        (void)process_->wait();
        break;
      }
      std::this_thread::sleep_for(kExitPoll);
    }
    // What the CLI started and left running goes with it.
    process_->kill_tree();
    return stderr_text();
  }

  std::string stderr_text() {
    if (!stderr_collector_) return {};
    stderr_collector_->finish(kStderrDrain);
    return stderr_collector_->text();
  }

  // Every failure after the start ends the CLI before it is reported, with
  // the last lines it wrote to standard error.
  CliTurnOutcome fail(std::string text) {
    if (request_.active_turn) process::detach_turn_process(*request_.active_turn);
    exchange_.writer.reset();
    writer_.reset();
    // The CLI's output ended once its session was under way: it died, or closed it. Before that
    // it could not start, and its own words say why.
    const bool cut =
        text.starts_with(kGeminiClosedWhileWaiting) && session_id_ && !interrupted() && !timed_out_->load();
    const std::optional<std::int32_t> own_exit = cut ? ended_by_itself(process_) : std::nullopt;
    process_->kill_tree();
    (void)process_->wait();
    watchdog_finished_->store(true);
    if (cut)
      return early_end("Gemini", own_exit, stderr_text(), prompt_, state_.content, state_.blocks,
                       session_id_);
    if (timed_out_->load())
      text =
          "Gemini CLI idle timed out after " + std::to_string(request_.time_limit_ms) + "ms without output";
    // What streamed before the failure stays with the message.
    CliTurnFailure failure{with_cli_stderr(text, stderr_text(), prompt_), state_.content, state_.blocks};
    failure.session_id = session_id_;
    return failure;
  }

  GeminiTurnRequest request_;
  std::string prompt_ = request_.prompt;
  process::ProcessHandlePtr process_;
  std::shared_ptr<std::atomic<bool>> watchdog_finished_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> timed_out_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::int64_t>> activity_ =
      std::make_shared<std::atomic<std::int64_t>>(unix_now_ms());
  process::StdinWriter writer_;
  std::unique_ptr<process::MessageReader> reader_;
  GeminiExchange exchange_;
  GeminiTurnState state_;
  std::optional<std::string> stored_session_id_;
  std::optional<std::string> model_choice_;
  std::string approval_mode_;
  std::string acp_mode_id_;
  std::optional<std::string> session_id_;
  Json session_reply_;
  bool resumed_ = false;
  // Last: stopped first, once the CLI's error output has closed.
  std::unique_ptr<StderrCollector> stderr_collector_;
};

}  // namespace

CliTurnOutcome run_gemini_turn(GeminiTurnRequest request) { return Run(std::move(request)).run(); }

}  // namespace quarrow::runtimes
