#pragma once
// The one interface between the platform-neutral shell and the native window
// shell (toolkit windows, the embedded web engine, the event loop). Every
// native call lives behind it; a backend is chosen by the build (GTK 3 with
// WebKitGTK 4.1 on Linux, Cocoa with WKWebView on macOS) and nothing outside
// a backend folder includes toolkit or engine headers.
//
// Threads: the thread that calls Backend::run() becomes the UI thread. Every
// callback that a backend makes (ready, page load, scheme request, script
// message) runs on the UI thread. Window operations may be called from any
// thread: the backend carries them out on the UI thread, and queries wait
// for the UI thread's answer.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "common/rgba_image.h"
#include "menu/menu_model.h"
#include "platform/directories.h"

namespace mervo::platform {

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

using mervo::RgbaImage;

// Physical pixels, in the desktop's coordinate space.
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
};

struct CursorPosition {
  double x = 0;
  double y = 0;
};

struct MonitorInfo {
  std::optional<std::string> name;  // absent when the system gives none
  PhysicalRect frame;
  PhysicalRect work_area;  // without panels, docks and menu bars
  double scale_factor = 1;
};

enum class Theme { light, dark };

// One reading of a window's state.
struct WindowFlags {
  bool visible = false;  // on screen: not hidden, not minimised
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool resizable = false;
  bool decorated = false;  // has a title bar, overlay or not
  bool always_on_top = false;
  bool closable = false;
  bool minimizable = false;
  bool maximizable = false;
  bool enabled = false;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request to a custom URL scheme registered on a web view.
struct SchemeRequest {
  // Bodies longer than this are not read: body stays empty and
  // body_too_large is set.
  static constexpr std::size_t kMaxBody = 64u << 20;
  // A request that names its body's length in this header has its body
  // read into one allocation of that size (at most kMaxBody); a body of
  // another length is read all the same.
  static constexpr std::string_view kBodyLengthHeader = "Mervo-Body-Length";

  std::string method;  // "GET", "POST", ...
  std::string url;     // the full request address
  HeaderList headers;
  std::vector<std::uint8_t> body;
  bool body_too_large = false;
  std::string webview_label;  // the web view that made the request
  // The address of the document that the web view's top frame shows (the
  // last committed navigation); a request whose Origin differs from its
  // origin came from another frame.
  std::string top_frame_url;
};

struct SchemeResponse {
  int status = 200;
  HeaderList headers;
  std::vector<std::uint8_t> body;
};

// Finishes a scheme request. Call it exactly once, from any thread.
using SchemeResponder = std::function<void(SchemeResponse)>;
// Called on the UI thread for each request; may answer later.
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// A text posted by a script of the web view's isolated world (see
// WebviewOptions::script_world) to a world message handler. Page script
// cannot post these; only the world's own scripts can.
// (Binary data does not cross this way on every engine: WebKitGTK turns
// ArrayBuffers into plain objects. Bytes travel over a custom scheme.)
struct WorldMessage {
  // At most this many bytes are read.
  static constexpr std::size_t kMaxBytes = 64u << 20;

