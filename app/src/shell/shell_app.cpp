#include "shell/shell_app.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_runtime.hpp"
#include "platform/data_dir.hpp"
#include "platform/lanes.hpp"
#include "platform/owned_threads.hpp"
#include "platform/private_modes.hpp"
#include "platform/program_launch.hpp"
#include "shell/access_guard.hpp"
#include "shell/address_text.hpp"
#include "shell/desktop_notifications.hpp"
#include "shell/internal/signal_pipe.hpp"
#include "shell/internal/stop_latch.hpp"
#include "shell/launch_file.hpp"
#include "shell/native_window.hpp"
#include "shell/quit_deadline.hpp"
#include "shell/shell_commands.hpp"
#include "shell/shell_config.hpp"
#include "shell/show_request.hpp"

namespace quarrow::shell {

namespace fs = std::filesystem;

Expected<LaunchOptions> parse_launch_arguments(int argc, char** argv) {
  LaunchOptions out;
  auto parse_port = [](std::string_view text) -> std::optional<std::uint16_t> {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
      return std::nullopt;
    return static_cast<std::uint16_t>(value);
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--browser") {
      out.mode = LaunchMode::Browser;
    } else if (arg == "--headless") {
      out.mode = LaunchMode::Headless;
    } else if (arg == "--end-page-access") {
      out.end_page_access = true;
    } else if (arg == "--help") {
      out.help = true;
    } else if (arg == "--version") {
      out.version = true;
    } else if (arg == "--port" || arg.substr(0, 7) == "--port=") {
      std::string_view value;
      if (arg == "--port") {
        if (i + 1 >= argc) return make_error("--port needs a number from 1 to 65535");
        value = argv[++i];
      } else {
        value = arg.substr(7);
      }
      out.port = parse_port(value);
      if (!out.port) return make_error("--port needs a number from 1 to 65535");
    } else {
      return make_error("unknown argument: " + std::string(arg) +
                        " (use --browser, --headless, --port N or --end-page-access)");
    }
  }
  return out;
}

std::string_view launch_usage() {
  return "usage: quarrow [--browser | --headless] [--port N] [--end-page-access]\n"
         "\n"
         "Starts Quarrow: serves its page on a loopback address, 127.x.y.z, picked once per\n"
         "data folder and kept (so the page keeps its storage), and shows it in its own window.\n"
         "  --browser    open the page in the web browser instead of a window\n"
         "  --headless   only print the page's address; its key works once, in the first\n"
         "               browser that opens it\n"
         "  --port N     serve on port N (otherwise the port of the last run, else any free one)\n"
         "  --end-page-access\n"
         "               end the access of every page that was ever opened, for good; only a\n"
         "               new address opens the page again\n"
         "  --help       print this and exit\n"
         "  --version    print the version and exit\n"
         "One Quarrow runs per data folder: a second start shows the running one's window,\n"
         "or opens or prints a new address for its page. Ctrl+C or SIGTERM stops Quarrow.\n"
         "QUARROW_DATA_DIR moves the data directory (the automation stores stay in\n"
         "$XDG_DATA_HOME/quarrow, else ~/.local/share/quarrow).\n";
}

EventSinkPtr ForwardingEventSink::target() const {
  std::lock_guard lock(mu_);
  return target_;
}

void ForwardingEventSink::emit(std::string_view event, std::string payload_json) {
  if (auto to = target()) to->emit(event, std::move(payload_json));
}

void ForwardingEventSink::emit_from(std::string_view source, std::string_view event,
                                    std::string payload_json) {
  if (auto to = target()) to->emit_from(source, event, std::move(payload_json));
}

std::size_t ForwardingEventSink::unsent_bytes(std::string_view source) const {
  auto to = target();
  return to ? to->unsent_bytes(source) : 0;
}

void ForwardingEventSink::attach(EventSinkPtr target) {
  std::lock_guard lock(mu_);
  target_ = std::move(target);
}

