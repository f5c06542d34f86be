/*
 * Builds the starting app state, keeps its lists within their limits, and carries it to
 * session.json and to the event sink. The plain helpers change a state handed to them and take no
 * lock; those given a PoisonMutex lock it themselves and give up quietly when the lock reports an
 * error. Git facts come from short bounded runs that concurrent callers for one folder share, and
 * refresh_workspace_git_unlocked does that waiting without holding the state. Refreshing does not
 * publish: its result tells the caller whether anything changed, and publish_app_state saves and
 * emits.
 */
#include "core/app_state_ops.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>

#include "core/state_files.hpp"
#include "platform/ids.hpp"
#include "platform/owned_threads.hpp"
#include "platform/time_text.hpp"
#include "process/child_process.hpp"
#include "process/git_command.hpp"
#include "process/utf8_text.hpp"
#include "records/record_kit.hpp"

namespace quarrow::core {

using records::ActivityItem;
using records::AgentCard;
using records::AgentRuntime;
using records::AppStateDto;
using records::ReviewArtifact;
using records::TerminalLine;

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Cuts blanks at both ends: " main\n" gives b = 1 and e = 5, so "main". For all-blank text b
// reaches the size and e stops there too; substr accepts a start equal to the size and returns an
// empty string.
std::string trim_ascii(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Marks the CLI as not installed, with a matching error text. Nothing here looks for the program,
// so a seeded card says this even on a machine that has it, until something replaces the runtime.
AgentRuntime seeded_runtime() {
  AgentRuntime r;
  r.installed = false;
  r.command_path = std::nullopt;
  r.version = std::nullopt;
  r.last_error = std::string("CLI wrapper was not found.");
  return r;  // resources default to four unsupported, empty groups
}

// All eight parameters are const char*, so two swapped arguments compile without complaint; check
// the order against the field assignments when adding a card.
AgentCard seeded_card(const char* id, const char* label, const char* mode, const char* status,
                      const char* specialty, const char* summary, const char* pending,
                      const char* session_ref) {
  AgentCard c;
  c.id = id;
  c.label = label;
  c.mode = mode;
  c.status = status;
  c.specialty = specialty;
  c.summary = summary;
  c.pending_action = pending;
  c.session_ref = session_ref;
  c.last_sync = "just now";
  c.runtime = seeded_runtime();
  return c;
}

// The id and the clock time are taken here, so a line shows when it was made, not when it was
// appended or emitted.
TerminalLine make_line(const std::string& speaker, const std::string& content) {
  TerminalLine line;
  line.id = new_prefixed_id("line");
  line.speaker = speaker;
  line.content = content;
  line.time = format_clock_time();
  return line;
}

}  // namespace

std::string format_clock_time() { return now_local("%H:%M"); }
std::string format_local_timestamp() { return now_local("%Y-%m-%d %H:%M:%S"); }
std::string new_prefixed_id(const std::string& prefix) { return make_id(prefix); }

std::string current_dir_or_dot() {
  std::string buf(4096, '\0');
  for (;;) {
    // getcwd ends the path with a NUL and the rest of the buffer is zero filler, so c_str() is
    // used to take only the path, not all of buf.
    if (::getcwd(buf.data(), buf.size())) return process::decode_utf8_lossy(buf.c_str());
    // ERANGE means the buffer was too small, and only that is worth another try. The size doubles
    // from 4096; at 1048576 it is not yet over the bound, so one last try is made with 2097152
    // before "." is returned.
    if (errno != ERANGE || buf.size() > (1u << 20)) return ".";
    buf.resize(buf.size() * 2);
  }
}

// Example: "/home/me/app//" loses both end slashes and gives "app", and a bare "app" is taken
// whole. "/" keeps its one slash, which leaves an empty last part, so it gives "workspace", as
// does an empty root.
std::string project_name_for_root(const std::string& project_root) {
  // Trailing separators do not end the last component; "." and ".." name none.
  std::string root = project_root;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const auto slash = root.rfind('/');
  std::string last = slash == std::string::npos ? root : root.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return "workspace";
  return process::decode_utf8_lossy(last);
}

records::EnvironmentState current_environment_state() {
  records::EnvironmentState env;
  env.backend = records::kEnvironmentBackend;
  env.shell_ready = true;
  env.toolchain_ready = process::toolchain_available();
  env.notes = process::toolchain_environment_note();
  return env;
}

// Builds a complete state without asking git: the branch "main" is a starting value that stays
// until a refresh finds another, and an absent dirty_files means unknown, not zero. The ids
// "codex", "claude" and "gemini" tie the cards, the writer, the active agent and the terminal
// lanes together, so change one only with the others.
AppStateDto seed_app_state(const std::string& project_root) {
  AppStateDto s;
  s.workspace.project_name = project_name_for_root(project_root);
  s.workspace.project_root = project_root;
  s.workspace.branch = "main";
  s.workspace.current_writer = "codex";
  s.workspace.active_agent = "codex";
  s.workspace.dirty_files = std::nullopt;
  s.workspace.failing_checks = 0;
  s.workspace.last_snapshot = std::nullopt;

  s.agents.push_back(seeded_card("codex", "Codex", "writer", "active",
                                 "Bug isolation, patch drafting, repo-grounded fixes",
                                 "Primary execution lane with direct writer ownership.",
                                 "Ready to accept execution prompts.", "codex:last"));
  s.agents.push_back(seeded_card("claude", "Claude", "architect", "ready",
                                 "System boundaries, review, refactor guidance",
                                 "Architecture lane prepared for review and takeover.",
                                 "Waiting for an architecture prompt or review request.", "claude:latest"));
  s.agents.push_back(seeded_card("gemini", "Gemini", "ui-designer", "ready",
                                 "Workbench quality, hierarchy, interface polish",
                                 "Interface lane prepared for design critique and visual refinement.",
                                 "Waiting for a UI-focused prompt or review request.", "gemini:latest"));

  ReviewArtifact artifact;
  artifact.id = new_prefixed_id("artifact");
  artifact.source = "system";
  artifact.title = "Desktop host ready";
  artifact.kind = "plan";
  artifact.summary =
      "The desktop host now owns persistence, runtime detection, and background job orchestration.";
  artifact.confidence = "high";
  artifact.created_at = "just now";
  s.artifacts.push_back(std::move(artifact));

  push_activity(s, "success", "Workspace attached",
                "The app session loaded and bound itself to the current project root.");

  post_terminal_line(s, "codex", "system", "writer lock acquired for the primary workspace");
  post_terminal_line(s, "codex", "codex", "Environment checked. The shell is ready for real CLI jobs.");
  post_terminal_line(s, "claude", "claude", "Architecture lane is standing by for review or takeover.");
  post_terminal_line(s, "gemini", "gemini",
                     "Interface lane is standing by for UI critique and visual refinement.");

  s.environment = current_environment_state();
  return s;
}

void append_agent_terminal_line(AppStateDto& state, const std::string& agent_id, TerminalLine line) {
  // operator[] creates an empty lane for an agent id not seen before, so there is no need to
  // register an agent first; a misspelt id gets a lane of its own.
  auto& lines = state.terminal_by_agent[agent_id];
  lines.push_back(std::move(line));
  // Lines are kept oldest first, so the surplus is cut from the front. One append over the limit
  // drops one line; a lane that was already far over, for example by 10 before the append, is
  // brought back by dropping 11 at once.
  if (lines.size() > kMaxTerminalLinesPerAgent)
    lines.erase(lines.begin(),
                lines.begin() + static_cast<std::ptrdiff_t>(lines.size() - kMaxTerminalLinesPerAgent));
}

void post_terminal_line(AppStateDto& state, const std::string& agent_id, const std::string& speaker,
                        const std::string& content) {
  append_agent_terminal_line(state, agent_id, make_line(speaker, content));
}

void push_activity(AppStateDto& state, const std::string& tone, const std::string& title,
                   const std::string& detail) {
  ActivityItem item;
  item.id = new_prefixed_id("activity");
  item.time = format_clock_time();
  item.tone = tone;
  item.title = title;
  item.detail = detail;
  // Newest first, unlike the terminal lanes, so shrinking with resize drops the oldest items from
  // the back.
  state.activity.insert(state.activity.begin(), std::move(item));
  if (state.activity.size() > kMaxActivityItems) state.activity.resize(kMaxActivityItems);
}

// Same order and trimming as the activity list, but the id and creation time are the caller's to
// fill in; none are made here.
void push_artifact(AppStateDto& state, ReviewArtifact artifact) {
  state.artifacts.insert(state.artifacts.begin(), std::move(artifact));
  if (state.artifacts.size() > kMaxArtifacts) state.artifacts.resize(kMaxArtifacts);
}

// Every kind of failure gives nullopt: the command could not be built, did not run, left a
// non-zero exit code or ran into a bound. A successful run that printed nothing gives an empty
// string instead, and callers rely on that difference.
std::optional<std::string> run_git_capture(const std::string& folder, const std::vector<std::string>& args) {
  // Only what the state shows (the branch, a dirty count): not worth a long wait.
  const process::RunBounds bounds(process::Deadline{kGitProbeDeadline},
                                  process::OutputCap{process::kGitOutputCap});
  auto spec = process::git_command_on_target(process::LocalTarget{folder}, args, bounds);
  if (!spec) return std::nullopt;
  auto out = process::run_to_completion(std::move(*spec), bounds);
  // The order matters: out may be read only once ok() has held. The bound check comes on top of
  // the exit code so that output from a run stopped by its limits is not taken for a full answer.
  if (!out.ok() || out->exit_code != 0 || process::bound_failure_text("git", bounds, *out))
    return std::nullopt;
  return process::decode_utf8_lossy(out->stdout_bytes);
}

std::optional<std::string> git_output_trimmed(const std::string& folder,
                                              const std::vector<std::string>& args) {
  auto out = run_git_capture(folder, args);
  if (!out) return std::nullopt;
  std::string trimmed = trim_ascii(*out);
  // Blank output counts as no answer. With a detached HEAD, "git branch --show-current" succeeds
  // and prints nothing, so the branch is reported as not found rather than as an empty name.
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::uint64_t count_status_entries(const std::string& listing) {
  std::uint64_t count = 0;
  std::size_t start = 0;
  while (start < listing.size()) {
    auto end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    if (!trim_ascii(listing.substr(start, end - start)).empty()) ++count;
    start = end + 1;
  }
  return count;
}

namespace {

// An absent member means that question got no answer. A dirty count of 0 is an answer and must not
// be confused with an absent one.
struct GitStateProbe {
  std::optional<std::string> branch;
  std::optional<std::uint64_t> dirty_files;
};

GitStateProbe probe_git_state(const std::string& folder) {
  GitStateProbe out;
  // Side by side, so a git that does not answer costs one probe's limit, not two.
  OwnedThreads probe;
  probe.start([&](std::stop_token) {
    out.branch = git_output_trimmed(folder, {"branch", "--show-current"});
  });
  // A clean work tree prints nothing, which run_git_capture still returns as an empty string, so
  // the count becomes 0. Only a failed status leaves it absent.
  if (auto listing = run_git_capture(folder, {"status", "--porcelain"}))
    out.dirty_files = count_status_entries(*listing);
  return out;
}

// One probe per folder at a time, its answer shared by whoever asks
// meanwhile; a probe that found no answer stands for its limit, so a git that
// hangs costs the callers one limit, not one each.
class GitStateProbes {
 public:
  // A caller gets one of three outcomes: an empty answer while the folder's last failure still
  // stands, its own probe when none is running, or the result of the probe already under way. mu_
  // guards the map and is released for every long wait, so one slow folder does not hold up the
  // others.
  GitStateProbe probe(const std::string& folder) {
    std::unique_lock lock(mu_);
    auto& entry = entries_[folder];
    const auto now = std::chrono::steady_clock::now();
    if (entry.failed_until > now) return {};
    if (!entry.running.valid()) {
      std::promise<GitStateProbe> made;
      // A valid future in the entry is the mark that a probe is running. It is set before the lock
      // is released, so a second caller for this folder finds it and waits instead of starting git
      // again.
      entry.running = made.get_future().share();
      lock.unlock();
      GitStateProbe found = probe_git_state(folder);
      lock.lock();
      auto& mine = entries_[folder];
      // Only a probe that found neither fact counts as failed. One without a branch but with a
      // dirty count, as with a detached HEAD, sets no pause, and the next caller probes afresh.
      if (!found.branch && !found.dirty_files)
        mine.failed_until = std::chrono::steady_clock::now() + kGitProbeDeadline;
      // Clearing the future lets the next caller start a new probe. Those already waiting hold
      // their own copies, so they still receive the value set on the next line.
      mine.running = {};
      made.set_value(found);
      // The entry just settled may itself be erased by this sweep, so mine must not be used after
      // it.
      if (entries_.size() > kKept) forget_settled();
      return found;
    }
    // Copied while the lock is held, because the probing caller resets the entry's future when it
    // finishes.
    auto waiting = entry.running;
    lock.unlock();
    // Waits for at most twice the limit of one git run: were that 2 seconds, a waiter would give
    // up after 4. It then returns an empty answer but does not mark the folder as failed.
    if (waiting.wait_for(kGitProbeDeadline * 2) != std::future_status::ready) return {};
    return waiting.get();
  }

 private:
  struct Entry {
    std::shared_future<GitStateProbe> running;
    std::chrono::steady_clock::time_point failed_until{};
  };
  // A threshold for sweeping, not a hard cap: running probes and recent failures are kept, so the
  // map can hold more than 64 folders for a while.
  static constexpr std::size_t kKept = 64;
  // Call with mu_ held. It drops every settled entry, not just the surplus over kKept. An entry
  // with a running probe has to stay, since its future is how later callers find that probe.
  void forget_settled() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = entries_.begin(); it != entries_.end();)
      it = !it->second.running.valid() && it->second.failed_until <= now ? entries_.erase(it) : std::next(it);
  }
  std::mutex mu_;
  std::map<std::string, Entry> entries_;
};

GitStateProbes& git_state_probes() {
  // One shared object for the whole process, made on first use; separate ones would each run their
  // own git and share no answers.
  static GitStateProbes probes;
  return probes;
}

}  // namespace