  std::string text;
  // Set (text left empty) when the message was not a text or exceeded
  // kMaxBytes.
  bool malformed = false;
  std::string webview_label;
};

// The direct answer to a world message: a text.
using WorldReply = std::string;
// Settles the promise that the world's postMessage returned. Call at most
// once, from any thread. When every copy is dropped unanswered the promise
// rejects with kWorldReplyDropped.
using WorldReplier = std::function<void(WorldReply)>;
inline constexpr std::string_view kWorldReplyDropped = "mervo: the message was dropped unanswered";
// Called on the UI thread for each world message; may answer later.
using WorldMessageHandler = std::function<void(WorldMessage, WorldReplier)>;

// A main-frame navigation started, replaced the document (committed: the
// document shown before it is gone, whether the new one is another page or
// the same page reloaded), finished, or could not reach its server. A
// navigation that is cancelled or stopped by policy reports nothing more
// than its start; a server's own error page (a 503, say) is a finished
// load. Navigations within one document (fragments, history state) report
// nothing.
enum class PageLoadKind { started, committed, finished, failed };

// Why a navigation could not reach its server.
enum class NetworkFailure {
  offline,         // the system has no network
  name_not_found,  // the host name did not resolve
  certificate,     // the server's certificate was not trusted; never bypassed
  unreachable,     // anything else: refused, reset, timed out
  // Behind the system's proxy:
  proxy_refused,      // the proxy answered the tunnel request with an error
  proxy_unreachable,  // the proxy itself could not be reached
  proxy_sign_in,      // the proxy asked for a sign-in the shell cannot give
};

struct PageLoadEvent {
  std::string url;  // for a failed load, the address that failed
  PageLoadKind kind = PageLoadKind::started;
  std::optional<NetworkFailure> failure;  // set for failed loads
};

// Why the engine's web process showing a web view's pages ended.
enum class WebProcessEndReason { crashed, exceeded_memory_limit, terminated_by_api };

// The web process of a web view ended without the shell closing the web view.
struct WebProcessEnd {
  WebProcessEndReason reason = WebProcessEndReason::crashed;
  // The address of the page shown; the web view's first address when no
  // page had committed.
  std::string shown_url;
};

enum class TitleBarStyle {
  visible,
  // The title bar is transparent and the page fills the whole window; the
  // window-control buttons float over the page.
  overlay,
};

struct WebviewOptions {
  std::string label;
  std::string url;  // loaded when the window is built
  // Scripts run in the main frame of every page, at document start, in
  // this order, before the page's own scripts.
  std::vector<std::string> user_scripts;
  // Custom schemes answered for this web view, by scheme name ("ipc").
  std::map<std::string, SchemeHandler> scheme_handlers;
  // The isolated script world of the top frame: world_scripts run there at
  // document start, ahead of user_scripts, in this order; page script
  // cannot see the world's globals or hook what it calls. Each of
  // world_message_handlers is reachable only from this world, and only
  // from the top frame's copy of it, and answers each message directly.
  // Empty script_world: no world.
  std::string script_world;
  std::vector<std::string> world_scripts;
  std::map<std::string, WorldMessageHandler> world_message_handlers;
  // Every main-frame navigation, started and finished.
  std::function<void(const PageLoadEvent&)> on_page_load;
  // Called on the UI thread when the web process ends while the web view
  // lives (never for the shell's own closing of the window); answers the
  // address the web view loads next, in a new web process with the same
  // scripts, schemes and handlers. Unset: the web view stays empty.
  std::function<std::string(const WebProcessEnd&)> on_web_process_ended;
  // The engine's web inspector can be opened (Window::toggle_developer_tools).
  bool developer_tools = false;
  // Called on the UI thread when the page asks for a new window (window.open,
  // a link or menu item for a new window) with the address it asked for. No
  // window is made either way: the page gets none and keeps running.
  std::function<void(const std::string& url)> on_new_window_request;

  // Navigation. Only the shell's own loads (the first address, load_url,
  // the page after a web process ended) reach the web view's custom
  // schemes; a page's or frame's navigation there is refused.
  // Asked before the main frame leaves one of the shell's own pages for
  // another address, with the page shown and the target; false keeps the
  // page. Unset: every target is allowed.
  std::function<bool(const std::string& own_page, const std::string& target)> may_leave_own_page;
  // Asked at each committed main-frame navigation: the origin to name when
  // the page is outside the application, nothing for its own pages. While
  // there is one, the window shows it above the page with the connection's
  // security and two buttons: back to the first address and open the page
  // in the browser (on_open_in_browser). Unset: no such bar.
  std::function<std::optional<std::string>(const std::string& url)> outside_origin;
  std::function<void(const std::string& url)> on_open_in_browser;