namespace {

// A page takes a terminal's output once it attached to it (the attachment's answer holds
// what came before), so a page that shows other terminals never sets this one's pace.
std::optional<std::string> attached_terminal(std::string_view cmd, const nlohmann::json& args) {
  if (cmd != "ensure_pty_session") return std::nullopt;
  const auto request = args.find("request");
  if (request == args.end() || !request->is_object()) return std::nullopt;
  const auto id = request->find("terminalTabId");
  if (id == request->end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

// The configuration is built on a thread with an 8 MiB stack, as start-up expects.
std::optional<ShellContext> build_context_on_large_stack() {
  ShellContext out;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
  auto body = [](void* arg) -> void* {
    *static_cast<ShellContext*>(arg) = generated_context();
    return nullptr;
  };
  pthread_t thread;
  bool started = pthread_create(&thread, &attr, body, &out) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return std::nullopt;
  pthread_join(thread, nullptr);
  return out;
}

void print_shell_address(const std::string& url, AddressUse use) {
  std::cout << address_text(url, use) << std::flush;
}

// The web view's own storage, beside the application folder's other files;
// private like them (the engine makes its files inside it as it likes).
fs::path web_view_data_dir() {
  fs::path dir = local_app_data_dir() ? fs::path(app_folder_path()) / "webview"
                                      : fs::temp_directory_path() / "quarrow-webview";
  (void)create_dir_all(dir.string());
  make_tree_private(dir);
  return dir;
}

// Starts the program again in place of this one; returns only when that failed.
void relaunch_program(const fs::path& program, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.empty() ? "/proc/self/exe" : program.c_str(), argv.data());
  std::cerr << "quarrow: relaunch failed: " << std::strerror(errno) << "\n";
}

// Calls wait here until the core has started (they run on the server's workers).
class CoreGate {
 public:
  explicit CoreGate(bool needed) : started_(!needed), ready_(!needed) {}
  // True once the core is there; false when it failed to start.
  bool wait_ready() {
    if (ready_) return true;
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return started_; });
    return ready_;
  }
  bool ready() const { return ready_; }
  void started(bool ok) {
    {
      std::lock_guard lock(mu_);
      started_ = true;
      ready_ = ok;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool started_;
  std::atomic<bool> ready_;
};

// One run of the shell, in its steps: the server and the core, the window or
// the page's loop until a stop, then the quit. The steps share what is here.
class ShellRun {
 public:
  ShellRun(ShellServices services, const LaunchOptions& launch, int argc, char** argv, ShellContext context);
  ShellRun(const ShellRun&) = delete;
  ShellRun& operator=(const ShellRun&) = delete;

  // Each returns the exit status when the run ends there.
  std::optional<int> start_server();
  std::optional<int> start_core();
  void serve_until_stop();
  int quit();
  bool calls_ended() const { return calls_ended_; }

 private:
  void arm_deadline();
  ShellFacilities facilities();
  void invoke(const std::string& cmd, nlohmann::json args, AnswerOnce answer);
  ServerOptions server_options(std::string secret, std::string ticket);
  void announce(LaunchMode mode);
  void fall_back_without_toolkit();
  bool open_in_browser(const std::string& url);
  void show_again(pid_t asker);
  Status end_page_access();
  void watch_signals(std::stop_token stop);
  void run_window();

  ShellServices services_;
  LaunchMode mode_;
  const std::optional<std::uint16_t> port_;
  char* const argv0_;
  const std::vector<std::string> args_;  // the relaunch's
  ShellContext context_;
  std::optional<std::string> images_ = generated_images_dir();  // the writer's folder
  std::shared_ptr<SignalPipe> signals_;
  StopLatch latch_;
  // Resolved now: after an update /proc/self/exe names the replaced file, and the relaunch must
  // start the new one.
  const fs::path program_ = running_program_path();
  std::shared_ptr<std::atomic<bool>> relaunch_asked_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<NativeWindow> window_;
  std::mutex window_mu_;
  std::unique_ptr<DesktopNotifier> notifier_ = make_desktop_notifier();
  SelfUpdater updater_;
  const ShellFacilities facilities_;
  // Shell calls that wait on a server or the bus; left behind at quit.
  Lanes lanes_;
  bool calls_ended_ = true;
  std::mutex emit_mu_;
  std::shared_ptr<LoopbackServer> emit_to_;
  CoreGate core_;
  // --browser hands the key over through a private file, removed once used.
  std::mutex launch_mu_;
  std::optional<LaunchFile> launch_file_;
  const fs::path launch_folder_;
  std::shared_ptr<LoopbackServer> srv_;
  bool address_printed_ = false;
  OwnedThreads watcher_;
};

ShellRun::ShellRun(ShellServices services, const LaunchOptions& launch, int argc, char** argv,
                   ShellContext context)
    : services_(std::move(services)),
      mode_(launch.mode),
      port_(launch.port),
      argv0_(argv[0]),
      args_(argv, argv + argc),
      context_(std::move(context)),
      signals_(services_.signals ? services_.signals : SignalPipe::open()),
      updater_(updater_settings(), std::string(context_.config.version), program_),
      facilities_(facilities()),
      core_(static_cast<bool>(services_.start_core)),
      launch_folder_(services_.data_dir.empty() ? fs::temp_directory_path() : services_.data_dir) {
  if (images_) make_private(*images_);  // what an older run left in it is private too
  latch_.on_request([this](bool restart) {
    if (restart) *relaunch_asked_ = true;
    arm_deadline();
  });
}

// Once a stop is asked for, the program ends within kQuitLimit whatever is stuck.
void ShellRun::arm_deadline() {
  arm_quit_deadline(kQuitLimit, [end_children = services_.end_children, relaunch_asked = relaunch_asked_,
                                 program = program_, args = args_] {
    if (end_children) end_children();
    if (*relaunch_asked) relaunch_program(program, args);
  });
}

ShellFacilities ShellRun::facilities() {
  ShellFacilities out;
  out.config = &context_.config;
  out.notifier = notifier_.get();
  out.window = [this]() -> WindowControls* {
    std::lock_guard lock(window_mu_);
    return window_.get();
  };
  out.relaunch = [this] { latch_.request(true); };
  out.end_page_access = [this] { return end_page_access(); };
  out.updater = &updater_;
  out.emit = [this](std::string_view event, std::string payload) {
    std::shared_ptr<LoopbackServer> target;
    {
      std::lock_guard lock(emit_mu_);
      target = emit_to_;
    }
    if (target) target->emit(event, std::move(payload));
  };
  return out;
}

void ShellRun::invoke(const std::string& cmd, nlohmann::json args, AnswerOnce answer) {
  if (!core_.wait_ready()) {
    answer.reject("Quarrow could not start.");
    return;
  }
  if (is_shell_command(cmd)) {
    auto run = [this, cmd, args = std::move(args), answer]() mutable {
      auto result = run_shell_command(facilities_, cmd, args);
      if (result)
        answer.resolve(result->dump());
      else
        answer.reject(result.error());
    };
    const auto runs = shell_command_runs(cmd);
    if (!runs || *runs == commands::RunsAs::Sync) {
      run();
      return;
    }
    // A check of the release feed or a notification waits on a server or the
    // bus: in its lane, never on the server's workers.
    std::string lane = std::string(commands::runs_as_text(*runs)) + ":" + cmd;
    if (lanes_.post(lane, {}, std::move(run)) == Lanes::Posted::Full)
      answer.reject(commands::outside_pool_full_text());
    return;
  }
  if (!services_.dispatch) {
    answer.reject("unknown command: " + cmd);
    return;
  }
  services_.dispatch(cmd, std::move(args), std::move(answer));
}

ServerOptions ShellRun::server_options(std::string secret, std::string ticket) {
  ServerOptions options;
  options.on_ticket_redeemed = [this] {
    std::lock_guard lock(launch_mu_);
    launch_file_.reset();
  };
  options.secret = std::move(secret);
  options.ticket = std::move(ticket);
  options.assets = context_.assets;
  options.asset_roots = [this, images = images_, more = services_.asset_roots] {
    std::vector<fs::path> roots = more && core_.ready() ? more() : std::vector<fs::path>{};
    if (images && std::find(roots.begin(), roots.end(), fs::path(*images)) == roots.end())
      roots.insert(roots.begin(), fs::path(*images));
    return roots;
  };
  options.content_security_policy = std::string(context_.config.content_security_policy);
  options.asset_security_policy = std::string(context_.config.asset_security_policy);
  options.workers = std::max(4u, std::thread::hardware_concurrency());
  options.source_asked = attached_terminal;
  // The same origin as last time, so the page keeps its local storage.
  auto remembered = services_.data_dir.empty() ? std::nullopt : remembered_address(services_.data_dir);
  options.address = remembered ? remembered->address : random_loopback_address();
  if (port_) {
    options.port = *port_;
    options.fall_back_to_any = false;
  } else if (remembered) {
    options.port = remembered->port;
  }
  return options;
}

std::optional<int> ShellRun::start_server() {
  // The data folder's secret, so a page open across a restart reconnects by itself.
  auto secret = services_.data_dir.empty() ? new_launch_secret() : kept_access_secret(services_.data_dir);
  auto ticket = new_launch_secret();
  if (!secret || !ticket) {
    std::cerr << "quarrow: " << (secret ? ticket.error() : secret.error()) << "\n";
    return 1;
  }
  LaunchFile::remove_leftovers(launch_folder_);
  ServerOptions options = server_options(std::move(*secret), std::move(*ticket));
  // Caught before the address goes out: whoever reads it may stop the program
  // at once, and that stop is an orderly one.
  ::signal(SIGPIPE, SIG_IGN);
  if (signals_) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR2}) signals_->catch_signal(sig);
  }
  auto server = LoopbackServer::start(std::move(options),
                                      [this](const std::string& cmd, nlohmann::json args, AnswerOnce answer) {
                                        invoke(cmd, std::move(args), std::move(answer));
                                      });
  if (!server) {
    std::cerr << "quarrow: " << server.error() << "\n";
    return 1;
  }
  srv_ = *server;
  {
    std::lock_guard lock(emit_mu_);
    emit_to_ = srv_;
  }
  announce(mode_);
  return std::nullopt;
}

