#include "shell/shell_app.hpp"

#include <fcntl.h>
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

#include "platform/data_dir.hpp"
#include "platform/private_modes.hpp"
#include "platform/program_launch.hpp"
#include "shell/access_guard.hpp"
#include "shell/address_text.hpp"
#include "shell/desktop_notifications.hpp"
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
      return make_error("unknown argument: " + std::string(arg) + " (use --browser, --headless or --port N)");
    }
  }
  return out;
}

std::string_view launch_usage() {
  return "usage: quarrow [--browser | --headless] [--port N]\n"
         "\n"
         "Starts Quarrow: serves its page on a loopback address, 127.x.y.z, picked once per\n"
         "data folder and kept (so the page keeps its storage), and shows it in its own window.\n"
         "  --browser    open the page in the web browser instead of a window\n"
         "  --headless   only print the page's address; its key works once, in the first\n"
         "               browser that opens it\n"
         "  --port N     serve on port N (otherwise the port of the last run, else any free one)\n"
         "  --help       print this and exit\n"
         "  --version    print the version and exit\n"
         "One Quarrow runs per data folder: a second start shows the running one's window,\n"
         "or opens or prints a new address for its page. Ctrl+C or SIGTERM stops Quarrow.\n"
         "QUARROW_DATA_DIR moves the data directory (the automation stores stay in\n"
         "$XDG_DATA_HOME/quarrow, else ~/.local/share/quarrow).\n";
}

void ForwardingEventSink::emit(std::string_view event, std::string payload_json) {
  EventSinkPtr target;
  {
    std::lock_guard lock(mu_);
    target = target_;
  }
  if (target) target->emit(event, std::move(payload_json));
}

void ForwardingEventSink::attach(EventSinkPtr target) {
  std::lock_guard lock(mu_);
  target_ = std::move(target);
}

namespace {

// Signals only write a record; a watcher thread turns it into an orderly stop,
// or, for SIGUSR2 from a second start, into showing the page again (SIGUSR1
// belongs to the web engine's JavaScript collector). A queued SIGUSR2 carries
// the asker, who waits for the answer.
int g_signal_pipe[2] = {-1, -1};

struct SignalRecord {
  char kind;    // 'w' show, 's' stop, 'q' the watcher ends
  pid_t asker;  // for 'w' from a second start that waits; else 0
};

void send_signal_record(SignalRecord record) {
  // One record is far below PIPE_BUF: written whole or not at all.
  [[maybe_unused]] auto n = ::write(g_signal_pipe[1], &record, sizeof record);
}

void on_signal(int sig, siginfo_t* info, void*) {
  SignalRecord record{sig == SIGUSR2 ? 'w' : 's', 0};
  if (sig == SIGUSR2 && info && info->si_code == SI_QUEUE) record.asker = info->si_pid;
  send_signal_record(record);
}

bool make_signal_pipe() {
  if (g_signal_pipe[0] >= 0) return true;
  return ::pipe2(g_signal_pipe, O_CLOEXEC) == 0;
}

void catch_signal(int sig) {
  struct sigaction sa {};
  sa.sa_sigaction = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_SIGINFO;
  sigaction(sig, &sa, nullptr);
}

class StopLatch {
 public:
  // Set before any request can come; called on each request, first thing.
  void on_request(std::function<void(bool restart)> hook) { on_request_ = std::move(hook); }
  void request(bool restart) {
    if (on_request_) on_request_(restart);
    {
      std::lock_guard lock(mu_);
      stop_ = true;
      restart_ = restart_ || restart;
    }
    cv_.notify_all();
    std::function<void()> hook;
    {
      std::lock_guard lock(mu_);
      hook = on_stop_;
    }
    if (hook) hook();
  }
  void on_stop(std::function<void()> hook) {
    std::lock_guard lock(mu_);
    on_stop_ = std::move(hook);
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return stop_; });
  }
  bool restart() {
    std::lock_guard lock(mu_);
    return restart_;
  }
  bool stopped() {
    std::lock_guard lock(mu_);
    return stop_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool restart_ = false;
  std::function<void()> on_stop_;
  std::function<void(bool)> on_request_;
};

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