  // Notifications. Pages of these origins ("https://app.mervo.io") may
  // show desktop notifications from their first load on, without asking;
  // any other origin's request is refused without a question. A shown
  // notification is the desktop's own, under the application id; a click
  // on it brings the window forward and fires the page's click event. A
  // desktop without a notification service costs one line on standard
  // error, and the page carries on.
  std::vector<std::string> notification_origins;
};

// One of a window's own changes, as the window shell reports it.
struct WindowEvent {
  enum class Kind {
    resized,          // size: the new inner size
    moved,            // position: the new outer position
    close_requested,  // the user asked to close the window
    destroyed,
    focused,
    blurred,
    scale_changed,      // scale_factor and size (inner)
    theme_changed,      // theme
    file_drag_entered,  // paths and position
    file_drag_moved,    // position
    file_dropped,       // paths and position
    file_drag_left,
  };
  Kind kind = Kind::resized;
  PhysicalSize size;
  // Physical pixels: desktop coordinates for moved, and the pointer inside
  // the window's content area for the file-drag events.
  PhysicalPosition position;
  double scale_factor = 1;
  Theme theme = Theme::light;
  std::vector<std::string> paths;  // local file paths of the dragged items
};

struct WindowOptions {
  std::string label;
  std::string title;
  LogicalSize inner_size;
  std::optional<LogicalSize> min_inner_size;
  bool resizable = true;
  bool visible = true;
  bool centered = true;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  bool hidden_title = false;
  // Where the window-control buttons sit when the title bar is an overlay.
  std::optional<LogicalPosition> control_buttons_position;
  std::optional<RgbaImage> icon;
  // The file that keeps the window's size, position, maximised state and
  // page zoom between runs; empty: nothing is kept. A saved rectangle that
  // still meets a monitor's work area replaces inner_size and centred when
  // the window is built; the minimum size still holds. A missing file is
  // silent, a malformed one is ignored with a line on standard error and
  // replaced. Changes are written a moment after they stop, and at the
  // window's end.
  std::string state_file;
  WebviewOptions webview;
  // Called on the UI thread for each of the window's own changes. For
  // close_requested the answer says whether the window stays open (true)
  // or closes after the call (false); other answers are ignored. Files
  // dragged onto the window are reported here; the engine never sees such
  // drags, so a drop does not navigate the web view, and the page hears
  // them only through the shell's script world (platform/file_drop.h).
  std::function<bool(const WindowEvent&)> on_window_event;
};

// A window with its single web view. Handles are shared; an operation on a
// window that has since been destroyed fails with "window not found".
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  // Queries: answered by the UI thread; the calling thread waits.
  virtual Result<bool> is_visible() = 0;

  // Requests: carried out on the UI thread. Called from the UI thread they
  // complete before returning; from another thread they are queued.
  virtual Status show() = 0;
  virtual Status set_focus() = 0;
  // The window leaves the screen; its web view keeps running.
  virtual Status hide() = 0;
  // Begins a native move that follows the pointer until the primary button
  // is released.
  virtual Status start_dragging() = 0;
  // Evaluates script in the web view's main frame. Evaluations are queued
  // to the UI thread in the order they are requested.
  virtual Status evaluate_script(std::string script) = 0;
  // Starts loading url in the main frame, as a new history entry.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): overrides take ownership
  virtual Status load_url(std::string /*url*/) { return unsupported_error(); }
  // Query: the address of the document the main frame shows now (a
  // navigation still in flight does not count); empty before the first.
  virtual Result<std::string> url() { return unsupported_error(); }
  // Like evaluate_script, in the top frame's isolated world (the
  // script_world of the web view's options): page script cannot observe
  // the evaluation. Shares evaluate_script's queue, so the two keep their
  // relative order. Fails with kUnsupported where there is no world.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): overrides take ownership
  virtual Status evaluate_in_world(std::string /*script*/) { return unsupported_error(); }

  // Queries, like is_visible(). A backend that cannot answer one fails with
  // kUnsupported.
  virtual Result<std::string> title() { return unsupported_error(); }
  virtual Result<WindowFlags> flags() { return unsupported_error(); }
  // The content area (inner) and the frame with the system's decorations (outer).
  virtual Result<PhysicalPosition> inner_position() { return unsupported_error(); }
  virtual Result<PhysicalPosition> outer_position() { return unsupported_error(); }
  virtual Result<PhysicalSize> inner_size() { return unsupported_error(); }
  virtual Result<PhysicalSize> outer_size() { return unsupported_error(); }
  // Physical pixels per logical pixel.
  virtual Result<double> scale_factor() { return unsupported_error(); }
  virtual Result<Theme> theme() { return unsupported_error(); }
  // The monitor holding most of the window, if any.
  virtual Result<std::optional<MonitorInfo>> current_monitor() { return unsupported_error(); }
  // The web view's position inside the window and its size.
  virtual Result<PhysicalRect> webview_bounds() { return unsupported_error(); }

  // Requests, like show().
  virtual Status set_maximized(bool /*maximized*/) { return unsupported_error(); }
  // Opens the web view's web inspector, or closes it when open. Fails with
  // kUnsupported unless the web view was built with developer_tools.
  virtual Status toggle_developer_tools() { return unsupported_error(); }

  static constexpr std::string_view kUnsupported = "not supported by this window shell";
  static Error unsupported_error() { return Error{std::string(kUnsupported)}; }
};

