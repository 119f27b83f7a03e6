#pragma once
// Shared declarations of the GTK 3 / WebKitGTK 4.1 window shell. Only the
// files of this folder include it, and the end-to-end tests' backend, which
// builds on GtkBackend through its extension points.
//
// Every toolkit and engine object is touched on the UI thread only (the
// thread that calls run()). Other threads reach it through post_to_ui(),
// which queues idle callbacks on the default main context; GLib dispatches
// idle sources of one priority in the order they were added, so requests
// keep their order.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backend/gtk/color_scheme.h"
#include "backend/gtk/linux_directories.h"
#include "menu/key_matching.h"
#include "platform/backend.h"

namespace mervo::platform::gtk {

class GtkBackend;
struct ColorSchemeFollower;
struct DesktopNotifications;
struct HeldFileDrop;
struct ShownMenu;

inline constexpr const char* kWindowNotFound = "window not found";

// Steps of the start-up that a backend built on this one may follow
// (GtkBackend::reached).
enum class StartupStep {
  single_instance_checked,
  website_data_manager_made,
  toolkit_ready,
  desktop_look_followed
};

// The per-window state shared by the backend and every handle to the window.
struct WindowState : std::enable_shared_from_this<WindowState> {
  std::string label;
  GtkBackend* backend = nullptr;
  // UI thread only; null once the window is destroyed.
  GtkWidget* window = nullptr;
  WebKitWebView* web_view = nullptr;
  std::atomic<bool> destroyed{false};
  // Whether the window has a title bar (overlay or system); GTK cannot tell
  // once the overlay style has removed the system's.
  bool decorated = true;

  std::function<void(const PageLoadEvent&)> on_page_load;
  std::function<std::string(const WebProcessEnd&)> on_web_process_ended;
  std::function<void(const std::string& url)> on_new_window_request;
  // The address the web view was opened on.
  std::string first_url;
  std::function<bool(const std::string&, const std::string&)> may_leave_own_page;
  std::function<std::optional<std::string>(const std::string&)> outside_origin;
  std::function<void(const std::string& url)> on_open_in_browser;
  // Addresses the shell itself asked the web view to load, until their
  // navigation is decided: only these reach the shell's own schemes.
  std::deque<std::string> shell_loads;
  // The bar naming the origin of a page outside the application; null
  // when the window has none (gtk_origin_bar.cpp).
  GtkWidget* origin_bar = nullptr;
  std::map<std::string, SchemeHandler> scheme_handlers;
  std::string script_world;
  std::map<std::string, WorldMessageHandler> world_message_handlers;

  // The address of the document now shown: set when a navigation commits
  // and on same-document changes; a provisional navigation does not move it.
  std::string committed_url;
  bool provisional = false;
  // WebKit reports a finished load after a failed one; a failed navigation
  // is not a finished page load.
  bool load_failed = false;
  // The navigation in flight met a certificate the engine does not trust.
  bool certificate_failed = false;
  // The navigation in flight was answered by a proxy's refusal of its
  // tunnel, or its proxy asked for a sign-in (load_failure.h).
  bool refused_tunnel = false;
  bool proxy_asked_sign_in = false;
  // The window's own changes go here (UI thread); null when nobody listens.
  std::function<bool(const WindowEvent&)> on_window_event;
  // Last reported geometry, scale and theme: events fire only on change.
  std::optional<PhysicalSize> reported_size;
  std::optional<PhysicalPosition> reported_position;
  std::optional<Theme> reported_theme;
  // The last primary-button press in the web view, for native moves: X
  // starts a move only with the time of the press that began it.
  guint32 last_press_time = GDK_CURRENT_TIME;
  // Where that press was, in root coordinates: the move keeps the window at
  // the same offset from the pointer as at the press, however late the
  // request arrives.
  double last_press_x = 0;
  double last_press_y = 0;
  // A file drag from another application in progress over the web view.
  struct FileDrag {
    GdkDragContext* context = nullptr;  // not owned; identifies the drag
    std::vector<std::string> paths;
    PhysicalPosition position;
    bool entered = false;   // drag-enter reported
    bool dropping = false;  // the drop's data is on its way
    // The pointer in the web view's own (logical) coordinates.
    int x = 0;
    int y = 0;
  } file_drag;
  // Drops handed to the page so far, and the bytes of the latest one that
  // wait for the page's script world to fetch them (gtk_file_drop.cpp).
  unsigned file_drops = 0;
  std::shared_ptr<HeldFileDrop> held_file_drop;