void refresh_workspace_git_state(records::WorkspaceState& workspace) {
  const GitStateProbe found = git_state_probes().probe(workspace.project_root);
  // A status that did not answer leaves the count unknown, not at an older or a made-up value.
  workspace.dirty_files = found.dirty_files;
  // Unlike the count, the branch keeps its old value when none was found, so a detached HEAD or a
  // failed git leaves the last known name in place.
  if (found.branch) workspace.branch = *found.branch;
}

// Takes a copy under the lock, runs git without it, then locks again to write the result, so other
// commands can use the state during the wait. True means the branch or the count changed. False
// covers the rest: nothing new, another project by now, or a lock that failed. The caller must not
// hold the state's lock.
bool refresh_workspace_git_unlocked(PoisonMutex<AppStateDto>& state) {
  records::WorkspaceState workspace;
  {
    auto guard = state.lock();
    if (!guard.ok()) return false;
    workspace = (*guard)->workspace;
  }
  refresh_workspace_git_state(workspace);
  auto guard = state.lock();
  if (!guard.ok()) return false;
  records::WorkspaceState& now = (*guard)->workspace;
  // A command may have moved the state to another project meanwhile.
  if (now.project_root != workspace.project_root) return false;
  if (now.branch == workspace.branch && now.dirty_files == workspace.dirty_files) return false;
  // Only these two fields are written back. Assigning the whole copy would undo whatever other
  // commands changed in the workspace while git was running.
  now.branch = workspace.branch;
  now.dirty_files = workspace.dirty_files;
  return true;
}

