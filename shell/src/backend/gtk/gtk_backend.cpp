// The window shell on GTK 3 and WebKitGTK 4.1.
//
// Every toolkit and engine object is touched on the UI thread only (the
// thread that calls run()). Other threads reach it through post_to_ui(),
// which queues idle callbacks on the default main context; GLib dispatches
// idle sources of one priority in the order they were added, so requests
// keep their order.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "backend/gtk/linux_directories.h"
#include "backend/gtk/test_seam.h"
#include "platform/backend.h"

namespace mervo::platform {
namespace {

class GtkBackend;

constexpr const char* kWindowNotFound = "window not found";

// The per-window state shared by the backend and every handle to the window.
struct WindowState {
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
  std::map<std::string, SchemeHandler> scheme_handlers;
  std::map<std::string, std::function<void(ScriptMessage)>> message_handlers;

  // The address of the document now shown: set when a navigation commits
  // and on same-document changes; a provisional navigation does not move it.
  std::string committed_url;
  bool provisional = false;
  // WebKit reports a finished load after a failed one; a failed navigation
  // is not a finished page load.
  bool load_failed = false;
  // Whether the native window is mapped. GDK does not notice when the
  // window is unmapped from outside (window managers with hidden-state
  // support), so map and unmap events are followed here.
  bool on_screen = false;
};

// Answers one scheme request exactly once. When every copy of the responder
// is dropped without an answer, the request fails instead of hanging.
struct PendingSchemeRequest {
  GtkBackend* backend;
  WebKitURISchemeRequest* request;  // one reference, released on answer
  std::atomic<bool> answered{false};

  PendingSchemeRequest(GtkBackend* b, WebKitURISchemeRequest* r) : backend(b), request(r) {
    g_object_ref(request);
  }
  ~PendingSchemeRequest();
  void answer(SchemeResponse response);
};

void finish_with_response(WebKitURISchemeRequest* request, const SchemeResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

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

 private:
  // Answers read on the UI thread, for a window that still exists.
  template <typename T>
  Result<T> read(std::function<Result<T>(WindowState&)> read_fn);

  // Runs op on the UI thread: at once from the UI thread, queued otherwise.
  Status request(std::function<void(WindowState&)> op);

  std::shared_ptr<WindowState> state_;
};

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(std::optional<gtk_testing::NetworkSettings> network)
      : network_(std::move(network)) {}

  void set_application_id(std::string id) override { application_id_ = std::move(id); }
  Result<int> run(std::function<Status()> on_ready) override;
  Result<WindowHandle> create_window(WindowOptions options) override;
  std::optional<WindowHandle> find_window(std::string_view label) override;
  void post_to_ui(std::function<void()> task) override;
  void quit(int exit_code) override;
  std::vector<std::string> window_labels() override;
  Result<std::vector<MonitorInfo>> available_monitors() override;
  Result<std::optional<MonitorInfo>> primary_monitor() override;
  Result<std::optional<MonitorInfo>> monitor_from_point(double x, double y) override;
  Result<CursorPosition> cursor_position() override;
  std::optional<std::string> base_directory(BaseDirectory base, std::string_view app_identifier) override {
    return linux_dirs::base_directory(base, app_identifier, linux_dirs::system_environment());
  }

  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }
  bool loop_ended() const { return loop_ended_.load(); }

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

 private:
  void set_up_web_context();
  void register_scheme(const std::string& scheme);

  std::optional<gtk_testing::NetworkSettings> network_;
  std::string application_id_;
  std::thread::id ui_thread_;
  WebKitWebContext* web_context_ = nullptr;
  std::set<std::string> registered_schemes_;  // UI thread only

  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows_;

  std::atomic<bool> loop_running_{false};
  std::atomic<bool> loop_ended_{false};
  std::atomic<bool> quit_requested_{false};
  std::atomic<int> exit_code_{0};
};

// --- Pending scheme requests -------------------------------------------------

