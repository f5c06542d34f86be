// The window module: GTK and WebKit stay inside this shared object, which the
// program loads only when it opens its window.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>

#include "shell/native_window.hpp"
#include "shell/window_permissions.hpp"

namespace quarrow::shell {

namespace {

// Shows one web page in a GTK window and lets other threads steer it. The program gets a table of
// three functions: one readies the toolkit, one builds and shows a window, one runs a file dialog.
// Calls on the window become tasks in a queue that the GTK loop drains, while GTK and WebKit
// signals come back through static handlers that get the object as their last argument. Those
// handlers decide navigation, permissions and menus, and report size and focus changes through the
// options' emit callback. The toolkit has to be ready before a window is built, and tasks run only
// while the loop does.
class GtkNativeWindow final : public NativeWindow {
 public:
  explicit GtkNativeWindow(WindowOptions options) : options_(std::move(options)) {}
  ~GtkNativeWindow() override {
    if (window_) gtk_widget_destroy(window_);
  }

  void show();

  // Blocks until the loop is told to quit, by quit_loop or by on_delete when the window is closed.
  void run() override { gtk_main(); }
  // Queued as an idle callback so that gtk_main_quit runs inside the loop, whichever thread asks.
  // A quit asked for before run() waits in the queue and ends the loop soon after it starts.
  void quit() override { g_idle_add(&GtkNativeWindow::quit_loop, nullptr); }
  void present() override {
    post([this] { gtk_window_present(GTK_WINDOW(window_)); });
  }
  void load(std::string url) override {
    post([this, url = std::move(url)] { webkit_web_view_load_uri(view_, url.c_str()); });
  }

  void minimize() override {
    post([this] { gtk_window_iconify(GTK_WINDOW(window_)); });
  }
  void toggle_maximize() override {
    post([this] {
      GtkWindow* w = GTK_WINDOW(window_);
      if (gtk_window_is_maximized(w))
        gtk_window_unmaximize(w);
      else
        gtk_window_maximize(w);
    });
  }
  bool is_maximized() override {
    return ask<bool>([this] { return gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE; }, false);
  }
  bool is_focused() override {
    return ask<bool>([this] { return gtk_window_is_active(GTK_WINDOW(window_)) != FALSE; }, false);
  }
  void close() override {
    // Asks as the user's close button would: GTK raises delete-event, and on_delete ends the loop.
    post([this] { gtk_window_close(GTK_WINDOW(window_)); });
  }
  void start_dragging() override {
    post([this] {
      // Button 0 means no press has been seen yet, so there is nothing a drag could start from.
      if (press_button_ == 0) return;
      gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press_button_), press_x_, press_y_,
                                 press_time_);
    });
  }