// The address goes out the moment the socket listens: with its key when
// headless, without it when the browser gets the key through a launch file;
// a window gets its secret from the program itself.
void ShellRun::announce(LaunchMode mode) {
  if (mode == LaunchMode::Window || address_printed_) return;
  if (mode == LaunchMode::Headless)
    print_shell_address(srv_->launch_url(), AddressUse::OneTimeKey);
  else
    print_shell_address(srv_->origin() + "/", AddressUse::OpenedInBrowser);
  address_printed_ = true;
}

std::optional<int> ShellRun::start_core() {
  // Pages are served already, and the calls they made wait for the core:
  // their events must reach them from the first one.
  if (services_.events) services_.events->attach(srv_);
  if (services_.start_core) {
    auto started = services_.start_core();
    core_.started(started.ok());
    if (!started) {
      std::cerr << started.error() << std::endl;
      srv_->stop();
      return kShellFatalExitCode;
    }
  }
  if (!services_.data_dir.empty()) remember_address(services_.data_dir, {srv_->address(), srv_->port()});
  if (services_.setup) {
    auto ready = services_.setup();
    if (!ready) {
      std::cerr << "error while running the application: " << ready.error() << "\n";
      srv_->stop();
      return kShellFatalExitCode;
    }
  }
  return std::nullopt;
}