PendingSchemeRequest::~PendingSchemeRequest() {
  if (answered.exchange(true)) return;
  WebKitURISchemeRequest* request_to_fail = request;
  backend->post_to_ui([request_to_fail] {
    finish_with_error(request_to_fail, "the scheme handler dropped the request unanswered");
    g_object_unref(request_to_fail);
  });
}

void PendingSchemeRequest::answer(SchemeResponse response) {
  if (answered.exchange(true)) return;
  WebKitURISchemeRequest* request_to_answer = request;
  auto send = [request_to_answer, response = std::move(response)] {
    finish_with_response(request_to_answer, response);
    g_object_unref(request_to_answer);
  };
  if (backend->on_ui_thread()) {
    send();
  } else {
    backend->post_to_ui(std::move(send));
  }
}

// --- GLib trampolines ----------------------------------------------------------

struct PostedTask {
  std::function<void()> task;
};

gboolean run_posted_task(gpointer data) {
  static_cast<PostedTask*>(data)->task();
  return G_SOURCE_REMOVE;
}

void delete_posted_task(gpointer data) { delete static_cast<PostedTask*>(data); }

std::vector<std::uint8_t> read_all(GInputStream* stream) {
  std::vector<std::uint8_t> bytes;
  if (!stream) return bytes;
  std::uint8_t chunk[16384];
  while (true) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  std::shared_ptr<WindowState> state =
      backend->state_for_web_view(webkit_uri_scheme_request_get_web_view(request));
  const char* scheme = webkit_uri_scheme_request_get_scheme(request);
  if (!state || !state->scheme_handlers.contains(scheme)) {
    finish_with_error(request, "no handler for this scheme in this web view");
    return;
  }

  SchemeRequest incoming;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  incoming.method = method ? method : "GET";
  incoming.url = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer list) {
          static_cast<HeaderList*>(list)->emplace_back(name, value);
        },
        &incoming.headers);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    incoming.body = read_all(body);
    g_object_unref(body);
  }
  incoming.webview_label = state->label;

  auto pending = std::make_shared<PendingSchemeRequest>(backend, request);
  SchemeResponder responder = [pending](SchemeResponse response) { pending->answer(std::move(response)); };
  // Copy the handler: it may build another window and reshape the map.
  SchemeHandler handler = state->scheme_handlers.at(scheme);
  handler(std::move(incoming), std::move(responder));
}

struct MessageHandlerBinding {
  std::weak_ptr<WindowState> state;
  std::string name;
};

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* binding = static_cast<MessageHandlerBinding*>(data);
  std::shared_ptr<WindowState> state = binding->state.lock();
  if (!state || state->destroyed) return;
  auto handler = state->message_handlers.find(binding->name);
  if (handler == state->message_handlers.end()) return;
  ScriptMessage message;
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  message.body = text ? text : "";
  g_free(text);
  message.page_url = state->committed_url;
  message.webview_label = state->label;
  auto callback = handler->second;
  callback(std::move(message));
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent load_event, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  const char* uri = webkit_web_view_get_uri(web_view);
  std::string url = uri ? uri : "";
  switch (load_event) {
    case WEBKIT_LOAD_STARTED:
      state->provisional = true;
      state->load_failed = false;
      if (state->on_page_load) state->on_page_load(PageLoadEvent{url, PageLoadKind::started});
      break;
    case WEBKIT_LOAD_COMMITTED:
      state->provisional = false;
      state->committed_url = url;
      break;
    case WEBKIT_LOAD_FINISHED:
      state->provisional = false;
      if (state->load_failed) {
        state->load_failed = false;
        break;
      }
      if (state->on_page_load) state->on_page_load(PageLoadEvent{url, PageLoadKind::finished});
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  static_cast<WindowState*>(data)->load_failed = true;
  // No engine error page: like a failed navigation elsewhere, the view keeps
  // what it showed (blank before the first page).
  return TRUE;
}