  // Whether the native window is mapped. GDK does not notice when the
  // window is unmapped from outside (window managers with hidden-state
  // support), so map and unmap events are followed here.
  bool on_screen = false;
  // A close request waits for the page's answer (beforeunload): the web
  // view's close signal then counts as the request, and only then. "Stay"
  // ends the request.
  bool close_asked_of_page = false;
  // Quit asks every page in the same way; the window's page has not been
  // asked, is being asked, or has agreed to go.
  enum class QuitAnswer { none, asked, agreed } quit_answer = QuitAnswer::none;
  // The origin of the document about to show a script dialog, as that
  // document's own copy of the dialog world reported it; taken by the next
  // dialog. Unset: nothing vouched for the dialog.
  std::optional<std::string> dialog_origin;
  // Smooth wheel movement with Control, not yet a whole zoom step.
  double zoom_scroll = 0;
  // The floating button that opens the application menu (overlay title bar
  // only); null otherwise.
  GtkWidget* menu_button = nullptr;
  // The web inspector may be opened (developer builds).
  bool developer_tools = false;
};

class GtkWindowHandle final : public Window {
 public:
  explicit GtkWindowHandle(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}

  const std::string& label() const override { return state_->label; }
  Result<bool> is_visible() override;
  Status show() override;
  Status set_focus() override;
  Status hide() override;
  Status start_dragging() override;
  Status evaluate_script(std::string script) override;
  Status load_url(std::string url) override;
  Result<std::string> url() override;
  Status evaluate_in_world(std::string script) override;

  Result<std::string> title() override;
  Result<WindowFlags> flags() override;
  Result<PhysicalPosition> inner_position() override;
  Result<PhysicalPosition> outer_position() override;
  Result<PhysicalSize> inner_size() override;
  Result<PhysicalSize> outer_size() override;
  Result<double> scale_factor() override;
  Result<Theme> theme() override;
  Result<std::optional<MonitorInfo>> current_monitor() override;
  Result<PhysicalRect> webview_bounds() override;
  Status set_maximized(bool maximized) override;
  Status toggle_developer_tools() override;

 private:
  // Answers read on the UI thread, for a window that still exists.
  template <typename T>
  Result<T> read(std::function<Result<T>(WindowState&)> read_fn);

  // Runs op on the UI thread: at once from the UI thread, queued otherwise.
  Status request(std::function<void(WindowState&)> op);

  std::shared_ptr<WindowState> state_;
};

class GtkBackend : public Backend {
 public:
  void set_application_id(std::string id) override { application_id_ = std::move(id); }
  void set_single_instance(std::function<void()> on_second_start) override {
    on_second_start_ = std::move(on_second_start);
  }
  Result<int> run(std::function<Status()> on_ready) override;
  Result<WindowHandle> create_window(WindowOptions options) override;
  std::optional<WindowHandle> find_window(std::string_view label) override;
  void post_to_ui(std::function<void()> task) override;
  void quit(int exit_code) override;
  void close_windows_and_quit(int exit_code) override;
  // UI thread (gtk_lifecycle.cpp). Quit as the user asks for it: every page
  // is asked before it goes, as by the close button; once each has agreed,
  // every window closes and the application ends with status 0. "Stay" in
  // any page cancels the quit.
  void quit_asking_pages();
  // UI thread. The page's answer to quit_asking_pages: go (leave) or stay.
  void page_answered_quit(WindowState& state, bool leave);
  std::vector<std::string> window_labels() override;
  Result<std::vector<MonitorInfo>> available_monitors() override;
  Result<std::optional<MonitorInfo>> primary_monitor() override;
  Result<std::optional<MonitorInfo>> monitor_from_point(double x, double y) override;
  Result<CursorPosition> cursor_position() override;
  std::optional<std::string> base_directory(BaseDirectory base, std::string_view app_identifier) override {
    return linux_dirs::base_directory(base, app_identifier, linux_dirs::system_environment());
  }