 private:
  // Window calls come from worker threads; GTK may only be touched on its own.
  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(tasks_mu_);
      // Tasks run in the order they were posted. Each post also adds its own idle callback: of
      // three posts made before the loop gets to run, the first drain takes all three tasks and
      // the other two find an empty queue.
      tasks_.push_back(std::move(fn));
    }
    g_idle_add(&GtkNativeWindow::drain, this);
  }
  static gboolean drain(gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    std::deque<std::function<void()>> ready;
    {
      std::lock_guard lock(w->tasks_mu_);
      // The swap empties the shared queue under the lock, and the tasks then run without it. A
      // task may therefore post again without a deadlock; its new task waits for a later drain.
      ready.swap(w->tasks_);
    }
    for (auto& fn : ready) fn();
    return G_SOURCE_REMOVE;
  }
  template <class R>
  R ask(std::function<R()> fn, R fallback) {
    // Shared between the caller and the task: a caller that gave up after the wait leaves the
    // promise alive for a task that still runs later and sets it.
    auto done = std::make_shared<std::promise<R>>();
    auto answer = done->get_future();
    post([fn = std::move(fn), done] { done->set_value(fn()); });
    // Meant for threads other than the loop's: on the loop's own thread the task can't run while
    // this waits, so the fallback comes back after the full two seconds.
    if (answer.wait_for(std::chrono::seconds(2)) != std::future_status::ready) return fallback;
    return answer.get();
  }

  bool own(const char* uri) const { return on_origin(uri ? uri : "", options_.origin); }

  static PermissionAsk ask_of(WebKitPermissionRequest* request) {
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return PermissionAsk::other;
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Screen capture is told apart first, so it is never judged as a camera or microphone request.
    if (webkit_user_media_permission_is_for_display_device(media)) return PermissionAsk::display_capture;
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    // Both together is its own case and has to come before the single ones, or a request for
    // camera and microphone would be judged as video alone.
    if (audio && video) return PermissionAsk::audio_and_video_capture;
    if (video) return PermissionAsk::video_capture;
    return audio ? PermissionAsk::audio_capture : PermissionAsk::other;
  }

  static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    const char* page = webkit_web_view_get_uri(view);
    if (grant_permission(ask_of(request), page ? page : "", w->options_.origin))
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    // TRUE says the request was answered here, so WebKit's default handling does not run.
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    // Only these two types carry a navigation decision, which the cast below relies on. Others,
    // such as the one for a response, get WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only a navigation within the page's own origin goes ahead. The loads started by show() and
    // load() pass through here as well, so their addresses have to be on options_.origin.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && w->own(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Away from the page: never inside the window; a clicked web link goes to the browser.
    webkit_policy_decision_ignore(decision);
    std::string_view u = uri ? uri : "";
    // Four conditions to reach the browser: a foreign address, a user's gesture, a web scheme and
    // a callback to take it. A redirect without a click or a mailto link is just dropped, and so
    // is a new window for the page's own origin. substr clips at the end, so an empty address is
    // fine here.
    if (!w->own(uri) && webkit_navigation_action_is_user_gesture(action) &&
        (u.substr(0, 7) == "http://" || u.substr(0, 8) == "https://") && w->options_.open_external)
      w->options_.open_external(std::string(u));
    return TRUE;
  }

  // No view is returned, so a script's request for a new window opens none.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // The page is an application, not a document: the engine's navigation items
  // (back, forward, reload, open in a new window, save, inspect) never show;
  // editing items in text fields stay.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) {
    // Removing an item changes the menu's own list, so the loop walks a copy. g_list_free later
    // frees only the copy's nodes; the items still belong to the menu.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* it = items; it; it = it->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
      if (!editing_action(webkit_context_menu_item_get_stock_action(item)))
        webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);
    // A separator left at an end is noise.
    while (GList* first = webkit_context_menu_get_items(menu)) {
      // The list is fetched again on each round because a removal changes its head. With
      // separator, Copy, separator, separator left over, this loop drops the first and the next
      // one the last two, leaving Copy. A menu of separators alone ends up empty.
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(first->data);
      if (!webkit_context_menu_item_is_separator(item)) break;
      webkit_context_menu_remove(menu, item);
    }
    while (GList* last = g_list_last(webkit_context_menu_get_items(menu))) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(last->data);
      if (!webkit_context_menu_item_is_separator(item)) break;
      webkit_context_menu_remove(menu, item);
    }
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;  // TRUE: no menu at all
  }
  // A list of what may stay: an action not named here, including one a later WebKit adds, is
  // removed from the menu.
  static bool editing_action(WebKitContextMenuAction action) {
    switch (action) {
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
      case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:  // separators
        return true;
      default:
        return false;
    }
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    // A double click also sends a GDK_2BUTTON_PRESS event; its plain presses are already recorded,
    // so other types are skipped.
    if (event->type == GDK_BUTTON_PRESS) {
      w->press_button_ = event->button;
      // Root coordinates, measured on the screen rather than in the widget, are what
      // gtk_window_begin_move_drag expects.
      w->press_x_ = static_cast<gint>(event->x_root);
      w->press_y_ = static_cast<gint>(event->y_root);
      w->press_time_ = event->time;
    }
    // FALSE passes the press on, so the page still gets its click.
    return FALSE;
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    // GTK sends this event for moves too; only a changed size is reported. The stored size starts
    // at 0 by 0, so the first real one is reported as well.
    if (event->width != w->last_width_ || event->height != w->last_height_) {
      w->last_width_ = event->width;
      w->last_height_ = event->height;
      if (w->options_.emit)
        w->options_.emit("quarrow://window-resized", "{\"width\":" + std::to_string(event->width) +
                                                         ",\"height\":" + std::to_string(event->height) +
                                                         "}");
    }
    // FALSE lets GTK go on with its own handling of the new size.
    return FALSE;
  }

  static void on_active(GObject*, GParamSpec*, gpointer self) {
    auto* w = static_cast<GtkNativeWindow*>(self);
    bool now = gtk_window_is_active(GTK_WINDOW(w->window_));
    // A notification may arrive without a change; the page hears only of real switches. active_
    // starts false, so the first report is a gain of focus.
    if (now == w->active_) return;
    w->active_ = now;
    if (w->options_.emit) w->options_.emit("quarrow://window-focus", now ? "true" : "false");
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
    gtk_main_quit();
    return TRUE;  // the window goes away with the program, after pending calls had their chance
  }

  static gboolean quit_loop(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }

  WindowOptions options_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Guards tasks_ alone. The size, focus and press fields below are touched only by signal
  // handlers and posted tasks, which all run on the loop's thread.
  std::mutex tasks_mu_;
  std::deque<std::function<void()>> tasks_;
  int last_width_ = 0;
  int last_height_ = 0;
  bool active_ = false;
  // The last button press on the page: a move drag starts from it.
  guint press_button_ = 0;
  gint press_x_ = 0;
  gint press_y_ = 0;
  guint32 press_time_ = 0;
};