void ShellRun::fall_back_without_toolkit() {
  if (mode_ == LaunchMode::Window) {
    int gtk_argc = 1;
    char* gtk_args[] = {argv0_, nullptr};
    char** gtk_argv = gtk_args;
    if (!NativeWindow::init_toolkit(&gtk_argc, &gtk_argv)) {
      const char* display = std::getenv("DISPLAY");
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      bool has_display = (display && *display) || (wayland && *wayland);
      mode_ = has_display ? LaunchMode::Browser : LaunchMode::Headless;
      std::cerr << "quarrow: no native window ("
                << (has_display ? "the window toolkit is not available" : "no display") << "); "
                << (has_display ? "opening the page in the browser" : "serving the page only") << "\n";
    }
  }
  announce(mode_);
}

// The browser is handed a private file's path, never the key itself: a
// command line is open to every local user. False when no browser took it;
// the address with its key is then the way in.
bool ShellRun::open_in_browser(const std::string& url) {
  auto file = LaunchFile::create(launch_folder_, url);
  if (!file) {
    std::cerr << "quarrow: cannot write the launch file: " << file.error() << "\n";
    return false;
  }
  std::string path = file->path().string();
  {
    std::lock_guard lock(launch_mu_);
    launch_file_ = std::move(*file);
  }
  // An opener that finds no browser (no display, none installed) ends at once
  // with a failure; one still running is handing over.
  const auto opened = open_with_desktop(path, std::chrono::seconds(2));
  if (!opened.started()) {
    std::cerr << "quarrow: cannot start xdg-open: " << opened.start_error << "\n";
    return false;
  }
  if (!opened.ok()) {
    std::cerr << "quarrow: no browser opened the page (xdg-open: " << opened.status_text() << ")\n";
    return false;
  }
  return true;
}

// A second start on this data folder asks this one to show itself; one that
// waits gets the new address in its own terminal.
void ShellRun::show_again(pid_t asker) {
  if (mode_ == LaunchMode::Window) {
    {
      std::lock_guard lock(window_mu_);
      if (window_) window_->present();
    }
    (void)answer_show_request(services_.data_dir, asker, {ShowOutcome::Window, {}});
    return;
  }
  std::string url = srv_->renew_launch_url();
  if (mode_ == LaunchMode::Browser && open_in_browser(url)) {
    (void)answer_show_request(services_.data_dir, asker, {ShowOutcome::Browser, {}});
    return;
  }
  if (!answer_show_request(services_.data_dir, asker, {ShowOutcome::Address, url}))
    print_shell_address(url, AddressUse::OneTimeKey);
}