using WindowHandle = std::shared_ptr<Window>;

class Backend {
 public:
  virtual ~Backend() = default;

  // Before run(). Names the application to the system: window grouping and
  // the per-application directories where the web engine keeps its data.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): overrides take ownership
  virtual void set_application_id(std::string /*reverse_dns_id*/) {}

  // Initialises the toolkit on the calling thread, calls on_ready once the
  // event loop is ready, then runs the loop until quit(). Returns the exit
  // code the loop ended with; an error when the toolkit cannot start. If
  // on_ready fails, the loop is not entered and the error is returned.
  virtual Result<int> run(std::function<Status()> on_ready) = 0;

  // UI thread only. Builds the window and its web view and starts loading.
  virtual Result<WindowHandle> create_window(WindowOptions settings) = 0;

  // Any thread. The window with this label, if it exists.
  virtual std::optional<WindowHandle> find_window(std::string_view label) = 0;

  // Any thread. Labels of all windows, in no particular order.
  virtual std::vector<std::string> window_labels() { return {}; }

  // Any thread; answered by the UI thread. Monitors and the pointer.
  virtual Result<std::vector<MonitorInfo>> available_monitors() { return Window::unsupported_error(); }
  virtual Result<std::optional<MonitorInfo>> primary_monitor() { return Window::unsupported_error(); }
  // The monitor containing the desktop point (physical pixels), if any.
  virtual Result<std::optional<MonitorInfo>> monitor_from_point(double /*x*/, double /*y*/) {
    return Window::unsupported_error();
  }
  virtual Result<CursorPosition> cursor_position() { return Window::unsupported_error(); }

  // Any thread. The standard directory for base on this system, with the
  // application's own folders named by app_identifier; nullopt when the
  // system has none (or no home directory can be found).
  virtual std::optional<std::string> base_directory(BaseDirectory /*base*/,
                                                    std::string_view /*app_identifier*/) {
    return std::nullopt;
  }

  // Before run(). Makes the application single-instance per user session,
  // under the identifier given to set_application_id(): a later start hands
  // over to the running one, whose on_second_start is called on its UI
  // thread, and its own run() then returns 0 without calling on_ready.
  // Where the system offers no way to find the running instance, every
  // start runs on its own.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): overrides take ownership
  virtual void set_single_instance(std::function<void()> /*on_second_start*/) {}

  // Any thread. Runs task on the UI thread, in order of posting.
  virtual void post_to_ui(std::function<void()> task) = 0;

  // Any thread. Ends the event loop; run() returns exit_code.
  virtual void quit(int exit_code) = 0;

  // Menus (menu/menu_model.h). The backend renders menu trees and reads
  // them again after menus_changed(). On the UI thread it activates the
  // item chosen (menu::MenuNode::activate), as host of the window whose
  // menu it was; the item does the rest.

  // Any thread; carried out on the UI thread. Makes menu the application
  // menu (null: none), replacing the previous one, and answers that one
  // (null if there was none). Its items' key combinations work while any
  // window of the application has focus.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): overrides take ownership
  virtual Result<menu::MenuNodePtr> set_application_menu(menu::MenuNodePtr /*menu*/) {
    return Window::unsupported_error();
  }
  // Any thread. The menu set by set_application_menu, or null.
  virtual menu::MenuNodePtr application_menu() { return nullptr; }

  // Any thread. Some menu node changed; menus on screen are rendered again.
  virtual void menus_changed() {}

  // Any thread; carried out on the UI thread. Shows menu as a context menu
  // over the window with this label, at a point of its content area
  // (logical pixels) or, without one, at the pointer. Returns once the
  // menu is shown; the chosen item is activated.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): overrides take ownership
  virtual Status popup_menu(std::string_view /*window_label*/, menu::MenuNodePtr /*menu*/,
                            std::optional<LogicalPosition> /*at*/) {
    return Window::unsupported_error();
  }

  // Any thread. Ends the application the way closing its last window does:
  // every window is closed (its web view closes its page, so the engine
  // keeps what the page stored), then the event loop ends and run() returns
  // exit_code. The path of the termination signals and of the Quit menu item.
  virtual void close_windows_and_quit(int exit_code) { quit(exit_code); }
};

// Defined by the backend that the build selects.
std::unique_ptr<Backend> make_backend();

}  // namespace mervo::platform
