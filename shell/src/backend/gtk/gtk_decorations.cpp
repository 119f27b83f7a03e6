// Window decoration: the overlay title bar with its floating window
// controls, the invisible resize strips, and the window icon.

#include <set>

#include "backend/gtk/gtk_internal.h"

namespace mervo::platform::gtk {
namespace {

// Replaces the system title bar with widgets laid over the page. install_overlay_title_bar puts
// the content, a row of three control buttons and five edge strips into one GtkOverlay, which
// becomes the window's child. The list of strips hangs on the window as object data, where
// update_resize_strips finds it when a window signal calls for a fresh look at their visibility.
// Styles are added per screen, not per window. pixbuf_from_rgba stands apart from all this and
// wraps raw pixels for GDK.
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
.mervo-window-controls button.menu { background-color: #b8b8b8; }
.mervo-window-controls button:hover { opacity: 0.75; }
)css";

void install_controls_css() { add_screen_css_once(kControlsCss); }

// The swapped connection passes the window as the first argument, which lets plain GtkWindow
// functions such as gtk_window_close serve as the action without a wrapper.
GtkWidget* control_button(GtkWindow* window, const char* style_class, const char* tooltip,
                          void (*action)(GtkWindow*)) {
  GtkWidget* button = gtk_button_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(button), style_class);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_widget_set_can_focus(button, FALSE);
  // A horizontal box stretches its children to its full height by default; centred, the button
  // keeps its own height and the 50% radius still draws a circle.
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  g_signal_connect_swapped(button, "clicked", G_CALLBACK(action), window);
  return button;
}

// Asks the window at each click instead of remembering the last one, so a change made through the
// window manager is taken into account.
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
  gtk_box_pack_start(GTK_BOX(box), control_button(window, "close", "Close", gtk_window_close), FALSE, FALSE,
                     0);
  gtk_box_pack_start(GTK_BOX(box), control_button(window, "minimize", "Minimise", gtk_window_iconify), FALSE,
                     FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), control_button(window, "maximize", "Maximise", toggle_maximized), FALSE,
                     FALSE, 0);
  // Start alignment on both axes keeps the box at its natural size; with the default fill it would
  // spread over the whole page.
  gtk_widget_set_halign(box, GTK_ALIGN_START);
  gtk_widget_set_valign(box, GTK_ALIGN_START);
  // The margins act as the offset from the corner, in whole pixels: a position of 12.8 becomes 12.
  gtk_widget_set_margin_start(box, static_cast<int>(position.x));
  gtk_widget_set_margin_top(box, static_cast<int>(position.y));
  return box;
}

// Without a system title bar the window manager draws no borders either, so
// thin invisible strips along the edges start a native resize. There is none
// along the top: the top of the page belongs to the page and its drag band.
// The strips exist only while the window can be resized (not maximised,
// resizable), so that they never take presses meant for the page.
struct ResizeEdge {
  GdkWindowEdge edge;
  GtkAlign halign;
  GtkAlign valign;
  int width;  // -1: the whole side
  int height;
  const char* cursor;
};

constexpr int kResizeBorder = 5;
constexpr int kResizeCorner = 12;

// The corners come last because later overlay children lie on top: where a 12 by 12 corner covers
// the end of a 5 pixel side strip, the press resizes diagonally.
constexpr ResizeEdge kResizeEdges[] = {
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kResizeBorder, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, kResizeBorder, -1, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, kResizeBorder, -1, "e-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, kResizeCorner, kResizeCorner, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, kResizeCorner, kResizeCorner, "se-resize"},
};

constexpr const char* kResizeStripsKey = "mervo-resize-strips";

bool window_can_resize_now(GtkWindow* window) {
  return gtk_window_get_resizable(window) && !gtk_window_is_maximized(window);
}

gboolean on_resize_edge_entered(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  auto* edge = static_cast<const ResizeEdge*>(data);
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(event->window), edge->cursor);
  // The cursor belongs to the window that received the event, so nothing has to restore it when
  // the pointer leaves. A null cursor, when the name is not found, falls back to the parent
  // window's.
  gdk_window_set_cursor(event->window, cursor);
  if (cursor) g_object_unref(cursor);
  return FALSE;
}

gboolean on_resize_edge_pressed(GtkWidget* strip, GdkEventButton* event, gpointer data) {
  auto* edge = static_cast<const ResizeEdge*>(data);
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(strip));
  // A double click also delivers a GDK_2BUTTON_PRESS event; only the plain primary press may begin
  // a drag.
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS ||
      !window_can_resize_now(window)) {
    return FALSE;
  }
  // The window manager carries on the drag from here, hence root coordinates and the event's own
  // time rather than positions inside the strip.
  gtk_window_begin_resize_drag(window, edge->edge, static_cast<int>(event->button),
                               static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time);
  return TRUE;
}

