// The origin bar: while the top page is outside the hosted application, a
// thin bar above it names the page's origin and whether the connection is
// secure, with a way back to the application and a way out to the browser.
// There is no address bar, so without it a site that fills the window
// could not be told from the application.

#include "backend/gtk/gtk_internal.h"

namespace mervo::platform::gtk {
namespace {

// Builds the bar once per window and then lets page loads drive it. make_room_for_origin_bar wraps
// the window's content in a vertical box, and install_origin_bar needs that box to put the hidden
// bar above the content, so the first must run before the second. From then on each committed load
// asks the window state's outside_origin about the new address: an origin in reply fills and shows
// the bar, none hides it, and the backend is told of either change. The buttons work from the
// address kept by the last show.
constexpr const char* kOriginBarCss = R"css(
.mervo-origin-bar {
  background-color: #f2f2f7; color: #1d1d1f; border-bottom: 1px solid rgba(0, 0, 0, 0.15);
  padding: 3px 10px; font-size: 0.9em;
}
.mervo-origin-bar .mervo-origin { font-weight: 600; }
.mervo-origin-bar .mervo-not-secure { color: #c5221f; }
.mervo-origin-bar button { padding: 1px 10px; min-height: 0; }
)css";

// Widgets of one window's bar; owned by the bar.
struct OriginBar {
  // Weak, so the bar does not keep the window state alive; the button handlers lock it and do
  // nothing once it is gone or marked destroyed.
  std::weak_ptr<WindowState> state;
  GtkWidget* icon = nullptr;
  GtkWidget* origin = nullptr;
  GtkWidget* security = nullptr;
  // The full address for the browser button, while the label shows only the origin; emptied when
  // the bar is hidden.
  std::string shown_url;
};

constexpr const char* kOriginBarKey = "mervo-origin-bar";

void install_css() { add_screen_css_once(kOriginBarCss); }

OriginBar* bar_of(GtkWidget* bar) {
  return static_cast<OriginBar*>(g_object_get_data(G_OBJECT(bar), kOriginBarKey));
}

void on_back_to_app(GtkButton*, gpointer data) {
  auto state = static_cast<OriginBar*>(data)->state.lock();
  if (state && !state->destroyed) load_from_shell(*state, state->first_url);
}

void on_open_in_browser(GtkButton*, gpointer data) {
  auto* bar = static_cast<OriginBar*>(data);
  auto state = bar->state.lock();
  if (state && !state->destroyed && state->on_open_in_browser) state->on_open_in_browser(bar->shown_url);
}

// The bar is the window's title bar while it shows: it moves the window.
gboolean on_bar_pressed(GtkWidget* widget, GdkEventButton* event, gpointer) {
  // The second press of a double click also arrives as GDK_2BUTTON_PRESS, which is passed on and
  // starts no drag.
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return FALSE;
  gtk_window_begin_move_drag(GTK_WINDOW(gtk_widget_get_toplevel(widget)), GDK_BUTTON_PRIMARY,
                             static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time);
  return TRUE;
}

GtkWidget* bar_button(const char* label, GCallback action, OriginBar* bar) {
  GtkWidget* button = gtk_button_new_with_label(label);
  // Keeps keyboard focus from moving to the bar; the button can still be clicked.
  gtk_widget_set_can_focus(button, FALSE);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  g_signal_connect(button, "clicked", action, bar);
  return button;
}

GtkWidget* build_bar(const std::shared_ptr<WindowState>& state) {
  install_css();
  auto* bar = new OriginBar{state, nullptr, nullptr, nullptr, {}};
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_style_context_add_class(gtk_widget_get_style_context(row), "mervo-origin-bar");
  bar->icon = gtk_image_new();
  bar->origin = gtk_label_new(nullptr);
  // A long origin loses its middle, so both the scheme and the end of the host stay readable.
  gtk_label_set_ellipsize(GTK_LABEL(bar->origin), PANGO_ELLIPSIZE_MIDDLE);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar->origin), "mervo-origin");
  bar->security = gtk_label_new(nullptr);
  gtk_box_pack_start(GTK_BOX(row), bar->icon, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), bar->origin, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), bar->security, FALSE, FALSE, 0);
  // Children packed at the end run from the right edge inwards: this button is rightmost and the
  // way back stands to its left.
  gtk_box_pack_end(GTK_BOX(row), bar_button("Open in Browser", G_CALLBACK(on_open_in_browser), bar), FALSE,
                   FALSE, 0);
  gtk_box_pack_end(GTK_BOX(row), bar_button("Back to Mervo", G_CALLBACK(on_back_to_app), bar), FALSE, FALSE,
                   0);

  // A GtkBox has no window of its own to receive presses, so the row sits in an event box.
  GtkWidget* frame = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(frame), row);
  gtk_widget_add_events(frame, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(frame, "button-press-event", G_CALLBACK(on_bar_pressed), nullptr);
  // Ties the OriginBar to the frame's lifetime; the buttons inside the frame hold the same plain
  // pointer.
  g_object_set_data_full(G_OBJECT(frame), kOriginBarKey, bar,
                         [](gpointer data) { delete static_cast<OriginBar*>(data); });
  gtk_widget_show_all(row);
  // Only the row was shown above. The frame stays hidden, even through a gtk_widget_show_all on
  // the window, until show_bar shows it.
  gtk_widget_set_no_show_all(frame, TRUE);
  return frame;
}

