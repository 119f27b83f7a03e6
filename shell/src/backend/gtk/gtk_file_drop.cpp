// Files dragged onto the window from other applications. The web view
// would otherwise open a dropped file in place of the page; here such drags
// stop before the engine sees them and become window events: enter (with
// the paths), over, drop (with the paths) and leave.
//
// GTK asks for a drag's data asynchronously, so the paths of a new drag are
// requested on its first motion and drag-enter is reported when they
// arrive. GTK emits drag-leave just before drag-drop; leave is therefore
// reported from an idle callback that a drop in the same dispatch cancels.

#include "backend/gtk/gtk_internal.h"

namespace mervo::platform::gtk {
namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag from another application that offers files.
bool is_file_drag(GtkWidget* widget, GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;  // from inside this process
  (void)widget;
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) return true;
  }
  return false;
}

PhysicalPosition drag_position(GtkWidget* widget, int x, int y) {
  const int scale = window_scale(widget);
  return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
}

std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

void report(WindowState& state, WindowEvent::Kind kind) {
  WindowEvent event;
  event.kind = kind;
  event.paths = state.file_drag.paths;
  event.position = state.file_drag.position;
  report_window_event(state, event);
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (!is_file_drag(widget, context)) return FALSE;
  auto& drag = state->file_drag;
  drag.position = drag_position(widget, x, y);
  if (drag.context != context) {
    drag = WindowState::FileDrag{};
    drag.context = context;
    drag.position = drag_position(widget, x, y);
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  } else if (drag.entered) {
    report(*state, WindowEvent::Kind::file_drag_moved);
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  g_signal_stop_emission_by_name(widget, "drag-motion");
  return TRUE;
}

gboolean report_leave_unless_dropped(gpointer data) {
  WindowState* state = static_cast<std::shared_ptr<WindowState>*>(data)->get();
  auto& drag = state->file_drag;
  if (!state->destroyed && drag.context != nullptr && !drag.dropping) {
    const bool entered = drag.entered;
    drag = WindowState::FileDrag{};
    if (entered) report(*state, WindowEvent::Kind::file_drag_left);
  }
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (state->file_drag.context != context) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, report_leave_unless_dropped,
                  new std::shared_ptr<WindowState>(state->shared_from_this()),
                  [](gpointer held) { delete static_cast<std::shared_ptr<WindowState>*>(held); });
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  auto& drag = state->file_drag;
  if (drag.context != context) return FALSE;
  drag.dropping = true;
  drag.position = drag_position(widget, x, y);
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  auto& drag = state->file_drag;
  if (drag.context != context) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  drag.paths = local_paths(selection);
  if (drag.dropping) {
    // The page hears the drop even if the paths came before enter did.
    if (!drag.entered) report(*state, WindowEvent::Kind::file_drag_entered);
    report(*state, WindowEvent::Kind::file_dropped);
    gtk_drag_finish(context, TRUE, FALSE, time);
    drag = WindowState::FileDrag{};
    return;
  }
  if (!drag.entered) {
    drag.entered = true;
    report(*state, WindowEvent::Kind::file_drag_entered);
  }
}

}  // namespace

void connect_file_drop_signals(WindowState& state) {
  GtkWidget* web_view = GTK_WIDGET(state.web_view);
  g_signal_connect(web_view, "drag-motion", G_CALLBACK(on_drag_motion), &state);
  g_signal_connect(web_view, "drag-leave", G_CALLBACK(on_drag_leave), &state);
  g_signal_connect(web_view, "drag-drop", G_CALLBACK(on_drag_drop), &state);
  g_signal_connect(web_view, "drag-data-received", G_CALLBACK(on_drag_data_received), &state);
}

}  // namespace mervo::platform::gtk