AppStateDto clone_app_state(const AppStateDto& state) { return state; }
AgentRuntime clone_agent_runtime(const AgentRuntime& runtime) { return runtime; }

// A null sink is allowed and does nothing, and anything thrown while writing the JSON or emitting
// stops here, so callers need no handling of their own.
void emit_terminal_line(EventSink* app, const std::string& agent_id, const TerminalLine& line) {
  if (!app) return;
  try {
    app->emit(kTerminalLineEvent.name, records::to_json_compact(TerminalLineEvent{agent_id, line}));
  } catch (...) {
    // No page, or shutting down: the line stays in the state.
  }
}

void emit_app_state(EventSink* app, const AppStateDto& state) {
  if (!app) return;
  try {
    app->emit(kAppStateEvent.name, records::to_json_compact(state));
  } catch (...) {
  }
}

void append_and_emit_terminal_line(AppStore& store, EventSink* app, const std::string& agent_id,
                                   TerminalLine line) {
  append_and_emit_terminal_line(*store.state, app, agent_id, std::move(line));
}

void append_and_emit_terminal_line(PoisonMutex<AppStateDto>& state, EventSink* app,
                                   const std::string& agent_id, TerminalLine line) {
  auto guard = state.lock();
  if (!guard.ok()) return;
  // Copied first because the append below moves the line into the state, and the event still needs
  // its text.
  TerminalLine copy = line;
  append_agent_terminal_line(**guard, agent_id, std::move(line));
  // Emitted while guard still holds the lock, so events leave in the same order as the lines were
  // stored. For that reason the sink's emit must not come back for this state's lock.
  emit_terminal_line(app, agent_id, copy);
}

