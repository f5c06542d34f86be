#include "shell/native_window.hpp"

#include <chrono>
#include <deque>
#include <future>
#include <mutex>

#include "shell/system_open.hpp"

#if QUARROW_HAVE_WEBKIT
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#endif

namespace quarrow::shell {

#if QUARROW_HAVE_WEBKIT

struct NativeWindow::Impl {
  WindowOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::mutex tasks_mu;
  std::deque<std::function<void()>> tasks;
  int last_width = 0;
  int last_height = 0;
  bool active = false;
  // The last button press on the page: a move drag starts from it.
  guint press_button = 0;
  gint press_x = 0;
  gint press_y = 0;
  guint32 press_time = 0;

  // Window calls come from worker threads; GTK may only be touched on its own.
  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(tasks_mu);
      tasks.push_back(std::move(fn));
    }
    g_idle_add(&Impl::drain, this);
  }
  static gboolean drain(gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    std::deque<std::function<void()>> ready;
    {
      std::lock_guard lock(impl->tasks_mu);
      ready.swap(impl->tasks);
    }
    for (auto& fn : ready) fn();
    return G_SOURCE_REMOVE;
  }
  template <class R>
  R ask(std::function<R()> fn, R fallback) {
    auto done = std::make_shared<std::promise<R>>();
    auto answer = done->get_future();
    post([fn = std::move(fn), done] { done->set_value(fn()); });
    if (answer.wait_for(std::chrono::seconds(2)) != std::future_status::ready) return fallback;
    return answer.get();
  }

  bool own(const char* uri) const {
    std::string_view u = uri ? uri : "";
    const std::string& o = options.origin;
    return u.substr(0, o.size()) == o && (u.size() == o.size() || u[o.size()] == '/');
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && impl->own(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Away from the page: never inside the window; a clicked web link goes to the browser.
    webkit_policy_decision_ignore(decision);
    std::string_view u = uri ? uri : "";
    if (!impl->own(uri) && webkit_navigation_action_is_user_gesture(action) &&
        (u.substr(0, 7) == "http://" || u.substr(0, 8) == "https://"))
      (void)open_with_system(std::string(u));
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (event->type == GDK_BUTTON_PRESS) {
      impl->press_button = event->button;
      impl->press_x = static_cast<gint>(event->x_root);
      impl->press_y = static_cast<gint>(event->y_root);
      impl->press_time = event->time;
    }
    return FALSE;
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (event->width != impl->last_width || event->height != impl->last_height) {
      impl->last_width = event->width;
      impl->last_height = event->height;
      if (impl->options.emit)
        impl->options.emit("quarrow://window-resized", "{\"width\":" + std::to_string(event->width) +
                                                           ",\"height\":" + std::to_string(event->height) +
                                                           "}");
    }
    return FALSE;
  }

  static void on_active(GObject*, GParamSpec*, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    bool now = gtk_window_is_active(GTK_WINDOW(impl->window));
    if (now == impl->active) return;
    impl->active = now;
    if (impl->options.emit) impl->options.emit("quarrow://window-focus", now ? "true" : "false");
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
    gtk_main_quit();
    return TRUE;  // the window goes away with the program, after pending calls had their chance
  }

  static gboolean quit_loop(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
};

bool NativeWindow::init_toolkit(int* argc, char*** argv) {
  g_set_prgname("quarrow");
  return gtk_init_check(argc, argv);
}

std::unique_ptr<NativeWindow> NativeWindow::open(WindowOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  Impl* s = impl.get();
  const WindowConfig& c = s->options.config;

  std::string data = (s->options.web_data_dir / "data").string();
  std::string cache = (s->options.web_data_dir / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  s->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_object_unref(context);

  WebKitSettings* settings = webkit_web_view_get_settings(s->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(s->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), s);
  g_signal_connect(s->view, "create", G_CALLBACK(&Impl::on_create), s);
  g_signal_connect(s->view, "button-press-event", G_CALLBACK(&Impl::on_button_press), s);
  // Dropped files are taken by the shell and reach no part of the page.
  gtk_drag_dest_unset(GTK_WIDGET(s->view));

  s->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(s->window);
  gtk_window_set_title(win, std::string(c.title).c_str());
  gtk_window_set_default_size(win, c.width, c.height);
  GdkGeometry limits{};
  limits.min_width = c.min_width;
  limits.min_height = c.min_height;
  gtk_window_set_geometry_hints(win, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(win, c.decorations ? TRUE : FALSE);
  gtk_window_set_resizable(win, c.resizable ? TRUE : FALSE);
  gtk_container_add(GTK_CONTAINER(s->window), GTK_WIDGET(s->view));
  g_signal_connect(s->window, "delete-event", G_CALLBACK(&Impl::on_delete), s);
  g_signal_connect(s->window, "configure-event", G_CALLBACK(&Impl::on_configure), s);
  g_signal_connect(s->window, "notify::is-active", G_CALLBACK(&Impl::on_active), s);

  webkit_web_view_load_uri(s->view, s->options.url.c_str());
  gtk_widget_show_all(s->window);
  gtk_window_present(win);
  return std::unique_ptr<NativeWindow>(new NativeWindow(std::move(impl)));
}

NativeWindow::~NativeWindow() {
  if (impl_ && impl_->window) gtk_widget_destroy(impl_->window);
}

void NativeWindow::run() { gtk_main(); }
void NativeWindow::quit() { g_idle_add(&Impl::quit_loop, nullptr); }

void NativeWindow::minimize() {
  impl_->post([s = impl_.get()] { gtk_window_iconify(GTK_WINDOW(s->window)); });
}
void NativeWindow::toggle_maximize() {
  impl_->post([s = impl_.get()] {
    GtkWindow* w = GTK_WINDOW(s->window);
    if (gtk_window_is_maximized(w))
      gtk_window_unmaximize(w);
    else
      gtk_window_maximize(w);
  });
}
bool NativeWindow::is_maximized() {
  return impl_->ask<bool>(
      [s = impl_.get()] { return gtk_window_is_maximized(GTK_WINDOW(s->window)) != FALSE; }, false);
}
bool NativeWindow::is_focused() {
  return impl_->ask<bool>([s = impl_.get()] { return gtk_window_is_active(GTK_WINDOW(s->window)) != FALSE; },
                          false);
}
void NativeWindow::close() {
  impl_->post([s = impl_.get()] { gtk_window_close(GTK_WINDOW(s->window)); });
}
void NativeWindow::start_dragging() {
  impl_->post([s = impl_.get()] {
    if (s->press_button == 0) return;
    gtk_window_begin_move_drag(GTK_WINDOW(s->window), static_cast<gint>(s->press_button), s->press_x,
                               s->press_y, s->press_time);
  });
}

#else  // built without WebKitGTK: the page is served to a browser instead

struct NativeWindow::Impl {};

bool NativeWindow::init_toolkit(int*, char***) { return false; }
std::unique_ptr<NativeWindow> NativeWindow::open(WindowOptions) { return nullptr; }
NativeWindow::~NativeWindow() = default;
void NativeWindow::run() {}
void NativeWindow::quit() {}
void NativeWindow::minimize() {}
void NativeWindow::toggle_maximize() {}
bool NativeWindow::is_maximized() { return false; }
bool NativeWindow::is_focused() { return false; }
void NativeWindow::close() {}
void NativeWindow::start_dragging() {}

#endif

NativeWindow::NativeWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

}  // namespace quarrow::shell