// Shows the strips while the window can be resized and hides them (no input
// window, no press taken) otherwise.
void update_resize_strips(GtkWindow* window) {
  auto* strips = static_cast<GPtrArray*>(g_object_get_data(G_OBJECT(window), kResizeStripsKey));
  if (strips == nullptr) return;
  const bool can_resize = window_can_resize_now(window);
  for (guint i = 0; i < strips->len; ++i)
    gtk_widget_set_visible(GTK_WIDGET(g_ptr_array_index(strips, i)), can_resize);
}

gboolean on_window_state_changed(GtkWidget* window, GdkEventWindowState*, gpointer) {
  update_resize_strips(GTK_WINDOW(window));
  return FALSE;
}

void on_resizable_changed(GObject* window, GParamSpec*, gpointer) {
  update_resize_strips(GTK_WINDOW(window));
}

void add_resize_edges(GtkWindow* window, GtkOverlay* overlay) {
  GPtrArray* strips = g_ptr_array_new();
  for (const ResizeEdge& edge : kResizeEdges) {
    GtkWidget* strip = gtk_event_box_new();
    // Without a visible window the event box takes input but paints no background, so the page
    // shows through.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(strip), FALSE);
    gtk_widget_set_halign(strip, edge.halign);
    gtk_widget_set_valign(strip, edge.valign);
    gtk_widget_set_size_request(strip, edge.width, edge.height);
    gtk_widget_add_events(strip, GDK_ENTER_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK);
    // The pointer stays valid for the strip's whole life because kResizeEdges has static storage.
    // The const is cast away only to fit the signal's data argument; both handlers read it back as
    // const.
    g_signal_connect(strip, "enter-notify-event", G_CALLBACK(on_resize_edge_entered),
                     const_cast<ResizeEdge*>(&edge));
    g_signal_connect(strip, "button-press-event", G_CALLBACK(on_resize_edge_pressed),
                     const_cast<ResizeEdge*>(&edge));
    // install_overlay_title_bar calls gtk_widget_show_all after this function; without the flag
    // that call would reveal strips that update_resize_strips has just hidden.
    gtk_widget_set_no_show_all(strip, TRUE);
    gtk_overlay_add_overlay(overlay, strip);
    g_ptr_array_add(strips, strip);
  }
  // The array holds plain pointers, since the overlay owns the strips; the window's data releases
  // only the array itself.
  g_object_set_data_full(G_OBJECT(window), kResizeStripsKey, strips,
                         reinterpret_cast<GDestroyNotify>(g_ptr_array_unref));
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state_changed), nullptr);
  g_signal_connect(window, "notify::resizable", G_CALLBACK(on_resizable_changed), nullptr);
  update_resize_strips(window);
}

}  // namespace

// Remembers the address of the text, not its content: pass a string that lives for the whole run.
// A reused buffer with new text would be skipped, and equal text at another address added again.
void add_screen_css_once(const char* css) {
  static std::set<const char*> added;
  if (!added.insert(css).second) return;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen keeps its own reference to the provider.
  g_object_unref(provider);
}

// The content must not have a parent yet and the window must still be empty, as a GtkWindow holds
// a single child. The returned box belongs to the overlay, so the caller gets no reference to
// release.
GtkWidget* install_overlay_title_bar(GtkWindow* window, GtkWidget* content,
                                     LogicalPosition controls_position) {
  gtk_window_set_decorated(window, FALSE);
  // Before the page's first paint the window shows the web view's own
  // default background rather than the toolkit's.
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window)), "mervo-window");
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  GtkWidget* controls = build_overlay_controls(window, controls_position);
  // Added before the strips, so a visible strip wins where they overlap: controls at x = 3 would
  // lose 2 pixels to the west strip.
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), controls);
  add_resize_edges(window, GTK_OVERLAY(overlay));
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show_all(overlay);
  return controls;
}

GdkPixbuf* pixbuf_from_rgba(const RgbaImage& image) {
  // The size must match exactly, as GDK reads rows of width * 4 bytes without padding: a 2 by 3
  // image needs 24 bytes. Anything else, or an empty image, gives null.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return nullptr;
  }
  // g_bytes_new copies the pixels and the pixbuf keeps a reference to that copy, so the image may
  // go away after the call. The caller owns the returned pixbuf.
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace mervo::platform::gtk
