// What a desktop user expects of the web view beyond the page: history
// keys and mouse buttons, page zoom from the keyboard and the wheel, and a
// context menu without the browser's items that have no place here, whose
// spelling items read as on the desktop.

#include <gdk/gdkkeysyms.h>

#include <cmath>

#include "backend/gtk/gtk_internal.h"
#include "common/zoom_steps.h"

namespace mervo::platform::gtk {
namespace {

// The extra buttons of a mouse, as X numbers them.
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

void go_back(WebKitWebView* web_view) {
  if (webkit_web_view_can_go_back(web_view)) webkit_web_view_go_back(web_view);
}

void go_forward(WebKitWebView* web_view) {
  if (webkit_web_view_can_go_forward(web_view)) webkit_web_view_go_forward(web_view);
}

void step_zoom(WebKitWebView* web_view, bool in) {
  webkit_web_view_set_zoom_level(web_view, zoom::next_level(webkit_web_view_get_zoom_level(web_view), in));
}

// Taken before the page sees the key; TRUE consumes it.
gboolean on_key_pressed(GtkWidget* widget, GdkEventKey* key, gpointer) {
  auto* web_view = WEBKIT_WEB_VIEW(widget);
  const GdkModifierType modifiers = static_cast<GdkModifierType>(
      key->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK));
  if (modifiers == GDK_MOD1_MASK) {
    switch (key->keyval) {
      case GDK_KEY_Left:
      case GDK_KEY_KP_Left:
        go_back(web_view);
        return TRUE;
      case GDK_KEY_Right:
      case GDK_KEY_KP_Right:
        go_forward(web_view);
        return TRUE;
      default:
        return FALSE;
    }
  }
  // Shift is allowed with Control: "+" is a shifted key on many layouts.
  if ((modifiers & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK) return FALSE;
  switch (key->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      step_zoom(web_view, true);
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      step_zoom(web_view, false);
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:
      webkit_web_view_set_zoom_level(web_view, zoom::kDefaultLevel);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean on_button_pressed(GtkWidget* widget, GdkEventButton* press, gpointer) {
  if (press->type != GDK_BUTTON_PRESS) return FALSE;
  if (press->button == kBackButton) {
    go_back(WEBKIT_WEB_VIEW(widget));
    return TRUE;
  }
  if (press->button == kForwardButton) {
    go_forward(WEBKIT_WEB_VIEW(widget));
    return TRUE;
  }
  return FALSE;
}

// Control with the wheel zooms one step per notch; smooth scrolling adds up
// its deltas to whole notches.
gboolean on_scrolled(GtkWidget* widget, GdkEventScroll* scroll, gpointer data) {
  if ((scroll->state & GDK_CONTROL_MASK) == 0) return FALSE;
  auto* state = static_cast<WindowState*>(data);
  auto* web_view = WEBKIT_WEB_VIEW(widget);
  switch (scroll->direction) {
    case GDK_SCROLL_UP:
      step_zoom(web_view, true);
      return TRUE;
    case GDK_SCROLL_DOWN:
      step_zoom(web_view, false);
      return TRUE;
    case GDK_SCROLL_SMOOTH: {
      state->zoom_scroll += scroll->delta_y;
      while (std::abs(state->zoom_scroll) >= 1.0) {
        const bool in = state->zoom_scroll < 0;
        state->zoom_scroll += in ? 1.0 : -1.0;
        step_zoom(web_view, in);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Items that open new windows, hand things to a browser's tools, or leave
// the app in place of the page.
bool belongs_to_a_browser(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return true;
    default:
      return false;
  }
}

// The spelling items under the names a desktop user knows; nullptr keeps
// the engine's label.
const char* spelling_label(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      return "_Ignore";
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      return "_Add to Dictionary";
    default:
      return nullptr;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer data) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  guint position = 0;
  for (GList* entry = items; entry != nullptr; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (belongs_to_a_browser(action)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    // The engine's guesses come first, as it lists them.
    if (const char* label = spelling_label(action)) {
      webkit_context_menu_insert(menu,
                                 webkit_context_menu_item_new_from_stock_action_with_label(action, label),
                                 static_cast<gint>(position));
      webkit_context_menu_remove(menu, item);
    }
    ++position;
  }
  g_list_free(items);
  // No separator first, last or next to another.
  bool previous_was_separator = true;
  items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* entry = items; entry != nullptr; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && (previous_was_separator || entry->next == nullptr)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    previous_was_separator = separator;
  }
  g_list_free(items);
  // An empty menu is not shown.
  if (webkit_context_menu_get_n_items(menu) == 0) return TRUE;
  static_cast<WindowState*>(data)->backend->context_menu_about_to_show(menu);
  return FALSE;
}

// Every new window is refused; the address goes to the window's handler,
// which may open it elsewhere.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri != nullptr && state->on_new_window_request) state->on_new_window_request(uri);
  return nullptr;
}

}  // namespace

void connect_web_view_habits(WindowState& state) {
  connect_download_policy(state.web_view);
  GtkWidget* widget = GTK_WIDGET(state.web_view);
  gtk_widget_add_events(
      widget, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect(widget, "key-press-event", G_CALLBACK(on_key_pressed), &state);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(on_button_pressed), &state);
  g_signal_connect(widget, "scroll-event", G_CALLBACK(on_scrolled), &state);
  g_signal_connect(widget, "context-menu", G_CALLBACK(on_context_menu), &state);
  g_signal_connect(widget, "create", G_CALLBACK(on_create), &state);
  connect_script_dialogs(state);
  connect_local_pages(state);
  connect_editing_keys(state);
}

}  // namespace mervo::platform::gtk