  // Menus (gtk_menus.cpp).
  Result<menu::MenuNodePtr> set_application_menu(menu::MenuNodePtr menu) override;
  menu::MenuNodePtr application_menu() override;
  void menus_changed() override;
  Status popup_menu(std::string_view window_label, menu::MenuNodePtr menu,
                    std::optional<LogicalPosition> at) override;
  // UI thread. Opens the application menu over the window: below anchor
  // (its menu button) or at the window's top left corner; trigger is the
  // click or key press that asked for it, if any. From the keyboard the
  // first item is selected.
  void open_application_menu(WindowState& state, GtkWidget* anchor, const GdkEvent* trigger,
                             bool from_keyboard);
  // UI thread. A key press in the window: carries out the application
  // menu's item with this key combination. True when the key was taken.
  bool take_menu_key(WindowState& state, const GdkEventKey& key);
  // UI thread. Activates a chosen item, with this backend as its host for
  // target, the window the menu served.
  void activate_menu_node(const menu::MenuNodePtr& node, const std::shared_ptr<WindowState>& target);

  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }
  bool loop_ended() const { return loop_ended_.load(); }
  // UI thread. Whether the shell itself is closing every window.
  bool closing_all() const { return closing_all_; }

  // Runs query on the UI thread and waits for its answer.
  template <typename T>
  Result<T> query(std::function<Result<T>()> query_fn) {
    if (on_ui_thread()) return query_fn();
    if (loop_ended()) return make_error("the event loop has ended");
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto answer = promise->get_future();
    post_to_ui([promise, query_fn = std::move(query_fn)] { promise->set_value(query_fn()); });
    return answer.get();
  }

  void forget_window(WindowState* state);
  std::shared_ptr<WindowState> state_for_web_view(WebKitWebView* web_view);
  // UI thread only. Answers the scheme for every web view of the context.
  void register_scheme(const std::string& scheme);
  WebKitWebContext* web_context() const { return web_context_; }
  // UI thread. The application as registered on the session bus, or null
  // without a bus or a single instance.
  GApplication* registered_application() const { return single_instance_; }
  // UI thread. The page notifications shown so far (gtk_notifications.cpp).
  DesktopNotifications& notifications();
  // UI thread. A window was mapped: what the first page does not need is
  // set up once the first window has been drawn.
  void window_mapped();

  // Extension points for a backend built on this one; each does nothing
  // here. All are called on the UI thread.

  // Once, when the web context and its data manager exist, before any web
  // view does.
  virtual void web_context_created(WebKitWebContext* /*context*/,
                                   WebKitWebsiteDataManager* /*data_manager*/) {}
  // A world message for one of a web view's handlers, before it is read. An
  // error text refuses it as an engine that cannot deliver it would: the
  // world's postMessage rejects with that text and no handler hears it.
  virtual std::optional<std::string> world_message_refusal() { return std::nullopt; }
  // A menu about to pop up (its submenus inside it), and each close of one.
  virtual void menu_about_to_show(GtkWidget* /*gtk_menu*/) {}
  virtual void menu_closed() {}
  // The About dialog, made and about to be presented.
  virtual void about_dialog_about_to_show(GtkAboutDialog* /*dialog*/) {}
  // A page's or frame's navigation to url was refused.
  virtual void navigation_refused(const std::string& /*url*/) {}
  // The origin bar (its buttons inside it) was shown naming origin, or
  // hidden (origin empty).
  virtual void origin_bar_changed(GtkWidget* /*bar*/, const std::string& /*origin*/, bool /*secure*/) {}
  // A web view's context menu, with the shell's changes, about to pop up.
  virtual void context_menu_about_to_show(WebKitContextMenu* /*menu*/) {}
  // The find bar was opened or closed, and the match count it shows
  // changed to text (empty while there is nothing to count).
  virtual void find_bar_shown(GtkWidget* /*bar*/, bool /*open*/) {}
  virtual void find_count_shown(const std::string& /*text*/) {}
  // A web view was made, before it loads anything.
  virtual void web_view_created(WebKitWebView* /*web_view*/) {}
  // The permission prompt (its buttons inside it) was shown asking text,
  // or hidden (text empty); the capture indicator now says text (empty
  // once hidden).
  virtual void permission_prompt_changed(GtkWidget* /*prompt*/, const std::string& /*text*/) {}
  virtual void capture_indicator_changed(const std::string& /*text*/) {}
  // How long a permission prompt waits for the user before it denies.
  virtual unsigned permission_prompt_timeout_seconds() { return 60; }
  // The start-up has reached step.
  virtual void reached(StartupStep /*step*/) {}

