// Desktop notifications against a notification service on a private session bus.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/desktop_notifications.hpp"

using namespace quarrow::shell;

namespace {

// The argument types have to agree with on_call: Notify's inputs add up to (susssasa{sv}i), the
// tuple it unpacks, and its output to the (u) it returns.
constexpr const char* kIntrospection = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg direction="out" type="as"/></method>
  <method name="Notify">
    <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
    <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
    <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/><arg direction="out" type="u"/>
  </method></interface></node>)";

struct Received {
  std::string app, summary, body;
};

// A private dbus-daemon plus a minimal notification service on its own thread.
class NotificationBus {
 public:
  bool start(bool with_service = true) {
    int out[2];
    if (pipe(out) != 0) return false;
    daemon_ = fork();
    if (daemon_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      // --nofork keeps the daemon at the pid fork returned, which the destructor signals and
      // reaps; --print-address=1 writes to descriptor 1, by now the pipe.
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
             static_cast<char*>(nullptr));
      // Reached only when exec fails. The pipe then closes with nothing written, so the parent
      // reads an empty address and start() returns false.
      _exit(127);
    }
    // With the parent's own write end still open, the read below would never see end of file if
    // the daemon died before printing a line.
    close(out[1]);
    std::string address;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
    close(out[0]);
    if (address.empty()) return false;
    address_ = address;
    if (!with_service) return true;
    ready_ = false;
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mu_);
    // Waits for ready_, not ok_, so a setup that fails ends the wait at once with false instead of
    // using up the five seconds.
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return ready_; });
    return ok_;
  }
  // The service thread is joined while the daemon still runs and before the members it uses go
  // away. The pid check matters because kill(-1) would signal every process the user may signal.
  ~NotificationBus() {
    if (loop_) g_main_loop_quit(loop_);
    if (thread_.joinable()) thread_.join();
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }
  // Returns a copy made under the lock, as the service thread may append meanwhile.
  std::vector<Received> received() {
    std::lock_guard lock(mu_);
    return received_;
  }

 private:
  void serve() {
    GMainContext* ctx = g_main_context_new();
    // GIO delivers a registered object's calls in the context that was the thread's default at
    // registration, so this push has to come first for loop_ to run on_call here.
    g_main_context_push_thread_default(ctx);
    GError* error = nullptr;
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = conn ? g_dbus_node_info_new_for_xml(kIntrospection, &error) : nullptr;
    static const GDBusInterfaceVTable vtable = {&NotificationBus::on_call, nullptr, nullptr, {}};
    if (node)
      g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                        this, nullptr, &error);
    // The name is requested after the object is registered, so a client that sees the name owned
    // also finds the object behind it.
    GVariant* owned = conn
                          ? g_dbus_connection_call_sync(
                                conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error)
                          : nullptr;
    loop_ = g_main_loop_new(ctx, FALSE);
    {
      // loop_ is assigned before ready_ is set under the lock, so the thread that called start()
      // sees it once the wait ends.
      std::lock_guard lock(mu_);
      ok_ = owned != nullptr;
      ready_ = true;
    }
    cv_.notify_all();
    if (owned) {
      g_variant_unref(owned);
      g_main_loop_run(loop_);
    }
    if (error) g_error_free(error);
    if (node) g_dbus_node_info_unref(node);
    if (conn) g_object_unref(conn);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    // The pointer given as user data at registration, needed because GIO takes a plain function.
    auto* bus = static_cast<NotificationBus*>(self);
    if (std::string(method) == "GetCapabilities") {
      const gchar* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
      return;
    }
    const gchar *app, *icon, *summary, *body;
    guint32 replaces;
    // Each & borrows the string from params instead of copying it; the nulls skip the actions,
    // hints and timeout.
    g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr, nullptr,
                  nullptr);
    {
      // Recorded before the reply goes out, so a client that has its answer finds the call in
      // received() without waiting.
      std::lock_guard lock(bus->mu_);
      bus->received_.push_back({app, summary, body});
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
  }

  pid_t daemon_ = -1;
  std::string address_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false, ok_ = false;
  std::vector<Received> received_;
};

struct EnvGuard {
  std::string name;
  // Empty means the variable was unset, which the destructor restores by unsetting it, unlike a
  // variable set to an empty string.
  std::optional<std::string> old;
  EnvGuard(const char* n, const char* value) : name(n) {
    if (const char* v = std::getenv(n)) old = v;
    if (value)
      setenv(n, value, 1);
    else
      unsetenv(n);
  }
  ~EnvGuard() {
    if (old)
      setenv(name.c_str(), old->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

}  // namespace

TEST(DesktopNotifications, SentToTheNotificationService) {
  NotificationBus bus;
  if (!bus.start()) GTEST_SKIP() << "dbus-daemon is not available";
  auto notifier = make_desktop_notifier(bus.address());
  ASSERT_TRUE(notifier->available());
  auto sent = notifier->notify("Codex failed", "api • exit 2 • 1m 5s");
  ASSERT_TRUE(sent.ok()) << sent.error();
  auto got = bus.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].app, "Quarrow");
  EXPECT_EQ(got[0].summary, "Codex failed");
  EXPECT_EQ(got[0].body, "api • exit 2 • 1m 5s");
}

TEST(DesktopNotifications, NoBusOrNoServiceFailsSoftly) {
  {
    // A null value unsets the variable; the block ends the guard before the cases below, which
    // pass an address.
    EnvGuard env("DBUS_SESSION_BUS_ADDRESS", nullptr);
    auto notifier = make_desktop_notifier();
    EXPECT_FALSE(notifier->available());
    EXPECT_FALSE(notifier->notify("t", "b").ok());
  }
  auto unreachable = make_desktop_notifier("unix:path=/nonexistent/bus");
  EXPECT_FALSE(unreachable->available());
  EXPECT_FALSE(unreachable->notify("t", "b").ok());

  NotificationBus bus;
  if (!bus.start(/*with_service=*/false)) GTEST_SKIP() << "dbus-daemon is not available";
  auto without_service = make_desktop_notifier(bus.address());
  EXPECT_FALSE(without_service->available());
  EXPECT_FALSE(without_service->notify("t", "b").ok());
}