// For good: the new secret is written before any page is let go, so not even
// a restart takes back what a page held. The window's page loses its access
// with the others and enters again by an address only the window is handed.
Status ShellRun::end_page_access() {
  auto secret = services_.data_dir.empty() ? new_launch_secret() : replace_access_secret(services_.data_dir);
  if (!secret) return make_error(secret.error());
  std::string url = srv_->end_page_access(std::move(*secret));
  std::lock_guard lock(window_mu_);
  if (window_) window_->load(std::move(url));
  return {};
}

void ShellRun::watch_signals(std::stop_token stop) {
  std::stop_callback wake(stop, [this] { signals_->end_reading(); });
  for (SignalRecord record = signals_->next(); record.kind != SignalRecord::End; record = signals_->next()) {
    if (record.kind == SignalRecord::EndAccess) {
      if (auto ended = end_page_access(); !ended)
        std::cerr << "quarrow: the pages' access could not be ended: " << ended.error() << "\n";
      show_again(record.asker);
    } else if (record.kind == SignalRecord::Show) {
      show_again(record.asker);
    } else {
      latch_.request(false);
    }
  }
}

void ShellRun::serve_until_stop() {
  fall_back_without_toolkit();
  if (signals_) watcher_.start([this](std::stop_token stop) { watch_signals(std::move(stop)); });
  if (mode_ == LaunchMode::Window) {
    run_window();
    return;
  }
  if (mode_ == LaunchMode::Browser && !open_in_browser(srv_->launch_url()))
    print_shell_address(srv_->launch_url(), AddressUse::OneTimeKey);
  latch_.wait();
}

void ShellRun::run_window() {
  WindowOptions wo;
  wo.config = context_.config.window;
  // A fresh launch key of its own, never printed: the window's page redeems it.
  wo.url = srv_->renew_launch_url();
  wo.origin = srv_->origin();
  wo.web_data_dir = web_view_data_dir();
  wo.emit = [srv = srv_](std::string_view event, std::string payload) {
    srv->emit(event, std::move(payload));
  };
  wo.open_external = [](const std::string& url) {
    (void)open_with_desktop(url, std::chrono::milliseconds(0));
  };
  {
    std::lock_guard lock(window_mu_);
    window_ = NativeWindow::open(std::move(wo));
  }
  NativeWindow* w = window_.get();
  latch_.on_stop([w] { w->quit(); });
  if (!latch_.stopped()) w->run();
}

int ShellRun::quit() {
  // A closed window stops without a request; the deadline holds all the same.
  arm_deadline();
  // The trees go first, so the calls that wait on them return; calls still in
  // flight then get a moment to finish before the page goes away.
  if (services_.end_children) services_.end_children();
  srv_->wait_idle(std::chrono::seconds(1));
  latch_.on_stop(nullptr);
  if (services_.events) services_.events->attach(nullptr);
  // A download in flight ends now; the server's workers may still hold the window: stop them
  // before it goes.
  updater_.cancel();
  {
    std::lock_guard lock(emit_mu_);
    emit_to_.reset();
  }
  srv_->stop();
  {
    std::lock_guard lock(window_mu_);
    window_.reset();
  }
  watcher_.stop_and_join();
  calls_ended_ = lanes_.stop(std::chrono::milliseconds(200));
  {
    std::lock_guard lock(launch_mu_);
    launch_file_.reset();
  }
  if (latch_.restart()) {
    relaunch_program(program_, args_);
    return 1;
  }
  return 0;
}

}  // namespace

std::shared_ptr<SignalPipe> listen_for_show_requests() {
  auto signals = SignalPipe::open();
  if (signals) signals->catch_signal(SIGUSR2);
  return signals;
}

int run_shell(int argc, char** argv, ShellServices services) {
  auto launch = parse_launch_arguments(argc, argv);
  if (!launch) {
    std::cerr << "quarrow: " << launch.error() << "\n";
    return 2;
  }
  auto built = build_context_on_large_stack();
  if (!built) {
    std::cerr << "unable to create thread with 8MiB stack\n";
    return kShellFatalExitCode;
  }
  auto run = std::make_unique<ShellRun>(std::move(services), *launch, argc, argv, std::move(*built));
  if (auto ended = run->start_server()) return *ended;
  if (auto ended = run->start_core()) return *ended;
  run->serve_until_stop();
  const int code = run->quit();
  // A shell call still waiting on its server or bus uses the run: it stays with it.
  if (!run->calls_ended()) (void)run.release();
  return code;
}

}  // namespace quarrow::shell
