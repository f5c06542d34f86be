#include "core/startup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/app_state_ops.hpp"
#include "core/claude_approval_rules.hpp"
#include "core/secret_lane.hpp"
#include "core/settings_revisions.hpp"
#include "core/settings_secrets.hpp"
#include "core/startup_steps.hpp"
#include "core/state_files.hpp"
#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"
#include "platform/instance_lock.hpp"
#include "platform/os_error.hpp"
#include "platform/private_modes.hpp"
#include "platform/startup_notices.hpp"
#include "platform/time_text.hpp"
#include "platform/trash.hpp"
#include "process/process_tree.hpp"
#include "process/ssh_command.hpp"
#include "storage/log_identity.hpp"
#include "storage/message_store.hpp"
#include "storage/store_connection.hpp"
#include "storage/turn_records.hpp"

namespace quarrow::core {

namespace {

// "<folder>/.<name><tail>" for the file "<folder>/<name>".
std::string hidden_sibling(const std::string& path, const std::string& tail) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "." + path + tail;
  return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + tail;
}

// SQLite removes the -wal and -shm of a database it failed to open as it
// closes it; hard links taken before the first open keep them for the
// recovery, and go again when the open succeeds.
class KeptCompanions {
 public:
  explicit KeptCompanions(const std::string& db_path) {
    for (const char* suffix : {"-wal", "-shm"}) {
      const std::string name = db_path + suffix;
      struct stat st {};
      if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      const std::string link =
          hidden_sibling(db_path, std::string(suffix) + ".kept-" + std::to_string(::getpid()));
      ::unlink(link.c_str());
      if (::link(name.c_str(), link.c_str()) == 0) kept_.emplace_back(name, link);
    }
  }
  ~KeptCompanions() {
    for (const auto& k : kept_) ::unlink(k.second.c_str());
  }
  KeptCompanions(const KeptCompanions&) = delete;
  KeptCompanions& operator=(const KeptCompanions&) = delete;

  // Where the companion `name` is now: the file itself, else the link that kept it.
  std::optional<std::string> find(const std::string& name) const {
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0) return name;
    for (const auto& k : kept_)
      if (k.first == name && ::lstat(k.second.c_str(), &st) == 0) return k.second;
    return std::nullopt;
  }

 private:
  std::vector<std::pair<std::string, std::string>> kept_;
};

// A store whose pages SQLite finds damaged is copied aside, with its log,
// before anything writes to it; what can still be read of it then loads.
void keep_copy_of_damaged_store(const std::string& db_path) {
  auto problems = storage::quick_check_database(db_path);
  if (!problems || problems->empty()) return;
  const std::string stamp = now_local("%Y%m%d-%H%M%S");
  std::string kept;
  for (const std::string& name : {db_path, db_path + "-wal", db_path + "-shm"}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(name, ec)) continue;
    const std::string target = name + ".damaged-" + stamp;
    std::filesystem::copy_file(name, target, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "Failed to copy the damaged %s to %s: %s\n", name.c_str(), target.c_str(),
                   ec.message().c_str());
      continue;
    }
    if (kept.empty()) kept = target;
  }
  std::fprintf(stderr, "Terminal sqlite storage at %s is damaged (%s); a copy was kept as %s\n",
               db_path.c_str(), problems->front().c_str(), kept.c_str());
  add_startup_notice(kept.empty() ? "终端状态数据库已损坏（" + problems->front() +
                                        "），未能保存副本；能读取的内容照常载入。"
                                  : "终端状态数据库已损坏（" + problems->front() + "），副本已保存为 " +
                                        kept + "；能读取的内容照常载入。");
}

// Opens the store; when the file is damaged (not a database by its header,
// or not a database or corrupt as SQLite reads it) the database and its
// companions are moved aside once and the store is opened again. Any other
// failure (a file another program holds locked past the busy timeout, one
// that cannot be reached) ends start-up and leaves every file in place.
// A log that another database (or this one before a backup of it was put
// back) wrote is not applied: it and its index go aside, kept, and named.
void set_aside_foreign_log(const std::string& db_path) {
  if (storage::log_belongs_to_database(db_path)) return;
  const std::string stamp = now_local("%Y%m%d-%H%M%S");
  std::string kept;
  for (const std::string& name : {db_path + "-wal", db_path + "-shm"}) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) continue;
    const std::string target = name + ".foreign-" + stamp;
    if (std::rename(name.c_str(), target.c_str()) != 0) {
      std::fprintf(stderr, "Could not move %s aside: %s\n", name.c_str(), os_error_text(errno).c_str());
      continue;
    }
    if (kept.empty()) kept = target;
  }
  std::fprintf(stderr, "The log beside %s belongs to another database; it was kept as %s, not applied\n",
               db_path.c_str(), kept.c_str());
  add_startup_notice(
      "终端状态数据库旁的日志文件不属于这个数据库（例如只放回了数据库文件的备份），没有应用，已原样另存为 " +
      kept + "；数据库按它自己的内容载入。");
}