void on_uri_changed(WebKitWebView* web_view, GParamSpec*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (state->provisional) return;
  const char* uri = webkit_web_view_get_uri(web_view);
  if (uri) state->committed_url = uri;
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  state->destroyed = true;
  state->window = nullptr;
  state->web_view = nullptr;
  state->backend->forget_window(state);
}

gboolean on_window_mapped(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowState*>(data)->on_screen = true;
  return FALSE;
}

gboolean on_window_unmapped(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowState*>(data)->on_screen = false;
  return FALSE;
}

// --- Window decoration ----------------------------------------------------------

constexpr const char* kControlsCss = R"css(
window.mervo-window { background-color: #ffffff; }
.mervo-window-controls button {
  min-width: 12px; min-height: 12px; padding: 0; margin: 0;
  border: 0.5px solid rgba(0, 0, 0, 0.15); border-radius: 50%;
  box-shadow: none; background-image: none;
}
.mervo-window-controls button.close { background-color: #ff5f57; }
.mervo-window-controls button.minimize { background-color: #febc2e; }
.mervo-window-controls button.maximize { background-color: #28c840; }
.mervo-window-controls button:hover { opacity: 0.75; }
)css";

void install_controls_css() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kControlsCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

GtkWidget* control_button(GtkWindow* window, const char* style_class, const char* tooltip,
                          void (*action)(GtkWindow*)) {
  GtkWidget* button = gtk_button_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(button), style_class);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_widget_set_can_focus(button, FALSE);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  g_signal_connect_swapped(button, "clicked", G_CALLBACK(action), window);
  return button;
}

void toggle_maximized(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

// The overlay title bar: no system title bar, the page fills the window, and
// the close, minimise and maximise buttons float over it.
GtkWidget* build_overlay_controls(GtkWindow* window, LogicalPosition position) {
  install_controls_css();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_style_context_add_class(gtk_widget_get_style_context(box), "mervo-window-controls");
  gtk_box_pack_start(GTK_BOX(box), control_button(window, "close", "Close", gtk_window_close), FALSE,
                     FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), control_button(window, "minimize", "Minimise", gtk_window_iconify),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), control_button(window, "maximize", "Maximise", toggle_maximized),
                     FALSE, FALSE, 0);
  gtk_widget_set_halign(box, GTK_ALIGN_START);
  gtk_widget_set_valign(box, GTK_ALIGN_START);
  gtk_widget_set_margin_start(box, static_cast<int>(position.x));
  gtk_widget_set_margin_top(box, static_cast<int>(position.y));
  return box;
}

// Without a system title bar the window manager draws no borders either, so
// thin invisible strips along the edges start a native resize.
struct ResizeEdge {
  GdkWindowEdge edge;
  GtkAlign halign;
  GtkAlign valign;
  int width;   // -1: the whole side
  int height;
  const char* cursor;
};

constexpr int kResizeBorder = 5;
constexpr int kResizeCorner = 12;

constexpr ResizeEdge kResizeEdges[] = {
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kResizeBorder, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kResizeBorder, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, kResizeBorder, -1, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, kResizeBorder, -1, "e-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, kResizeCorner, kResizeCorner, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, kResizeCorner, kResizeCorner, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, kResizeCorner, kResizeCorner, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, kResizeCorner, kResizeCorner, "se-resize"},
};

bool window_can_resize_now(GtkWindow* window) {
  return gtk_window_get_resizable(window) && !gtk_window_is_maximized(window);
}

gboolean on_resize_edge_entered(GtkWidget* strip, GdkEventCrossing* event, gpointer data) {
  auto* edge = static_cast<const ResizeEdge*>(data);
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(strip));
  GdkCursor* cursor = window_can_resize_now(window)
                          ? gdk_cursor_new_from_name(gdk_window_get_display(event->window), edge->cursor)
                          : nullptr;
  gdk_window_set_cursor(event->window, cursor);
  if (cursor) g_object_unref(cursor);
  return FALSE;
}

