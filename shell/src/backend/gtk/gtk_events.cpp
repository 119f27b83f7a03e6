// The window's own signals: destruction, mapping and unmapping.

#include "backend/gtk/gtk_internal.h"

namespace mervo::platform::gtk {
namespace {

WindowState* state_of(gpointer data) { return static_cast<std::shared_ptr<WindowState>*>(data)->get(); }

void on_window_destroyed(GtkWidget*, gpointer data) {
  WindowState* state = state_of(data);
  state->destroyed = true;
  state->window = nullptr;
  state->web_view = nullptr;
  state->backend->forget_window(state);
}

gboolean on_window_mapped(GtkWidget*, GdkEvent*, gpointer data) {
  state_of(data)->on_screen = true;
  return FALSE;
}

gboolean on_window_unmapped(GtkWidget*, GdkEvent*, gpointer data) {
  state_of(data)->on_screen = false;
  return FALSE;
}

}  // namespace

std::shared_ptr<WindowState>* retain_state(const std::shared_ptr<WindowState>& state) {
  return new std::shared_ptr<WindowState>(state);
}

void release_state(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<WindowState>*>(data); }

// Each signal holds the state: the destroy handler lets the backend forget
// the window while the widgets, and their later signals, still exist.
void connect_window_signals(const std::shared_ptr<WindowState>& state) {
  g_signal_connect_data(state->window, "destroy", G_CALLBACK(on_window_destroyed), retain_state(state),
                        release_state, GConnectFlags{});
  g_signal_connect_data(state->window, "map-event", G_CALLBACK(on_window_mapped), retain_state(state),
                        release_state, GConnectFlags{});
  g_signal_connect_data(state->window, "unmap-event", G_CALLBACK(on_window_unmapped), retain_state(state),
                        release_state, GConnectFlags{});
}

}  // namespace mervo::platform::gtk