void print_address(const std::string& url, AddressUse use) {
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
void relaunch(const fs::path& program, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.empty() ? "/proc/self/exe" : program.c_str(), argv.data());
  std::cerr << "quarrow: relaunch failed: " << std::strerror(errno) << "\n";
}

}  // namespace

void listen_for_show_requests() {
  if (make_signal_pipe()) catch_signal(SIGUSR2);
}

int run_shell(int argc, char** argv, ShellServices services) {
  auto launch = parse_launch_arguments(argc, argv);
  if (!launch) {
    std::cerr << "quarrow: " << launch.error() << "\n";
    return 2;
  }
  std::vector<std::string> saved_args(argv, argv + argc);

  auto built = build_context_on_large_stack();
  if (!built) {
    std::cerr << "unable to create thread with 8MiB stack\n";
    return kShellFatalExitCode;
  }
  ShellContext context = std::move(*built);
  auto secret = new_launch_secret();
  auto ticket = new_launch_secret();
  if (!secret || !ticket) {
    std::cerr << "quarrow: " << (secret ? ticket.error() : secret.error()) << "\n";
    return 1;
  }
  auto images = generated_images_dir();  // the writer's folder, from the one place that names it
  if (images) make_private(*images);     // what an older run left in it is private too

  StopLatch latch;
  // Resolved now: after an update /proc/self/exe names the replaced file, and the relaunch must
  // start the new one.
  const fs::path program = running_program_path();
  // Once a stop is asked for, the program ends within kQuitLimit whatever is stuck.
  auto relaunch_asked = std::make_shared<std::atomic<bool>>(false);
  auto arm_deadline = [&, end_children = services.end_children] {
    arm_quit_deadline(kQuitLimit, [end_children, relaunch_asked, program, saved_args] {
      if (end_children) end_children();
      if (*relaunch_asked) relaunch(program, saved_args);
    });
  };
  latch.on_request([&](bool restart) {
    if (restart) *relaunch_asked = true;
    arm_deadline();
  });
  std::unique_ptr<NativeWindow> window;
  std::mutex window_mu;
  std::unique_ptr<DesktopNotifier> notifier = make_desktop_notifier();
  ShellFacilities facilities;
  facilities.config = &context.config;
  facilities.notifier = notifier.get();
  facilities.window = [&]() -> WindowControls* {
    std::lock_guard lock(window_mu);
    return window.get();
  };
  facilities.relaunch = [&] { latch.request(true); };
  SelfUpdater updater(updater_settings(), std::string(context.config.version), program);
  facilities.updater = &updater;
  std::mutex emit_mu;
  std::shared_ptr<LoopbackServer> emit_to;
  facilities.emit = [&](std::string_view event, std::string payload) {
    std::shared_ptr<LoopbackServer> target;
    {
      std::lock_guard lock(emit_mu);
      target = emit_to;
    }
    if (target) target->emit(event, std::move(payload));
  };

  // Calls wait here until the core has started (they run on the server's workers).
  std::mutex core_mu;
  std::condition_variable core_cv;
  bool core_started = !services.start_core;
  std::atomic<bool> core_ready{!services.start_core};
  InvokeHandler handler = [&](const std::string& cmd, nlohmann::json args, AnswerOnce answer) {
    if (!core_ready) {
      std::unique_lock lock(core_mu);
      core_cv.wait(lock, [&] { return core_started; });
    }
    if (!core_ready) {
      answer.reject("Quarrow could not start.");
      return;
    }
    if (is_shell_command(cmd)) {
      auto result = run_shell_command(facilities, cmd, args);
      if (result)
        answer.resolve(result->dump());
      else
        answer.reject(result.error());
      return;
    }
    if (!services.dispatch) {
      answer.reject("unknown command: " + cmd);
      return;
    }
    services.dispatch(cmd, std::move(args), std::move(answer));
  };

  // --browser hands the key over through a private file, removed once used.
  std::mutex launch_mu;
  std::optional<LaunchFile> launch_file;
  const fs::path launch_folder = services.data_dir.empty() ? fs::temp_directory_path() : services.data_dir;
  LaunchFile::remove_leftovers(launch_folder);

  ServerOptions options;
  options.on_ticket_redeemed = [&] {
    std::lock_guard lock(launch_mu);
    launch_file.reset();
  };
  options.secret = *secret;
  options.ticket = *ticket;
  options.assets = context.assets;
  options.asset_roots = [&core_ready, images, more = services.asset_roots] {
    std::vector<fs::path> roots = more && core_ready ? more() : std::vector<fs::path>{};
    if (images && std::find(roots.begin(), roots.end(), fs::path(*images)) == roots.end())
      roots.insert(roots.begin(), fs::path(*images));
    return roots;
  };
  options.content_security_policy = std::string(context.config.content_security_policy);
  options.asset_security_policy = std::string(context.config.asset_security_policy);
  options.workers = std::max(4u, std::thread::hardware_concurrency());
  // The same origin as last time, so the page keeps its local storage.
  auto remembered = services.data_dir.empty() ? std::nullopt : remembered_address(services.data_dir);
  options.address = remembered ? remembered->address : random_loopback_address();
  if (launch->port) {
    options.port = *launch->port;
    options.fall_back_to_any = false;
  } else if (remembered) {
    options.port = remembered->port;
  }
  // Caught before the address goes out: whoever reads it may stop the program
  // at once, and that stop is an orderly one.
  ::signal(SIGPIPE, SIG_IGN);
  if (make_signal_pipe()) {
    catch_signal(SIGINT);
    catch_signal(SIGTERM);
    catch_signal(SIGHUP);
    catch_signal(SIGUSR2);
  }
  auto server = LoopbackServer::start(options, handler);
  if (!server) {
    std::cerr << "quarrow: " << server.error() << "\n";
    return 1;
  }
  auto srv = *server;
  {
    std::lock_guard lock(emit_mu);
    emit_to = srv;
  }
  // The address goes out the moment the socket listens: with its key when
  // headless, without it when the browser gets the key through a launch file;
  // a window gets its secret from the program itself.
  bool address_printed = false;
  auto announce = [&](LaunchMode mode) {
    if (mode == LaunchMode::Window || address_printed) return;
    if (mode == LaunchMode::Headless)
      print_address(srv->launch_url(), AddressUse::OneTimeKey);
    else
      print_address(srv->origin() + "/", AddressUse::OpenedInBrowser);
    address_printed = true;
  };
  announce(launch->mode);
  if (services.start_core) {
    auto started = services.start_core();
    {
      std::lock_guard lock(core_mu);
      core_started = true;
      core_ready = started.ok();
    }
    core_cv.notify_all();
    if (!started) {
      std::cerr << started.error() << std::endl;
      srv->stop();
      return kShellFatalExitCode;
    }
  }
  if (!services.data_dir.empty()) remember_address(services.data_dir, {srv->address(), srv->port()});
  if (services.events) services.events->attach(srv);
  if (services.setup) {
    auto ready = services.setup();
    if (!ready) {
      std::cerr << "error while running the application: " << ready.error() << "\n";
      srv->stop();
      return kShellFatalExitCode;
    }
  }

  LaunchMode mode = launch->mode;
  if (mode == LaunchMode::Window) {
    int gtk_argc = 1;
    char* gtk_args[] = {argv[0], nullptr};
    char** gtk_argv = gtk_args;
    if (!NativeWindow::init_toolkit(&gtk_argc, &gtk_argv)) {
      const char* display = std::getenv("DISPLAY");
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      bool has_display = (display && *display) || (wayland && *wayland);
      mode = has_display ? LaunchMode::Browser : LaunchMode::Headless;
      std::cerr << "quarrow: no native window ("
                << (has_display ? "the window toolkit is not available" : "no display") << "); "
                << (has_display ? "opening the page in the browser" : "serving the page only") << "\n";
    }
  }
  announce(mode);

  // The browser is handed a private file's path, never the key itself: a
  // command line is open to every local user. False when no browser took it;
  // the address with its key is then the way in.
  auto open_in_browser = [&](const std::string& url) {
    auto file = LaunchFile::create(launch_folder, url);
    if (!file) {
      std::cerr << "quarrow: cannot write the launch file: " << file.error() << "\n";
      return false;
    }
    std::string path = file->path().string();
    {
      std::lock_guard lock(launch_mu);
      launch_file = std::move(*file);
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
  };

  // A second start on this data folder asks this one to show itself; one that
  // waits gets the new address in its own terminal.
  auto show_again = [&](pid_t asker) {
    if (mode == LaunchMode::Window) {
      {
        std::lock_guard lock(window_mu);
        if (window) window->present();
      }
      (void)answer_show_request(services.data_dir, asker, {ShowOutcome::Window, {}});
      return;
    }
    std::string url = srv->renew_launch_url();
    if (mode == LaunchMode::Browser && open_in_browser(url)) {
      (void)answer_show_request(services.data_dir, asker, {ShowOutcome::Browser, {}});
      return;
    }
    if (!answer_show_request(services.data_dir, asker, {ShowOutcome::Address, url}))
      print_address(url, AddressUse::OneTimeKey);
  };
  std::thread watcher([&] {
    SignalRecord record{};
    while (true) {
      ssize_t n = ::read(g_signal_pipe[0], &record, sizeof record);
      if (n < 0 && errno == EINTR) continue;
      if (n != static_cast<ssize_t>(sizeof record) || record.kind == 'q') return;
      if (record.kind == 'w')
        show_again(record.asker);
      else
        latch.request(false);
    }
  });

  if (mode != LaunchMode::Window) {
    if (mode == LaunchMode::Browser && !open_in_browser(srv->launch_url()))
      print_address(srv->launch_url(), AddressUse::OneTimeKey);
    latch.wait();
  } else {
    WindowOptions wo;
    wo.config = context.config.window;
    wo.url = srv->origin() + "/";
    wo.origin = srv->origin();
    wo.cookie = {srv->cookie_name(), srv->cookie_value(), srv->address(),
                 std::string(AccessGuard::kCookiePath)};
    wo.web_data_dir = web_view_data_dir();
    wo.emit = [srv](std::string_view event, std::string payload) { srv->emit(event, std::move(payload)); };
    wo.open_external = [](const std::string& url) {
      (void)open_with_desktop(url, std::chrono::milliseconds(0));
    };
    {
      std::lock_guard lock(window_mu);
      window = NativeWindow::open(std::move(wo));
    }
    NativeWindow* w = window.get();
    latch.on_stop([w] { w->quit(); });
    if (!latch.stopped()) w->run();
  }

  // A closed window stops without a request; the deadline holds all the same.
  arm_deadline();
  // The trees go first, so the calls that wait on them return; calls still in
  // flight then get a moment to finish before the page goes away.
  if (services.end_children) services.end_children();
  srv->wait_idle(std::chrono::seconds(1));
  latch.on_stop(nullptr);
  if (services.events) services.events->attach(nullptr);
  // A download in flight ends now; the server's workers may still hold the window: stop them
  // before it goes.
  updater.cancel();
  {
    std::lock_guard lock(emit_mu);
    emit_to.reset();
  }
  srv->stop();
  {
    std::lock_guard lock(window_mu);
    window.reset();
  }
  send_signal_record({'q', 0});
  watcher.join();
  {
    std::lock_guard lock(launch_mu);
    launch_file.reset();
  }

  if (latch.restart()) {
    relaunch(program, saved_args);
    return 1;
  }
  return 0;
}

}  // namespace quarrow::shell