gboolean on_resize_edge_pressed(GtkWidget* strip, GdkEventButton* event, gpointer data) {
  auto* edge = static_cast<const ResizeEdge*>(data);
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(strip));
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS || !window_can_resize_now(window)) {
    return FALSE;
  }
  gtk_window_begin_resize_drag(window, edge->edge, static_cast<int>(event->button),
                               static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time);
  return TRUE;
}

void add_resize_edges(GtkOverlay* overlay) {
  for (const ResizeEdge& edge : kResizeEdges) {
    GtkWidget* strip = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(strip), FALSE);
    gtk_widget_set_halign(strip, edge.halign);
    gtk_widget_set_valign(strip, edge.valign);
    gtk_widget_set_size_request(strip, edge.width, edge.height);
    gtk_widget_add_events(strip, GDK_ENTER_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(strip, "enter-notify-event", G_CALLBACK(on_resize_edge_entered),
                     const_cast<ResizeEdge*>(&edge));
    g_signal_connect(strip, "button-press-event", G_CALLBACK(on_resize_edge_pressed),
                     const_cast<ResizeEdge*>(&edge));
    gtk_overlay_add_overlay(overlay, strip);
  }
}

GdkPixbuf* pixbuf_from_rgba(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                static_cast<int>(image.width),
                                                static_cast<int>(image.height),
                                                static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

// --- Window handle ----------------------------------------------------------------

Status GtkWindowHandle::request(std::function<void(WindowState&)> op) {
  if (state_->destroyed) return make_error(kWindowNotFound);
  GtkBackend* backend = state_->backend;
  if (backend->on_ui_thread()) {
    op(*state_);
    return {};
  }
  if (backend->loop_ended()) return make_error("the event loop has ended");
  backend->post_to_ui([state = state_, op = std::move(op)] {
    if (!state->destroyed) op(*state);
  });
  return {};
}

// Minimised or withdrawn windows count as not visible, as they are not on
// screen; show() brings them back.
Result<bool> GtkWindowHandle::is_visible() {
  auto state = state_;
  return state->backend->query<bool>([state]() -> Result<bool> {
    if (state->destroyed) return make_error(kWindowNotFound);
    if (!gtk_widget_get_visible(state->window)) return false;
    GdkWindow* gdk_window = gtk_widget_get_window(state->window);
    if (!gdk_window) return false;
    auto hidden = GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN;
    return state->on_screen && (gdk_window_get_state(gdk_window) & hidden) == 0;
  });
}

Status GtkWindowHandle::show() {
  return request([](WindowState& state) {
    GtkWindow* window = GTK_WINDOW(state.window);
    if (!gtk_widget_get_visible(state.window)) {
      gtk_widget_show(state.window);
      state.on_screen = true;
      return;
    }
    // Visible to GTK but minimised, or unmapped from outside: map again.
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    if (!gdk_window) return;
    if (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) gtk_window_deiconify(window);
    if (!state.on_screen) gdk_window_show(gdk_window);
    state.on_screen = true;
  });
}

Status GtkWindowHandle::set_focus() {
  return request([](WindowState& state) {
    gtk_window_present_with_time(GTK_WINDOW(state.window), GDK_CURRENT_TIME);
    gtk_widget_grab_focus(GTK_WIDGET(state.web_view));
  });
}

Status GtkWindowHandle::hide() {
  return request([](WindowState& state) {
    gtk_widget_hide(state.window);
    state.on_screen = false;
  });
}

Status GtkWindowHandle::start_dragging() {
  if (state_->destroyed) return make_error(kWindowNotFound);
  auto state = state_;
  // A query, so that a window that cannot move reports it.
  auto started = state->backend->query<std::monostate>([state]() -> Result<std::monostate> {
    if (state->destroyed) return make_error(kWindowNotFound);
    if (!gtk_widget_get_visible(state->window)) return make_error("the window is not visible");
    GdkDisplay* display = gtk_widget_get_display(state->window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(state->window), GDK_BUTTON_PRIMARY, x, y,
                               gtk_get_current_event_time());
    return std::monostate{};
  });
  if (!started) return started.error();
  return {};
}

Status GtkWindowHandle::evaluate_script(std::string script) {
  return request([script = std::move(script)](WindowState& state) {
    webkit_web_view_evaluate_javascript(state.web_view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

// --- Window and desktop queries ------------------------------------------------------

int window_scale(GtkWidget* widget) { return gtk_widget_get_scale_factor(widget); }

std::int32_t to_physical(int logical, int scale) { return static_cast<std::int32_t>(logical) * scale; }
std::uint32_t to_physical_length(int logical, int scale) {
  return logical <= 0 ? 0u : static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale);
}

PhysicalRect physical_rect(const GdkRectangle& r, int scale) {
  return PhysicalRect{{to_physical(r.x, scale), to_physical(r.y, scale)},
                      {to_physical_length(r.width, scale), to_physical_length(r.height, scale)}};
}

MonitorInfo describe_monitor(GdkMonitor* monitor) {
  MonitorInfo info;
  if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle frame;
  gdk_monitor_get_geometry(monitor, &frame);
  GdkRectangle work_area;
  gdk_monitor_get_workarea(monitor, &work_area);
  info.frame = physical_rect(frame, scale);
  info.work_area = physical_rect(work_area, scale);
  info.scale_factor = scale;
  return info;
}

template <typename T>
Result<T> GtkWindowHandle::read(std::function<Result<T>(WindowState&)> read_fn) {
  auto state = state_;
  return state->backend->query<T>([state, read_fn = std::move(read_fn)]() -> Result<T> {
    if (state->destroyed) return make_error(kWindowNotFound);
    return read_fn(*state);
  });
}

Result<std::string> GtkWindowHandle::title() {
  return read<std::string>([](WindowState& state) -> Result<std::string> {
    const char* text = gtk_window_get_title(GTK_WINDOW(state.window));
    return std::string(text ? text : "");
  });
}

Result<WindowFlags> GtkWindowHandle::flags() {
  return read<WindowFlags>([](WindowState& state) -> Result<WindowFlags> {
    GtkWindow* window = GTK_WINDOW(state.window);
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    GdkWindowState native = gdk_window ? gdk_window_get_state(gdk_window) : GDK_WINDOW_STATE_WITHDRAWN;
    WindowFlags flags;
    flags.minimized = (native & GDK_WINDOW_STATE_ICONIFIED) != 0;
    flags.visible = gtk_widget_get_visible(state.window) && state.on_screen && !flags.minimized &&
                    !(native & GDK_WINDOW_STATE_WITHDRAWN);
    flags.focused = gtk_window_is_active(window);
    flags.maximized = gtk_window_is_maximized(window);
    flags.fullscreen = (native & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    flags.resizable = gtk_window_get_resizable(window);
    flags.decorated = state.decorated;
    flags.always_on_top = (native & GDK_WINDOW_STATE_ABOVE) != 0;
    flags.closable = gtk_window_get_deletable(window);
    flags.minimizable = true;
    flags.maximizable = flags.resizable;
    flags.enabled = gtk_widget_get_sensitive(state.window);
    return flags;
  });
}

Result<PhysicalPosition> GtkWindowHandle::inner_position() {
  return read<PhysicalPosition>([](WindowState& state) -> Result<PhysicalPosition> {
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    if (!gdk_window) return make_error(kWindowNotFound);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk_window, &x, &y);
    int scale = window_scale(state.window);
    return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
  });
}

Result<PhysicalPosition> GtkWindowHandle::outer_position() {
  return read<PhysicalPosition>([](WindowState& state) -> Result<PhysicalPosition> {
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    if (!gdk_window) return make_error(kWindowNotFound);
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    int scale = window_scale(state.window);
    return PhysicalPosition{to_physical(frame.x, scale), to_physical(frame.y, scale)};
  });
}

Result<PhysicalSize> GtkWindowHandle::inner_size() {
  return read<PhysicalSize>([](WindowState& state) -> Result<PhysicalSize> {
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(state.window), &width, &height);
    int scale = window_scale(state.window);
    return PhysicalSize{to_physical_length(width, scale), to_physical_length(height, scale)};
  });
}

Result<PhysicalSize> GtkWindowHandle::outer_size() {
  return read<PhysicalSize>([](WindowState& state) -> Result<PhysicalSize> {
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    if (!gdk_window) return make_error(kWindowNotFound);
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    int scale = window_scale(state.window);
    return PhysicalSize{to_physical_length(frame.width, scale), to_physical_length(frame.height, scale)};
  });
}

Result<double> GtkWindowHandle::scale_factor() {
  return read<double>([](WindowState& state) -> Result<double> {
    return static_cast<double>(window_scale(state.window));
  });
}

Result<Theme> GtkWindowHandle::theme() {
  return read<Theme>([](WindowState& state) -> Result<Theme> {
    GtkSettings* settings = gtk_widget_get_settings(state.window);
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name,
                 nullptr);
    bool dark = prefer_dark;
    if (theme_name) {
      gchar* lower = g_ascii_strdown(theme_name, -1);
      dark = dark || g_str_has_suffix(lower, "-dark") || g_str_has_suffix(lower, ":dark");
      g_free(lower);
      g_free(theme_name);
    }
    return dark ? Theme::dark : Theme::light;
  });
}

Result<std::optional<MonitorInfo>> GtkWindowHandle::current_monitor() {
  using Answer = std::optional<MonitorInfo>;
  return read<Answer>([](WindowState& state) -> Result<Answer> {
    GdkWindow* gdk_window = gtk_widget_get_window(state.window);
    if (!gdk_window) return Answer{};
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(state.window), gdk_window);
    if (!monitor) return Answer{};
    return Answer{describe_monitor(monitor)};
  });
}

Result<PhysicalRect> GtkWindowHandle::webview_bounds() {
  return read<PhysicalRect>([](WindowState& state) -> Result<PhysicalRect> {
    GtkWidget* web_view = GTK_WIDGET(state.web_view);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(web_view, state.window, 0, 0, &x, &y);
    GtkAllocation allocation;
    gtk_widget_get_allocation(web_view, &allocation);
    int scale = window_scale(state.window);
    return PhysicalRect{{to_physical(x, scale), to_physical(y, scale)},
                        {to_physical_length(allocation.width, scale), to_physical_length(allocation.height, scale)}};
  });
}

Status GtkWindowHandle::set_maximized(bool maximized) {
  return request([maximized](WindowState& state) {
    if (maximized) {
      gtk_window_maximize(GTK_WINDOW(state.window));
    } else {
      gtk_window_unmaximize(GTK_WINDOW(state.window));
    }
  });
}

// --- Backend ------------------------------------------------------------------------

void GtkBackend::set_up_web_context() {
  std::string app_dir = application_id_.empty() ? std::string("mervo") : application_id_;
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), app_dir.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), app_dir.c_str(), nullptr);
  WebKitWebsiteDataManager* data_manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir, "base-cache-directory", cache_dir,
      nullptr));
  g_free(data_dir);
  g_free(cache_dir);
  web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);

  if (network_) {
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(network_->proxy_uri.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(data_manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           proxy);
    webkit_network_proxy_settings_free(proxy);
    if (!network_->certificate_pem_path.empty()) {
      GTlsCertificate* certificate =
          g_tls_certificate_new_from_file(network_->certificate_pem_path.c_str(), nullptr);
      if (certificate) {
        for (const std::string& host : network_->certificate_hosts) {
          webkit_web_context_allow_tls_certificate_for_host(web_context_, certificate, host.c_str());
        }
        g_object_unref(certificate);
      }
    }
  }
  g_object_unref(data_manager);
}

