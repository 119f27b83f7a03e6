// The window's size, position, maximised state and page zoom, kept between
// runs: restored before the window is first shown, and saved a moment after
// they last changed, and once more when the window goes with a save still
// pending.

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/gtk/gtk_internal.h"
#include "config/window_state.h"

namespace mervo::platform::gtk {
namespace {

constexpr const char* kKeeperKey = "mervo-window-state-keeper";
// Moving or resizing sends many changes; the file is written once they stop.
constexpr guint kSaveDelayMilliseconds = 500;
constexpr auto kNotNormal = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                            GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN;

void log_line(const std::string& line) { std::fprintf(stderr, "mervo: %s\n", line.c_str()); }

struct StateKeeper {
  std::string path;
  GtkWindow* window = nullptr;
  // The rectangle the window has when neither maximised nor full screen.
  std::optional<config::WindowRect> rect;
  // The rectangle as it was when changes last settled: the window manager
  // may report a maximised window's new size before its maximised state,
  // so the size seen just before the state is not trusted.
  std::optional<config::WindowRect> settled_rect;
  bool maximized = false;
  double zoom = 1.0;
  std::optional<config::SavedWindowState> on_disk;
  guint save_timer = 0;
  // A folder that cannot be written stays so: said once, not at every move.
  bool failure_reported = false;

  ~StateKeeper() {
    if (save_timer != 0) g_source_remove(save_timer);
  }
};

StateKeeper* keeper_of(GtkWidget* window) {
  return static_cast<StateKeeper*>(g_object_get_data(G_OBJECT(window), kKeeperKey));
}

bool shown_normally(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  return gdk_window && gtk_widget_get_mapped(window) && (gdk_window_get_state(gdk_window) & kNotNormal) == 0;
}

void note_rect(StateKeeper& keeper) {
  if (!shown_normally(GTK_WIDGET(keeper.window))) return;
  config::WindowRect rect;
  gtk_window_get_position(keeper.window, &rect.x, &rect.y);
  gtk_window_get_size(keeper.window, &rect.width, &rect.height);
  if (rect.width > 0 && rect.height > 0) keeper.rect = rect;
}

void save_now(StateKeeper& keeper) {
  if (!keeper.rect) return;
  const config::SavedWindowState state{*keeper.rect, keeper.maximized, keeper.zoom};
  if (keeper.on_disk == state) return;
  if (auto written = config::write_window_state_file(keeper.path, state); !written) {
    if (!std::exchange(keeper.failure_reported, true)) {
      log_line("cannot save the window's state: " + written.error().message);
    }
    return;
  }
  keeper.on_disk = state;
}

gboolean on_save_delay_over(gpointer data) {
  auto& keeper = *static_cast<StateKeeper*>(data);
  keeper.save_timer = 0;
  if (!keeper.maximized) keeper.settled_rect = keeper.rect;
  save_now(keeper);
  return G_SOURCE_REMOVE;
}

void save_later(StateKeeper& keeper) {
  if (keeper.save_timer != 0) g_source_remove(keeper.save_timer);
  keeper.save_timer = g_timeout_add(kSaveDelayMilliseconds, on_save_delay_over, &keeper);
}

gboolean on_configured(GtkWidget* window, GdkEvent*, gpointer) {
  if (StateKeeper* keeper = keeper_of(window)) {
    note_rect(*keeper);
    save_later(*keeper);
  }
  return FALSE;
}

gboolean on_state_changed(GtkWidget* window, GdkEventWindowState* event, gpointer) {
  StateKeeper* keeper = keeper_of(window);
  if (!keeper) return FALSE;
  const GdkWindowState now = event->new_window_state;
  // A hidden window loses its state to the window manager; it is not the
  // user's.
  if ((now & GDK_WINDOW_STATE_WITHDRAWN) != 0) return FALSE;
  // Full screen is not kept: the window comes back as it was before it.
  if ((now & GDK_WINDOW_STATE_FULLSCREEN) == 0) keeper->maximized = (now & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  const auto enlarged = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;
  if ((event->changed_mask & enlarged) != 0 && (now & enlarged) != 0 && keeper->settled_rect) {
    keeper->rect = keeper->settled_rect;
  }
  note_rect(*keeper);
  save_later(*keeper);
  return FALSE;
}

void on_zoom_changed(WebKitWebView* web_view, GParamSpec*, gpointer window) {
  if (StateKeeper* keeper = keeper_of(GTK_WIDGET(window))) {
    keeper->zoom = webkit_web_view_get_zoom_level(web_view);
    save_later(*keeper);
  }
}

// A clean end: what is still waiting for its delay is written now, and
// nothing is kept after it.
void on_destroyed(GtkWidget* window, gpointer) {
  StateKeeper* keeper = keeper_of(window);
  if (!keeper) return;
  if (keeper->save_timer != 0) {
    g_source_remove(keeper->save_timer);
    keeper->save_timer = 0;
    save_now(*keeper);
  }
  g_object_set_data(G_OBJECT(window), kKeeperKey, nullptr);
}

std::vector<config::WindowRect> work_areas(GtkWidget* window) {
  std::vector<config::WindowRect> areas;
  GdkDisplay* display = gtk_widget_get_display(window);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    areas.push_back({area.x, area.y, area.width, area.height});
  }
  return areas;
}

std::optional<config::SavedWindowState> read_saved_state(const std::string& path) {
  auto saved = config::read_window_state_file(path);
  if (!saved) {
    // The file is replaced at the next save.
    log_line("ignoring the saved window state: " + saved.error().message);
    return std::nullopt;
  }
  return *saved;
}

}  // namespace

void keep_window_state(WindowState& state, const std::string& path) {
  GtkWindow* window = GTK_WINDOW(state.window);
  auto* keeper = new StateKeeper;
  keeper->path = path;
  keeper->window = window;

  const auto saved = read_saved_state(path);
  const config::WindowPlacement placement = config::choose_window_placement(saved, work_areas(state.window));
  if (placement.rect) {
    gtk_window_set_position(window, GTK_WIN_POS_NONE);
    gtk_window_move(window, placement.rect->x, placement.rect->y);
    gtk_window_set_default_size(window, placement.rect->width, placement.rect->height);
    keeper->rect = keeper->settled_rect = placement.rect;
  }
  if (placement.maximized) gtk_window_maximize(window);
  keeper->maximized = placement.maximized;
  webkit_web_view_set_zoom_level(state.web_view, placement.zoom);
  keeper->zoom = placement.zoom;
  // Only a valid file counts as written: a malformed one is replaced.
  if (saved && placement.rect)
    keeper->on_disk = config::SavedWindowState{*placement.rect, placement.maximized, placement.zoom};

  g_object_set_data_full(G_OBJECT(window), kKeeperKey, keeper,
                         [](gpointer data) { delete static_cast<StateKeeper*>(data); });
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configured), nullptr);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state_changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroyed), nullptr);
  g_signal_connect_object(state.web_view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), window,
                          static_cast<GConnectFlags>(0));
}

}  // namespace mervo::platform::gtk