// The primary monitor's work area (the first monitor's when none is primary).
bool work_area(GdkRectangle& area) {
  // False when there is no display, no monitor or an area without extent; the caller then keeps
  // the configured sizes.
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return false;
  gdk_monitor_get_workarea(monitor, &area);
  return area.width > 0 && area.height > 0;
}

// Builds the view first, then the window around it, and starts the load last, once the handlers
// are connected and the first navigation can be judged by them. The handlers hold a plain pointer
// to this object, so it must not move.
void GtkNativeWindow::show() {
  const WindowConfig& c = options_.config;
  std::string data = (options_.web_data_dir / "data").string();
  std::string cache = (options_.web_data_dir / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager, as the view does to the context below;
  // dropping ours leaves each owned by its user.
  g_object_unref(manager);
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_object_unref(context);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Voice input records from the microphone; the permission handler decides who may.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_mediasource(settings, TRUE);
  // Tells the page it is in Quarrow's own window: only here do its window
  // controls and the desktop's own file chooser reach the user.
  WebKitUserScript* marker = webkit_user_script_new(
      "Object.defineProperty(window,'__QUARROW_WINDOW__',{value:true});",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  // Added before the first load, so the marker is in place before any of the page's own scripts
  // run.
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_), marker);
  webkit_user_script_unref(marker);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkNativeWindow::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&GtkNativeWindow::on_create), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkNativeWindow::on_permission), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkNativeWindow::on_context_menu), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&GtkNativeWindow::on_button_press), this);
  // Dropped files are taken by the shell and reach no part of the page.
  gtk_drag_dest_unset(GTK_WIDGET(view_));

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, std::string(c.title).c_str());
  // The first size fits the monitor's work area: a window wider than a small
  // screen would hide its right edge (close and send) off screen.
  int width = c.width, height = c.height, min_width = c.min_width, min_height = c.min_height;
  // With a configured 1400 by 900, a minimum of 1000 by 700 and a work area of 1280 by 680, the
  // window opens at 1280 by 680 with a minimum of 1000 by 680. The minimum has to shrink too, or
  // it would push the window back beyond the screen.
  if (GdkRectangle area{}; work_area(area)) {
    width = std::min(width, area.width);
    height = std::min(height, area.height);
    min_width = std::min(min_width, width);
    min_height = std::min(min_height, height);
  }
  gtk_window_set_default_size(win, width, height);
  GdkGeometry limits{};
  limits.min_width = min_width;
  limits.min_height = min_height;
  // The flag makes GTK read only the two minimum fields; the zeros in the rest of the struct are
  // not taken as limits.
  gtk_window_set_geometry_hints(win, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(win, c.decorations ? TRUE : FALSE);
  gtk_window_set_resizable(win, c.resizable ? TRUE : FALSE);
  // The window takes over the view here, so destroying the window in the destructor disposes of
  // both.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkNativeWindow::on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkNativeWindow::on_configure), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(&GtkNativeWindow::on_active), this);

  webkit_web_view_load_uri(view_, options_.url.c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(win);
}

bool init_toolkit(int* argc, char*** argv) {
  // Set before GTK starts, which would otherwise take the name from argv[0].
  g_set_prgname("quarrow");
  // Unlike gtk_init, this returns false when no display can be opened instead of ending the
  // program.
  return gtk_init_check(argc, argv);
}

// GTK's file chooser with its defaults (a portal where GTK uses one): the
// picked items as URIs, nothing when cancelled. On the loop's own thread.
std::optional<std::vector<std::string>> run_chooser(bool folder) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, nullptr, folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Several files may be picked at once, but only one folder.
  gtk_file_chooser_set_select_multiple(chooser, !folder);
  // Items without a local path are allowed too, which is why the result is URIs and not paths.
  gtk_file_chooser_set_local_only(chooser, FALSE);
  std::optional<std::vector<std::string>> picked;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // Tells an accepted dialog from a cancelled one: from here on the result holds a list, even
    // should it be empty.
    picked.emplace();
    GSList* uris = gtk_file_chooser_get_uris(chooser);
    for (GSList* u = uris; u; u = u->next) picked->emplace_back(static_cast<const char*>(u->data));
    // The list and its strings belong to the caller; they were copied above, so both are freed.
    g_slist_free_full(uris, g_free);
  }
  g_object_unref(dialog);
  return picked;
}