void GtkBackend::register_scheme(const std::string& scheme) {
  if (!registered_schemes_.insert(scheme).second) return;
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), on_scheme_request, this, nullptr);
  // Secure and CORS-enabled, so that https pages may fetch it.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

Result<int> GtkBackend::run(std::function<Status()> on_ready) {
  ui_thread_ = std::this_thread::get_id();
  if (!application_id_.empty()) g_set_prgname(application_id_.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    loop_ended_ = true;
    return make_error("failed to initialise GTK: cannot open the display");
  }
  set_up_web_context();

  Status ready = on_ready();
  if (!ready) {
    loop_ended_ = true;
    return ready.error();
  }
  if (!quit_requested_) {
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
  }
  loop_ended_ = true;
  return exit_code_.load();
}

Result<WindowHandle> GtkBackend::create_window(WindowOptions options) {
  if (!web_context_) return make_error("the event loop is not running");
  {
    std::lock_guard lock(windows_mutex_);
    if (windows_.contains(options.label)) {
      return make_error("a window with label `" + options.label + "` already exists");
    }
  }

  auto state = std::make_shared<WindowState>();
  state->label = options.label;
  state->backend = this;
  state->on_page_load = std::move(options.webview.on_page_load);
  state->scheme_handlers = std::move(options.webview.scheme_handlers);
  state->message_handlers = std::move(options.webview.message_handlers);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window);
  gtk_window_set_title(gtk_window, options.title.c_str());
  gtk_window_set_default_size(gtk_window, static_cast<int>(options.inner_size.width),
                              static_cast<int>(options.inner_size.height));
  gtk_window_set_resizable(gtk_window, options.resizable);
  if (options.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(options.min_inner_size->width);
    geometry.min_height = static_cast<int>(options.min_inner_size->height);
    gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (options.centered) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  if (options.icon) {
    if (GdkPixbuf* icon = pixbuf_from_rgba(*options.icon)) {
      gtk_window_set_icon(gtk_window, icon);
      g_object_unref(icon);
    }
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const std::string& source : options.webview.user_scripts) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                      nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  for (const auto& [name, handler] : state->message_handlers) {
    auto* binding = new MessageHandlerBinding{state, name};
    std::string signal = "script-message-received::" + name;
    g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_script_message), binding,
                          [](gpointer data, GClosure*) { delete static_cast<MessageHandlerBinding*>(data); },
                          GConnectFlags{});
    webkit_user_content_manager_register_script_message_handler(content, name.c_str());
  }
  for (const auto& [scheme, handler] : state->scheme_handlers) register_scheme(scheme);

  GtkWidget* web_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                                "user-content-manager", content, nullptr));
  g_object_unref(content);
  state->window = window;
  state->web_view = WEBKIT_WEB_VIEW(web_view);

  g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), state.get());
  g_signal_connect(web_view, "load-failed", G_CALLBACK(on_load_failed), state.get());
  g_signal_connect(web_view, "notify::uri", G_CALLBACK(on_uri_changed), state.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), state.get());
  g_signal_connect(window, "map-event", G_CALLBACK(on_window_mapped), state.get());
  g_signal_connect(window, "unmap-event", G_CALLBACK(on_window_unmapped), state.get());

  state->decorated = true;
  if (options.title_bar_style == TitleBarStyle::overlay) {
    gtk_window_set_decorated(gtk_window, FALSE);
    // Before the page's first paint the window shows the web view's own
    // default background rather than the toolkit's.
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "mervo-window");
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), web_view);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay),
                            build_overlay_controls(gtk_window, options.control_buttons_position.value_or(
                                                                   LogicalPosition{16, 16})));
    add_resize_edges(GTK_OVERLAY(overlay));
    gtk_container_add(GTK_CONTAINER(window), overlay);
    gtk_widget_show_all(overlay);
  } else {
    gtk_container_add(GTK_CONTAINER(window), web_view);
    gtk_widget_show(web_view);
  }

  {
    std::lock_guard lock(windows_mutex_);
    windows_.emplace(state->label, state);
  }
  // The native window exists from here on, hidden until shown.
  gtk_widget_realize(window);
  if (options.visible) {
    gtk_widget_show(window);
    state->on_screen = true;
  }
  webkit_web_view_load_uri(state->web_view, options.webview.url.c_str());
  return WindowHandle(std::make_shared<GtkWindowHandle>(state));
}