 private:
  // The web context on data_manager, whose reference it takes.
  void set_up_web_context(WebKitWebsiteDataManager* data_manager);
  // Registers the application on the session bus; true when another
  // instance is running and has been told to come forward.
  bool hand_over_to_running_instance();
  // UI thread, first thing in run() (gtk_lifecycle.cpp). SIGTERM, SIGINT
  // and SIGHUP then close every window; a second one ends the process.
  void install_end_signal_handlers();

  std::string application_id_;
  std::function<void()> on_second_start_;
  GApplication* single_instance_ = nullptr;
  std::thread::id ui_thread_;
  WebKitWebContext* web_context_ = nullptr;
  std::set<std::string> registered_schemes_;  // UI thread only
  std::shared_ptr<ColorSchemeFollower> color_scheme_;
  std::shared_ptr<DesktopNotifications> notifications_;  // UI thread only
  bool set_up_after_first_window_ = false;               // UI thread only

  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows_;

  // Menus: the application menu, under menu_mutex_; the menus on screen,
  // on the UI thread.
  friend class GtkMenuHost;
  std::mutex menu_mutex_;
  menu::MenuNodePtr application_menu_;
  std::atomic<bool> menu_refresh_pending_{false};
  std::vector<std::shared_ptr<ShownMenu>> shown_menus_;
  GtkWidget* about_dialog_ = nullptr;
  void refresh_shown_menus();
  void update_menu_buttons();
  // Every window's state, in no particular order.
  std::vector<std::shared_ptr<WindowState>> window_states();
  void show_menu(const menu::MenuNodePtr& menu, const std::shared_ptr<WindowState>& target, GdkWindow* over,
                 const GdkRectangle& rect, GdkGravity rect_anchor, const GdkEvent* trigger,
                 bool from_keyboard);
  void show_about_dialog(const menu::AboutRecord& about, GtkWidget* parent);

  std::atomic<bool> loop_running_{false};
  std::atomic<bool> loop_ended_{false};
  std::atomic<bool> quit_requested_{false};
  std::atomic<int> exit_code_{0};
  // Set by close_windows_and_quit: the last window's end quits with this code.
  bool closing_all_ = false;  // UI thread only
  int closing_exit_code_ = 0;
  // A quit waits for the pages' answers (quit_asking_pages).
  bool quit_asking_pages_ = false;  // UI thread only
  void quit_once_every_page_agreed();
};

// --- Website data (gtk_website_data.cpp) ---

// A new data manager keeping cookies, storage and caches in the user-only
// folders named application_folder under the user's data and cache
// directories. The caller owns the reference.
WebKitWebsiteDataManager* make_website_data_manager(const std::string& application_folder);

// --- Style (gtk_decorations.cpp) ---

// Adds a style sheet for every window of the default screen, the first
// time it is given (sheets are told apart by address). UI thread only.
void add_screen_css_once(const char* css);

// --- Web view and schemes (gtk_webview.cpp) ---

// Engine callback for every registered custom scheme; data is the GtkBackend.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);