Expected<storage::TerminalStorage> open_or_recover_terminal_storage(const std::string& db_path, bool check,
                                                                    std::optional<FatalStartupError>& fatal) {
  if (check) set_aside_foreign_log(db_path);
  KeptCompanions companions(db_path);
  // A file that plainly is no database never reaches SQLite.
  auto header = storage::check_database_header(db_path);
  bool damaged = !header;
  if (header && check) keep_copy_of_damaged_store(db_path);
  auto first = header ? storage::open_terminal_storage(db_path, &damaged)
                      : Expected<storage::TerminalStorage>(Error{header.error()});
  if (first) {
    if (check) {
      if (auto stamped = storage::stamp_database_and_log(*first); !stamped)
        std::fprintf(stderr, "Could not stamp the terminal store and its log: %s\n", stamped.error().c_str());
    }
    return first;
  }
  const std::string e1 = first.error();
  if (!damaged) {
    fatal = FatalStartupError{"failed to initialize terminal sqlite storage", e1};
    return Error{e1};
  }
  std::fprintf(stderr, "Terminal sqlite storage initialization failed at %s: %s. Attempting recovery.\n",
               db_path.c_str(), e1.c_str());
  const std::string stamp = now_local("%Y%m%d-%H%M%S");
  std::vector<std::string> moved;
  for (const std::string& name : {db_path, db_path + "-wal", db_path + "-shm"}) {
    auto source = companions.find(name);
    if (!source) continue;  // a file that is not there is skipped
    const std::string target = name + ".recovery-" + stamp;
    if (std::rename(source->c_str(), target.c_str()) != 0) {
      fatal = FatalStartupError{"failed to initialize terminal sqlite storage",
                                "Failed to move " + name + " to " + target + ": " + os_error_text(errno)};
      return Error{fatal->detail};
    }
    moved.push_back(target);
  }
  auto second = storage::open_terminal_storage(db_path);
  if (!second) {
    fatal = FatalStartupError{
        "failed to initialize terminal sqlite storage",
        "Initial error: " + e1 + ". Recovery retry failed at " + db_path + ": " + second.error()};
    return second;
  }
  if (!moved.empty()) {
    std::string joined;
    for (const auto& m : moved) joined += (joined.empty() ? "" : ", ") + m;
    std::fprintf(stderr, "Recovered terminal sqlite storage by backing up: %s\n", joined.c_str());
    add_startup_notice("终端状态数据库无法打开（" + e1 + "），已移至 " + moved.front() +
                       "，现以空数据库启动。");
  }
  return second;
}

}  // namespace

namespace {

// Fills the secrets the settings in memory hold empty from `read`.
void fill_settings_secrets(AppStore& store, const records::AppSettings& read) {
  auto guard = store.settings->lock();
  if (!guard) return;
  carry_settings_secrets(read, **guard);
  // A page that read the settings before the secrets came saves them empty: no change of its own.
  if (auto revisions = store.settings_revisions->lock())
    (*revisions)->amend([&](records::AppSettings& kept) { carry_settings_secrets(read, kept); });
}

void load_secrets_now(AppStore& store, const std::string& data_dir) {
  records::AppSettings copy;
  {
    auto guard = store.settings->lock();
    if (!guard) return;
    copy = **guard;
  }
  auto loaded = load_settings_secrets(std::move(copy), data_dir);
  fill_settings_secrets(store, loaded.settings);
  publish_secrets_status(nullptr, loaded.read ? SecretsStatus{"ready", std::nullopt}
                                              : SecretsStatus{"unavailable", loaded.read.error()});
}

// The settings' entries as they are when the store's lane comes to the load,
// read without any lock held, and filled in where memory still holds them empty.
void load_secrets_later(const std::shared_ptr<AppStore>& store, const std::string& data_dir,
                        const EventSinkPtr& events) {
  publish_secrets_status(events.get(), {"loading", std::nullopt});
  (void)post_secret_job([weak = std::weak_ptr<AppStore>(store), data_dir,
                         events = std::weak_ptr<EventSink>(events)](const SecretCall& call) {
    records::AppSettings copy;
    if (auto held = weak.lock()) {
      auto guard = held->settings->lock();
      if (!guard) return Status{};
      copy = **guard;
    } else {
      return Status{};
    }
    const Status read = restore_settings_secrets(call, copy, data_dir);
    if (auto held = weak.lock()) fill_settings_secrets(*held, copy);
    publish_secrets_status(events.lock().get(), read ? SecretsStatus{"ready", std::nullopt}
                                                     : SecretsStatus{"unavailable", read.error()});
    return read;
  });
}

}  // namespace