std::optional<WindowHandle> GtkBackend::find_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  return WindowHandle(std::make_shared<GtkWindowHandle>(found->second));
}

std::shared_ptr<WindowState> GtkBackend::state_for_web_view(WebKitWebView* web_view) {
  std::lock_guard lock(windows_mutex_);
  for (const auto& [label, state] : windows_) {
    if (state->web_view == web_view) return state;
  }
  return nullptr;
}

void GtkBackend::forget_window(WindowState* state) {
  bool last_window = false;
  {
    std::lock_guard lock(windows_mutex_);
    auto found = windows_.find(state->label);
    if (found != windows_.end() && found->second.get() == state) windows_.erase(found);
    last_window = windows_.empty();
  }
  // Closing the last window ends the application.
  if (last_window) quit(0);
}

std::vector<std::string> GtkBackend::window_labels() {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, state] : windows_) labels.push_back(label);
  return labels;
}

Result<std::vector<MonitorInfo>> GtkBackend::available_monitors() {
  return query<std::vector<MonitorInfo>>([]() -> Result<std::vector<MonitorInfo>> {
    std::vector<MonitorInfo> monitors;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return monitors;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      monitors.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
    }
    return monitors;
  });
}

Result<std::optional<MonitorInfo>> GtkBackend::primary_monitor() {
  using Answer = std::optional<MonitorInfo>;
  return query<Answer>([]() -> Result<Answer> {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // X servers without RandR name no primary monitor; the first one is it.
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) {
      monitor = gdk_display_get_monitor(display, 0);
    }
    if (!monitor) return Answer{};
    return Answer{describe_monitor(monitor)};
  });
}