void post_and_emit_terminal_line(PoisonMutex<AppStateDto>& state, EventSink* app, const std::string& agent_id,
                                 const std::string& speaker, const std::string& content) {
  append_and_emit_terminal_line(state, app, agent_id, make_line(speaker, content));
}

// Takes no lock itself: the caller must hold the state's lock, as publish_app_state does. Saving
// and emitting use the same snapshot, so the file and the page get the same content. A failed save
// is only reported on stderr; the page is still updated.
void publish_locked_state(const AppStateDto& state, EventSink* app) {
  const AppStateDto snapshot = clone_app_state(state);
  auto saved = save_session_state(snapshot);
  if (!saved.ok()) std::fprintf(stderr, "Failed to save session.json: %s\n", saved.error().c_str());
  emit_app_state(app, snapshot);
}

void publish_app_state(AppStore& store, EventSink* app) { publish_app_state(*store.state, app); }

// The lock is held until the save and the emit are done, so two publishers cannot write their
// snapshots out of order. The price is that other users of the state wait for the disk, so avoid
// calling this for every small change.
void publish_app_state(PoisonMutex<AppStateDto>& state, EventSink* app) {
  auto guard = state.lock();
  if (!guard.ok()) return;
  publish_locked_state(**guard, app);
}

}  // namespace quarrow::core