struct PickJob {
  bool folder = false;
  std::promise<std::optional<std::vector<std::string>>> result;
};

// From any thread: without a running loop the dialog runs here, with its own
// loop; else on the loop's thread while this one waits.
std::optional<std::vector<std::string>> pick(bool folder) {
  GMainContext* context = g_main_context_default();
  // Succeeds when no thread owns the context, and also when this thread already does. A call from
  // the loop's own thread thus runs the dialog directly instead of waiting for itself.
  if (g_main_context_acquire(context)) {
    auto picked = run_chooser(folder);
    g_main_context_release(context);
    return picked;
  }
  // Lives on this thread's stack, which is enough because done.get() does not return before the
  // callback has set the result, its last use of the job.
  PickJob job{folder, {}};
  auto done = job.result.get_future();
  g_main_context_invoke(
      context,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<PickJob*>(data);
        j->result.set_value(run_chooser(j->folder));
        return G_SOURCE_REMOVE;
      },
      &job);
  // No time limit, unlike ask: the user may keep the dialog open as long as they like.
  return done.get();
}

// The window is already shown when this returns, but it reacts only once the caller enters run().
// Call it on the thread that will run the loop, after init_toolkit has succeeded.
std::unique_ptr<NativeWindow> open_window(WindowOptions options) {
  auto window = std::make_unique<GtkNativeWindow>(std::move(options));
  window->show();
  return window;
}

constexpr WindowModule kModule{kWindowModuleVersion, &init_toolkit, &open_window, &pick};

}  // namespace

}  // namespace quarrow::shell

// C linkage keeps the symbol's name unmangled, so it can be looked up by that name, and the
// visibility attribute exports it even when the build hides symbols by default. The table is
// static: the pointer holds as long as the module stays loaded.
extern "C" __attribute__((visibility("default"))) const quarrow::shell::WindowModule*
quarrow_window_module() {
  return &quarrow::shell::kModule;
}
