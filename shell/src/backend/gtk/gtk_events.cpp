// The window's own signals: destruction, mapping and unmapping.

#include "backend/gtk/gtk_internal.h"

namespace mervo::platform::gtk {
namespace {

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

}  // namespace

void connect_window_signals(WindowState& state) {
  g_signal_connect(state.window, "destroy", G_CALLBACK(on_window_destroyed), &state);
  g_signal_connect(state.window, "map-event", G_CALLBACK(on_window_mapped), &state);
  g_signal_connect(state.window, "unmap-event", G_CALLBACK(on_window_unmapped), &state);
}

}  // namespace mervo::platform::gtk