void show_bar(WindowState& state, const std::string& url, const std::string& origin) {
  OriginBar* bar = bar_of(state.origin_bar);
  // A page that came over TLS: it committed, so the engine accepted its
  // certificate (the shell never makes an exception for one).
  GTlsCertificate* certificate = nullptr;
  const bool secure =
      webkit_web_view_get_tls_info(state.web_view, &certificate, nullptr) && certificate != nullptr;
  bar->shown_url = url;
  gtk_label_set_text(GTK_LABEL(bar->origin), origin.c_str());
  gtk_label_set_text(GTK_LABEL(bar->security), secure ? "Secure connection" : "Not secure");
  GtkStyleContext* style = gtk_widget_get_style_context(bar->security);
  // The label is reused from page to page: after an http page, an https page must drop the class
  // or its text would stay red.
  if (secure) {
    gtk_style_context_remove_class(style, "mervo-not-secure");
  } else {
    gtk_style_context_add_class(style, "mervo-not-secure");
  }
  gtk_image_set_from_icon_name(GTK_IMAGE(bar->icon),
                               secure ? "channel-secure-symbolic" : "channel-insecure-symbolic",
                               GTK_ICON_SIZE_MENU);
  gtk_widget_set_tooltip_text(state.origin_bar, ("This page is not part of Mervo: " + url).c_str());
  gtk_widget_show(state.origin_bar);
  state.backend->origin_bar_changed(state.origin_bar, origin, secure);
}

void hide_bar(WindowState& state) {
  // Moving between the application's own pages ends here, so the backend hears only of a bar that
  // was really showing.
  if (!gtk_widget_get_visible(state.origin_bar)) return;
  bar_of(state.origin_bar)->shown_url.clear();
  gtk_widget_hide(state.origin_bar);
  state.backend->origin_bar_changed(state.origin_bar, {}, false);
}

// The top page's origin is known, with its certificate, once it commits.
void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* state = static_cast<WindowState*>(data);
  const char* uri = webkit_web_view_get_uri(web_view);
  std::string url = uri ? uri : "";
  // No address counts as inside the application, so the bar hides.
  std::optional<std::string> origin = url.empty() ? std::nullopt : state->outside_origin(url);
  if (origin) {
    show_bar(*state, url, *origin);
  } else {
    hide_bar(*state);
  }
}

}  // namespace

void make_room_for_origin_bar(WindowState& state) {
  if (!state.outside_origin) return;
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(state.window));
  if (content == nullptr) return;
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Removing the content drops the window's reference; this one keeps it alive until the column
  // holds its own.
  g_object_ref(content);
  gtk_container_remove(GTK_CONTAINER(state.window), content);
  gtk_box_pack_start(GTK_BOX(column), content, TRUE, TRUE, 0);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(state.window), column);
  gtk_widget_show(column);
}

void install_origin_bar(const std::shared_ptr<WindowState>& state) {
  if (!state->outside_origin) return;
  GtkWidget* column = gtk_bin_get_child(GTK_BIN(state->window));
  if (!GTK_IS_BOX(column)) return;
  state->origin_bar = build_bar(state);
  gtk_box_pack_start(GTK_BOX(column), state->origin_bar, FALSE, FALSE, 0);
  // Packing put the bar below the content; position 0 moves it to the top.
  gtk_box_reorder_child(GTK_BOX(column), state->origin_bar, 0);
  g_signal_connect(state->web_view, "load-changed", G_CALLBACK(on_load_changed), state.get());
}

}  // namespace mervo::platform::gtk
