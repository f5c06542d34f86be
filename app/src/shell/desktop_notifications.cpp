/*
 * Sends desktop notifications through GLib's D-Bus calls, or answers that they are unavailable
 * when built without GIO. Both builds define a class of the same name, so the factory at the end
 * needs no condition. In the GIO build each operation first obtains a connection and then makes
 * one blocking call on it. With an explicit address that connection is private, opened on first
 * use and kept; otherwise it is GLib's shared session connection.
 */
#include "shell/desktop_notifications.hpp"

#include <cstdlib>
#include <mutex>

#if QUARROW_HAVE_GIO
#include <gio/gio.h>
#endif

namespace quarrow::shell {

namespace {

#if QUARROW_HAVE_GIO
struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

// Bounds each method call on the bus to two seconds. The calls are synchronous, so the calling
// thread can be held that long.
constexpr int kTimeoutMs = 2000;

class BusNotifier final : public DesktopNotifier {
 public:
  explicit BusNotifier(std::optional<std::string> address) : address_(std::move(address)) {}

  bool available() override {
    auto bus = session_bus();
    if (!bus) return false;
    GError* raw_error = nullptr;
    // Asking for the capabilities shows nothing to the user, yet gets a reply only if a
    // notification service responds.
    std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &raw_error));
    // Taking ownership after the call frees the error on every path; when there was none the
    // pointer is null and the deleter does not run.
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    return reply != nullptr;
  }

  Status notify(const std::string& title, const std::string& body) override {
    auto bus = session_bus();
    if (!bus) return make_error("desktop notifications are unavailable: no session bus");
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // g_variant_new consumes both builders, here still empty, and returns a floating reference
    // that the call takes over, so params must not be unreferenced here. The 0 means no earlier
    // notification is replaced, and -1 leaves the display time to the service.
    GVariant* params = g_variant_new("(susssasa{sv}i)", "Quarrow", 0u, "", title.c_str(), body.c_str(),
                                     &actions, &hints, -1);
    GError* raw_error = nullptr;
    std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify", params, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        kTimeoutMs, nullptr, &raw_error));
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    if (!reply)
      return make_error(std::string("desktop notification failed: ") +
                        (error ? error->message : "no answer"));
    return {};
  }

 private:
  // Returns a reference the caller owns, or null when no bus can be reached. Failures are reported
  // by the null alone; the GLib error is freed here.
  std::unique_ptr<GDBusConnection, GObjectUnref> session_bus() {
    if (address_) {
      // The lock keeps two threads from each opening the private connection. A failed attempt
      // leaves own_ empty, so the next call tries again.
      std::lock_guard lock(mu_);
      if (!own_) {
        GError* raw_error = nullptr;
        own_.reset(g_dbus_connection_new_for_address_sync(
            address_->c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &raw_error));
        std::unique_ptr<GError, ErrorFree> error(raw_error);
      }
      if (!own_) return nullptr;
      // The extra reference lets the caller's pointer release its share while own_ keeps the
      // connection open.
      return std::unique_ptr<GDBusConnection, GObjectUnref>(G_DBUS_CONNECTION(g_object_ref(own_.get())));
    }
    // Without an address GLib would try to autolaunch a bus through X11: never do that.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return nullptr;
    GError* raw_error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error);
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    return std::unique_ptr<GDBusConnection, GObjectUnref>(bus);
  }

  std::optional<std::string> address_;
  std::mutex mu_;
  std::unique_ptr<GDBusConnection, GObjectUnref> own_;
};
#else
class BusNotifier final : public DesktopNotifier {
 public:
  explicit BusNotifier(std::optional<std::string>) {}
  bool available() override { return false; }
  Status notify(const std::string&, const std::string&) override {
    return make_error("desktop notifications are unavailable in this build");
  }
};
#endif

}  // namespace

std::unique_ptr<DesktopNotifier> make_desktop_notifier(std::optional<std::string> bus_address) {
  return std::make_unique<BusNotifier>(std::move(bus_address));
}

}  // namespace quarrow::shell