Result<std::optional<MonitorInfo>> GtkBackend::monitor_from_point(double x, double y) {
  using Answer = std::optional<MonitorInfo>;
  return query<Answer>([x, y]() -> Result<Answer> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return Answer{};
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      MonitorInfo info = describe_monitor(gdk_display_get_monitor(display, i));
      const PhysicalRect& frame = info.frame;
      if (x >= frame.position.x && y >= frame.position.y &&
          x < static_cast<double>(frame.position.x) + frame.size.width &&
          y < static_cast<double>(frame.position.y) + frame.size.height) {
        return Answer{std::move(info)};
      }
    }
    return Answer{};
  });
}

Result<CursorPosition> GtkBackend::cursor_position() {
  return query<CursorPosition>([]() -> Result<CursorPosition> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return make_error("no display");
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    double x = 0;
    double y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y));
    double scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return CursorPosition{x * scale, y * scale};
  });
}

void GtkBackend::post_to_ui(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted_task, new PostedTask{std::move(task)}, delete_posted_task);
}

void GtkBackend::quit(int exit_code) {
  exit_code_ = exit_code;
  quit_requested_ = true;
  post_to_ui([this] {
    if (loop_running_) gtk_main_quit();
  });
}

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(std::nullopt); }

namespace gtk_testing {
std::unique_ptr<Backend> make_backend_with_network(NetworkSettings settings) {
  return std::make_unique<GtkBackend>(std::move(settings));
}
}  // namespace gtk_testing

}  // namespace mervo::platform
