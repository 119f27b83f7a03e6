// The window's own signals: destruction, mapping and unmapping, and the
// changes reported as window events (size, position, focus, scale, theme,
// close requests). File drags live in gtk_file_drop.cpp.

#include <utility>

#include "backend/gtk/gtk_internal.h"

namespace mervo::platform::gtk {
namespace {

constexpr const char* kStateKey = "mervo-window-state";

// The window and its web view each hold the state for as long as they
// exist, so their signal handlers may take it by plain pointer: the destroy
// handler lets the backend forget the window while the widgets, and their
// later signals, still exist.
void hold_state(gpointer object, const std::shared_ptr<WindowState>& state) {
  g_object_set_data_full(G_OBJECT(object), kStateKey, new std::shared_ptr<WindowState>(state),
                         [](gpointer held) { delete static_cast<std::shared_ptr<WindowState>*>(held); });
}

WindowState* state_of(gpointer window) {
  auto* held = static_cast<std::shared_ptr<WindowState>*>(g_object_get_data(G_OBJECT(window), kStateKey));
  return held ? held->get() : nullptr;
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  state->destroyed = true;
  state->window = nullptr;
  state->web_view = nullptr;
  // Reported while the state is still held by the registry; scripts for
  // this window's own web view are refused from here on.
  WindowEvent event;
  event.kind = WindowEvent::Kind::destroyed;
  report_window_event(*state, event);
  state->backend->forget_window(state);
}

gboolean on_window_mapped(GtkWidget*, GdkEvent*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  state->on_screen = true;
  state->backend->window_mapped();
  return FALSE;
}

gboolean on_window_unmapped(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowState*>(data)->on_screen = false;
  return FALSE;
}

PhysicalSize inner_size_of(WindowState& state) {
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(state.window), &width, &height);
  const int scale = window_scale(state.window);
  return PhysicalSize{to_physical_length(width, scale), to_physical_length(height, scale)};
}

// Size and position as the window manager has just placed the window; the
// first reading only sets the baseline.
gboolean on_window_configured(GtkWidget* widget, GdkEventConfigure* configure, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  const int scale = window_scale(widget);
  const PhysicalSize size{to_physical_length(configure->width, scale),
                          to_physical_length(configure->height, scale)};
  GdkRectangle frame{};
  gdk_window_get_frame_extents(configure->window, &frame);
  const PhysicalPosition position{to_physical(frame.x, scale), to_physical(frame.y, scale)};

  const bool resized = state->reported_size && (state->reported_size->width != size.width ||
                                                state->reported_size->height != size.height);
  const bool moved = state->reported_position &&
                     (state->reported_position->x != position.x || state->reported_position->y != position.y);
  state->reported_size = size;
  state->reported_position = position;
  if (resized) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::resized;
    event.size = size;
    report_window_event(*state, event);
  }
  if (moved && !state->destroyed) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::moved;
    event.position = position;
    report_window_event(*state, event);
  }
  return FALSE;
}

// The close-request rule, once the page has agreed to go.
void close_unless_kept(WindowState& state) {
  WindowEvent event;
  event.kind = WindowEvent::Kind::close_requested;
  if (report_window_event(state, event) || state.destroyed || state.window == nullptr) return;
  gtk_widget_destroy(state.window);
}

// The close button and the window manager ask the page first: the engine
// runs its beforeunload handlers, asks the user when one objects, and emits
// close on the web view when the page may go. TRUE keeps the window open.
gboolean on_window_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (state->web_view == nullptr) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::close_requested;
    return report_window_event(*state, event) ? TRUE : FALSE;
  }
  state->close_asked_of_page = true;
  webkit_web_view_try_close(state->web_view);
  return TRUE;
}

// Also emitted when a page calls window.close(); only a close or a quit
// the shell asked for counts.
void on_web_view_close(WebKitWebView*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  const bool close_asked = std::exchange(state->close_asked_of_page, false);
  if (state->quit_answer == WindowState::QuitAnswer::asked) {
    state->backend->page_answered_quit(*state, true);
    return;
  }
  if (close_asked) close_unless_kept(*state);
}

void on_window_active_changed(GObject* window, GParamSpec*, gpointer data) {
  WindowEvent event;
  event.kind =
      gtk_window_is_active(GTK_WINDOW(window)) ? WindowEvent::Kind::focused : WindowEvent::Kind::blurred;
  report_window_event(*static_cast<WindowState*>(data), event);
}

void on_window_scale_changed(GObject*, GParamSpec*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  WindowEvent event;
  event.kind = WindowEvent::Kind::scale_changed;
  event.scale_factor = window_scale(state->window);
  event.size = inner_size_of(*state);
  report_window_event(*state, event);
}

// Connected with the window as data, so that it ends with the window.
void on_theme_setting_changed(GObject*, GParamSpec*, gpointer window) {
  WindowState* state = state_of(window);
  if (state == nullptr || state->destroyed) return;
  const Theme theme = current_theme(state->window);
  if (state->reported_theme == theme) return;
  state->reported_theme = theme;
  WindowEvent event;
  event.kind = WindowEvent::Kind::theme_changed;
  event.theme = theme;
  report_window_event(*state, event);
}

// Remembers the time of each primary press in the web view: a native move
// must carry the time of the press that is still held.
gboolean on_web_view_pressed(GtkWidget*, GdkEventButton* press, gpointer data) {
  if (press->button != GDK_BUTTON_PRIMARY) return FALSE;
  auto* state = static_cast<WindowState*>(data);
  state->last_press_time = press->time;
  state->last_press_x = press->x_root;
  state->last_press_y = press->y_root;
  return FALSE;
}

}  // namespace

bool report_window_event(WindowState& state, const WindowEvent& event) {
  if (!state.on_window_event) return false;
  return state.on_window_event(event);
}

std::shared_ptr<WindowState>* retain_state(const std::shared_ptr<WindowState>& state) {
  return new std::shared_ptr<WindowState>(state);
}

void release_state(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<WindowState>*>(data); }

void connect_window_signals(const std::shared_ptr<WindowState>& held) {
  WindowState& state = *held;
  hold_state(state.window, held);
  hold_state(state.web_view, held);
  g_signal_connect(state.window, "destroy", G_CALLBACK(on_window_destroyed), &state);
  g_signal_connect(state.window, "map-event", G_CALLBACK(on_window_mapped), &state);
  g_signal_connect(state.window, "unmap-event", G_CALLBACK(on_window_unmapped), &state);
  g_signal_connect(state.window, "configure-event", G_CALLBACK(on_window_configured), &state);
  g_signal_connect(state.window, "delete-event", G_CALLBACK(on_window_delete), &state);
  g_signal_connect(state.web_view, "close", G_CALLBACK(on_web_view_close), &state);
  g_signal_connect(state.window, "notify::is-active", G_CALLBACK(on_window_active_changed), &state);
  g_signal_connect(state.window, "notify::scale-factor", G_CALLBACK(on_window_scale_changed), &state);
  gtk_widget_add_events(GTK_WIDGET(state.web_view), GDK_BUTTON_PRESS_MASK);
  g_signal_connect(state.web_view, "button-press-event", G_CALLBACK(on_web_view_pressed), &state);

  state.reported_theme = current_theme(state.window);
  GtkSettings* settings = gtk_widget_get_settings(state.window);
  for (const char* setting : {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme"}) {
    g_signal_connect_object(settings, setting, G_CALLBACK(on_theme_setting_changed), state.window,
                            static_cast<GConnectFlags>(0));
  }
  connect_file_drop_signals(state);
  connect_web_view_habits(state);
}

}  // namespace mervo::platform::gtk