// Builds the web view of a window: user scripts, message handlers, schemes
// and the page-load signals, all bound to state.
WebKitWebView* create_web_view(GtkBackend& backend, const std::shared_ptr<WindowState>& state,
                               const std::vector<std::string>& world_scripts,
                               const std::vector<std::string>& user_scripts);

// Adds source to every frame's documents before their own scripts run: in
// the named script world, or in the page's own when world is null.
void add_all_frames_script(WebKitUserContentManager* content, std::string_view source, const char* world);

// --- Downloads (gtk_downloads.cpp) ---

// UI thread, once per web context. Saves every download of the context's
// web views that may start (see connect_download_policy) into the user's
// download folder under a free name.
void connect_download_signals(WebKitWebContext* context);
// Spell checking on, in the user's languages (gtk_spelling.cpp).
void set_up_spell_checking(WebKitWebContext* context);

// UI thread, once per web view, before any other "decide-policy" or
// "context-menu" handler: notes which navigations a user's action started
// and which page is on screen, what a download is allowed by.
void connect_download_policy(WebKitWebView* web_view);

// --- Download prompt (gtk_download_prompt.cpp) ---

// The title of the question below, naming origin.
std::string download_prompt_title(const std::string& origin);

// UI thread. Asks, over parent, whether origin may start further downloads
// on its own; answer runs exactly once.
void ask_about_downloads(GtkWindow* parent, const std::string& origin,
                         std::function<void(bool allowed)> answer);

// --- Web view habits (gtk_webview_habits.cpp) ---

// UI thread, once the window has its web view. History keys and buttons,
// zoom from the keyboard and the wheel, the trimmed context menu.
void connect_web_view_habits(WindowState& state);

// --- Undo and redo keys (gtk_editing_keys.cpp) ---

// UI thread, once per web view. Control+Z, Control+Shift+Z and Control+Y
// that the page left alone undo and redo in the page.
void connect_editing_keys(WindowState& state);

// --- Kept window state (gtk_window_state.cpp) ---

// UI thread, once, before the window is realized. Places the window (and
// zooms its web view) as the state file at path says when that still fits
// the monitors, and saves the window's rectangle, maximised state and zoom
// there whenever they change.
void keep_window_state(WindowState& state, const std::string& path);

// --- The shell's own pages (gtk_local_pages.cpp) ---

// UI thread, once per web view. Navigations to the shell's own schemes go
// through only when the shell started them (load_from_shell), and leaving
// an own page asks may_leave_own_page. A navigation away from an own page
// that is still loading waits until that page has finished, so it is
// painted.
void connect_local_pages(WindowState& state);

// UI thread. Loads url in the web view as the shell's own navigation.
void load_from_shell(WindowState& state, const std::string& url);

// --- The origin bar (gtk_origin_bar.cpp) ---

// UI thread, once the window has its content and before it is realized.
// With an outside_origin rule, puts the window's content in a column that
// install_origin_bar tops with the bar.
void make_room_for_origin_bar(WindowState& state);

// UI thread, after make_room_for_origin_bar. With an outside_origin rule,
// adds the bar above the window's content that shows while the top page is
// outside the application.
void install_origin_bar(const std::shared_ptr<WindowState>& state);

// --- Find in page (gtk_find_bar.cpp) ---

// UI thread, once the web view is in the overlay the window made for its
// bars, before the window's menu keys are connected (keys typed in the bar
// go to the bar first). Adds a find bar over the web view that Control+F
// opens when the page leaves the key alone.
void install_find_bar(const std::shared_ptr<WindowState>& state);

// --- Permission prompts (gtk_permission_prompts.cpp) ---

// UI thread, once the web view is in the overlay the window made for its
// bars, before the first load (its scripts are in every document). Answers the
// web view's requests for the camera, the microphone, the screen, the
// location and the clipboard (asking the user for the hosted app's own top
// page, refusing everyone else) and shows while capture is on.
void install_permission_prompts(const std::shared_ptr<WindowState>& state);

// --- Page dialogs (gtk_script_dialogs.cpp) ---

// UI thread. The page's alert, confirm and prompt and the question before
// leaving a page, as the application's own dialogs.
void connect_script_dialogs(WindowState& state);