StartResult start_core(EventSink* app, StartupSteps steps, StartOptions options) {
  StartResult result;
  StartedCore core;

  // The project root.
  core.project_root = current_dir_or_dot();

  // What runs that were killed left behind: the rest of their process trees
  // and their private (askpass) folders.
  process::end_trees_of_ended_runs();
  process::remove_stale_private_dirs();
  // A move to the trash that was killed midway is finished or undone.
  finish_interrupted_trashes();

  // The data directory.
  auto dir = resolve_data_dir();
  if (!dir) {
    result.fatal = FatalStartupError{"failed to resolve local app data directory", dir.error()};
    return result;
  }
  core.data_dir = *dir;
  // The default folder is the program's own: an older run may have left it open to others.
  if (!data_dir_override_active()) make_private(core.data_dir);

  // The terminal state store, recovered once.
  const bool owner = options.owns_folder;
  auto storage =
      open_or_recover_terminal_storage(join_path(core.data_dir, kTerminalDbFile), owner, result.fatal);
  if (!storage) return result;
  core.store = std::make_shared<AppStore>();
  AppStore& store = *core.store;
  store.storage = *storage;
  store.steps = std::move(steps);
  // No turn of this folder runs yet: what the store still shows streaming
  // was left by a program that was killed.
  if (owner) {
    if (auto closed = storage::close_interrupted_messages(*storage); !closed)
      std::fprintf(stderr, "Could not close interrupted replies: %s\n", closed.error().c_str());
    if (auto idle = storage::record_no_turn_running(*storage); !idle)
      std::fprintf(stderr, "Could not mark the tabs idle: %s\n", idle.error().c_str());
  }

  // The areas' own parts and stores (the automation stores first of all).
  for (const auto& step : store.steps.assemble) step(store, app);

  // The application state, with git state and CLI detection refreshed; not saved.
  auto loaded = load_session_state(core.project_root);
  records::AppStateDto state = loaded ? std::move(loaded).value() : seed_app_state(core.project_root);
  if (options.refresh_git) refresh_workspace_git_state(state.workspace);
  if (options.refresh_runtimes) refresh_agent_runtimes(store.steps, state.agents);
  store.state = make_part<records::AppStateDto>(std::move(state));

  // The conversation memory.
  auto context = load_context_store();
  store.context =
      make_part<records::ContextStore>(context ? std::move(context).value() : default_context_store());

  // The settings, and their secrets from the credential store.
  auto settings = load_app_settings_file(core.project_root);
  store.settings = make_part<records::AppSettings>(settings ? std::move(settings).value()
                                                            : default_app_settings(core.project_root));
  resume_settings_revision(store);
  if (options.secrets_later)
    load_secrets_later(core.store, core.data_dir, options.secrets_later);
  else
    load_secrets_now(store, core.data_dir);

  // The Claude approval rules; the data directory is resolved again like every
  // other state file.
  ClaudeApprovalRules rules;
  if (auto again = resolve_data_dir()) rules = load_claude_approval_rules(*again);
  rules.auto_approval_tabs.clear();
  store.claude_approval_rules = make_part<ClaudeApprovalRules>(std::move(rules));

  // The terminals, run consoles and turns start empty.
  store.pty_sessions = make_part<PtySessionMap>();
  store.run_consoles = make_part<RunConsoleMap>();
  store.active_turns = make_part<ActiveTurnMap>();

  result.core = std::move(core);
  return result;
}

StartedCore start_core_or_exit(EventSink* app, StartupSteps steps, StartOptions options) {
  StartResult result = start_core(app, std::move(steps), options);
  if (!result.core) {
    const std::string line = result.fatal ? result.fatal->line() : std::string("start-up failed");
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::exit(kFatalStartupExitCode);
  }
  return std::move(*result.core);
}

void refresh_workspace_git_later(AppStore& store, EventSink* app) {
  if (!refresh_workspace_git_unlocked(*store.state)) return;
  auto guard = store.state->lock();
  if (!guard.ok()) return;
  publish_locked_state(**guard, app);
}

}  // namespace quarrow::core