// Signal data that keeps the window state alive as long as the signal's
// object: pass as the data of g_signal_connect_data with release_state.
std::shared_ptr<WindowState>* retain_state(const std::shared_ptr<WindowState>& state);
void release_state(gpointer data, GClosure*);

// --- Desktop notifications (gtk_notifications.cpp) ---

// UI thread, once per web context, before any web view: every web process
// starts with the notification permission of the origins granted by
// connect_notifications.
void connect_notification_permissions(GtkBackend& backend, WebKitWebContext* context);
// UI thread, once per web view. Pages of origins may notify from their
// first load; any other origin's request is refused. Notifications show
// through the registered application's desktop notifications.
void connect_notifications(const std::shared_ptr<WindowState>& state,
                           const std::vector<std::string>& origins);

// --- Window signals (gtk_events.cpp) ---

void connect_window_signals(const std::shared_ptr<WindowState>& state);
// Hands one of the window's own changes to on_window_event; answers its
// result (false when nobody listens).
bool report_window_event(WindowState& state, const WindowEvent& event);

// --- The desktop's light or dark preference (gtk_color_scheme.cpp) ---

// The settings portal's color-scheme followed for as long as the follower
// lives: a preference for dark or light is set on the toolkit's settings
// (color_scheme.h), which the windows' look, the engine's
// prefers-color-scheme and current_theme all read. Every conversation with
// the portal is asynchronous; until it answers, and without a session bus or
// a portal, the desktop's toolkit settings stay in force. UI thread, once
// GTK is initialised and before any window exists.
std::shared_ptr<ColorSchemeFollower> follow_desktop_color_scheme();

// The toolkit settings that decide the look.
ToolkitLook toolkit_look(GtkSettings* settings);
// The light or dark appearance that the toolkit's settings give the widget.
Theme current_theme(GtkWidget* widget);

// --- X11 specifics (gtk_x11.cpp) ---

// The time to stamp a focus request with: X window managers that prevent
// focus stealing refuse one stamped "now" once another client holds the
// focus, and take the server's own time.
guint32 focus_request_time(GtkWidget* window);

// --- Files dragged in from other applications (gtk_file_drop.cpp) ---

// Takes file drags over the web view away from the engine: they are
// reported as window events, handed to the page's drag handlers through the
// script world, and never navigate the web view.
void connect_file_drop_signals(WindowState& state);
// Answers the script world's fetch of a dropped file's bytes (a request for
// platform::kFileDropPath on one of the web view's schemes); false for any
// other request.
bool answer_file_drop_request(WindowState& state, WebKitURISchemeRequest* request);

// --- Decorations (gtk_decorations.cpp) ---

// Puts content (the web view's overlay) into window under the overlay title
// bar: no system title bar, floating window controls and invisible resize
// strips. Answers the box of the window controls.
GtkWidget* install_overlay_title_bar(GtkWindow* window, GtkWidget* content,
                                     LogicalPosition controls_position);

// --- Menus (gtk_menus.cpp) ---

// UI thread, once the window has its web view. The application menu's key
// combinations, F10, and (with the overlay title bar) the menu button in
// controls.
void connect_window_menus(const std::shared_ptr<WindowState>& state, GtkWidget* controls);

// The key as menu::KeyPress describes it, with the unshifted symbol of the
// same physical key in the first layout.
menu::KeyPress key_press_of(const GdkEventKey& key);

// The engine's name of the editing command (gtk_menu_host.cpp).
const char* webkit_editing_command(menu::EditingCommand command);

// A new pixbuf of the image, or null when its size does not match its pixels.
GdkPixbuf* pixbuf_from_rgba(const RgbaImage& image);

// --- Monitors and pixel units (gtk_monitors.cpp) ---

int window_scale(GtkWidget* widget);
std::int32_t to_physical(int logical, int scale);
std::uint32_t to_physical_length(int logical, int scale);
PhysicalRect physical_rect(const GdkRectangle& r, int scale);
MonitorInfo describe_monitor(GdkMonitor* monitor);

}  // namespace mervo::platform::gtk
