// Find in page: Control+F opens a small bar over the top right of the page
// that finds text with the engine's find controller, counts the matches and
// steps through them. A page that takes Control+F itself keeps it: the bar
// answers only keys the page left alone.

#include <gdk/gdkkeysyms.h>

#include "backend/gtk/gtk_internal.h"
#include "backend_scripts.h"
#include "common/find_matches.h"

namespace mervo::platform::gtk {
namespace {

constexpr const char* kFindBarCss = R"css(
.mervo-find-bar {
  padding: 4px 6px; margin-right: 24px; border: 1px solid alpha(currentColor, 0.25); border-top-width: 0;
  border-radius: 0 0 6px 6px;
}
.mervo-find-bar .mervo-find-count { opacity: 0.75; }
)css";

constexpr const char* kFindBarKey = "mervo-find-bar";
constexpr auto kNoFlags = static_cast<GConnectFlags>(0);

// A world of the shell's own, so that the page never sees what is kept there.
constexpr const char* kFindWorld = "mervo-find";

constexpr auto kFindOptions =
    static_cast<WebKitFindOptions>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

// One window's bar; owned by its widget.
struct FindBar {
  std::weak_ptr<WindowState> state;
  WebKitWebView* web_view = nullptr;  // weak: null once the web view is gone
  GtkWidget* widget = nullptr;
  GtkWidget* entry = nullptr;
  GtkWidget* count = nullptr;
  // Moves to the next (+1) or previous (-1) match since the last search.
  std::int64_t steps = 0;
  // The last count the engine answered; unset until the search's count arrives.
  std::optional<unsigned> matches;
  // The engine searches the entry's text. A reopened bar searches only once
  // asked: the engine's selection of a match would take the clipboard's
  // primary selection, and with it the entry's selected text that typing
  // is meant to replace.
  bool searched = false;
};

void install_css() { add_screen_css_once(kFindBarCss); }

FindBar* bar_of(gpointer widget) {
  return static_cast<FindBar*>(g_object_get_data(G_OBJECT(widget), kFindBarKey));
}

GtkBackend* backend_of(const FindBar& bar) {
  auto state = bar.state.lock();
  return state && !state->destroyed ? state->backend : nullptr;
}

void run_in_page(const FindBar& bar, std::string_view script) {
  if (bar.web_view == nullptr) return;
  webkit_web_view_evaluate_javascript(bar.web_view, script.data(), static_cast<gssize>(script.size()),
                                      kFindWorld, nullptr, nullptr, nullptr, nullptr);
}

WebKitFindController* controller_of(const FindBar& bar) {
  return bar.web_view ? webkit_web_view_get_find_controller(bar.web_view) : nullptr;
}

void show_count(FindBar& bar, const std::string& text) {
  if (text == gtk_label_get_text(GTK_LABEL(bar.count))) return;
  gtk_label_set_text(GTK_LABEL(bar.count), text.c_str());
  if (GtkBackend* backend = backend_of(bar)) backend->find_count_shown(text);
}

void update_count(FindBar& bar) {
  if (bar.matches) show_count(bar, find::count_text(bar.steps, *bar.matches));
}

void mark_failure(FindBar& bar, bool failed) {
  GtkStyleContext* style = gtk_widget_get_style_context(bar.entry);
  if (failed) {
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  } else {
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
  }
}

// A new search from the first match for the entry's text.
void search(FindBar& bar) {
  WebKitFindController* controller = controller_of(bar);
  if (controller == nullptr) return;
  const char* text = gtk_entry_get_text(GTK_ENTRY(bar.entry));
  bar.steps = 0;
  bar.matches.reset();
  bar.searched = *text != '\0';
  mark_failure(bar, false);
  if (!bar.searched) {
    webkit_find_controller_search_finish(controller);
    show_count(bar, {});
    return;
  }
  webkit_find_controller_count_matches(controller, text, kFindOptions, find::kMaxCountedMatches);
  webkit_find_controller_search(controller, text, kFindOptions, find::kMaxCountedMatches);
}

void step(FindBar& bar, bool forward) {
  WebKitFindController* controller = controller_of(bar);
  if (controller == nullptr || *gtk_entry_get_text(GTK_ENTRY(bar.entry)) == '\0') return;
  if (!bar.searched) {
    search(bar);
    return;
  }
  if (bar.matches == 0u) return;
  bar.steps += forward ? 1 : -1;
  if (forward) {
    webkit_find_controller_search_next(controller);
  } else {
    webkit_find_controller_search_previous(controller);
  }
  update_count(bar);
}

bool is_open(const FindBar& bar) { return gtk_widget_get_visible(bar.widget); }

void report_shown(FindBar& bar) {
  if (GtkBackend* backend = backend_of(bar)) backend->find_bar_shown(bar.widget, is_open(bar));
}

void open_bar(FindBar& bar) {
  if (bar.web_view && gtk_widget_has_focus(GTK_WIDGET(bar.web_view)))
    run_in_page(bar, scripts::find_note_field);
  const bool was_open = is_open(bar);
  gtk_widget_show(bar.widget);
  // Focusing the entry selects its text, so that typing starts a new search.
  gtk_widget_grab_focus(bar.entry);
  if (!was_open) report_shown(bar);
}

// The focus goes back to the web view, which gives it back to the page's
// element that had it, with its caret.
void close_bar(FindBar& bar) {
  if (!is_open(bar)) return;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(gtk_widget_get_toplevel(bar.widget)));
  const bool bar_had_focus = focus != nullptr && gtk_widget_is_ancestor(focus, bar.widget);
  if (WebKitFindController* controller = controller_of(bar)) webkit_find_controller_search_finish(controller);
  bar.searched = false;
  gtk_widget_hide(bar.widget);
  show_count(bar, {});
  if (bar_had_focus && bar.web_view) {
    gtk_widget_grab_focus(GTK_WIDGET(bar.web_view));
    run_in_page(bar, scripts::find_restore_field);
  }
  report_shown(bar);
}

GdkModifierType modifiers_of(const GdkEventKey& key) {
  return static_cast<GdkModifierType>(key.state &
                                      (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK));
}

bool is_find_key(const GdkEventKey& key) {
  return modifiers_of(key) == GDK_CONTROL_MASK && (key.keyval == GDK_KEY_f || key.keyval == GDK_KEY_F);
}

// F3 and Shift+F3: the next or previous match. Null for any other key.
std::optional<bool> step_key_direction(const GdkEventKey& key) {
  const GdkModifierType modifiers = modifiers_of(key);
  if (key.keyval != GDK_KEY_F3 || (modifiers & ~GDK_SHIFT_MASK) != 0) return std::nullopt;
  return modifiers == 0;
}

gboolean on_entry_key_pressed(GtkWidget*, GdkEventKey* key, gpointer data) {
  FindBar& bar = *bar_of(data);
  const GdkModifierType modifiers = modifiers_of(*key);
  switch (key->keyval) {
    case GDK_KEY_Escape:
      if (modifiers != 0) return FALSE;
      close_bar(bar);
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      if ((modifiers & ~GDK_SHIFT_MASK) != 0) return FALSE;
      step(bar, modifiers == 0);
      return TRUE;
    default:
      break;
  }
  if (std::optional<bool> forward = step_key_direction(*key)) {
    step(bar, *forward);
    return TRUE;
  }
  if (is_find_key(*key)) {
    open_bar(bar);
    return TRUE;
  }
  return FALSE;
}

// Keys the page left alone: its keydown was not cancelled and the engine
// did nothing with them.
gboolean on_page_left_key(GtkWidget*, GdkEventKey* key, gpointer data) {
  FindBar& bar = *bar_of(data);
  if (is_find_key(*key)) {
    open_bar(bar);
    return TRUE;
  }
  if (!is_open(bar)) return FALSE;
  if (std::optional<bool> forward = step_key_direction(*key)) {
    step(bar, *forward);
    return TRUE;
  }
  return FALSE;
}

// Keys typed in the bar are the entry's first: the window's menu keys would
// otherwise paste, copy or select all in the page instead. Keys the entry
// leaves alone go on to the window's handling.
gboolean on_window_key_pressed(GtkWidget* window, GdkEventKey* key, gpointer data) {
  FindBar& bar = *bar_of(data);
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  if (!is_open(bar) || focus == nullptr || !gtk_widget_is_ancestor(focus, bar.widget)) return FALSE;
  return gtk_window_propagate_key_event(GTK_WINDOW(window), key);
}

void on_counted_matches(WebKitFindController*, guint match_count, gpointer data) {
  FindBar& bar = *bar_of(data);
  if (!is_open(bar) || !bar.searched) return;
  bar.matches = match_count;
  update_count(bar);
}

void on_found_text(WebKitFindController*, guint, gpointer data) { mark_failure(*bar_of(data), false); }

void on_failed_to_find_text(WebKitFindController*, gpointer data) { mark_failure(*bar_of(data), true); }

// A new document ends the search; the next Control+F starts afresh.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  FindBar& bar = *bar_of(data);
  close_bar(bar);
  gtk_entry_set_text(GTK_ENTRY(bar.entry), "");
}

void on_entry_changed(GtkEditable*, gpointer data) {
  FindBar& bar = *bar_of(data);
  if (is_open(bar)) search(bar);
}

void on_next_clicked(GtkButton*, gpointer data) { step(*bar_of(data), true); }
void on_previous_clicked(GtkButton*, gpointer data) { step(*bar_of(data), false); }
void on_close_clicked(GtkButton*, gpointer data) { close_bar(*bar_of(data)); }
void on_next_match(GtkSearchEntry*, gpointer data) { step(*bar_of(data), true); }
void on_previous_match(GtkSearchEntry*, gpointer data) { step(*bar_of(data), false); }

// Buttons never take the focus: it stays in the entry.
GtkWidget* icon_button(const char* icon, const char* tooltip, GCallback action, GtkWidget* widget) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_widget_set_can_focus(button, FALSE);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  g_signal_connect(button, "clicked", action, widget);
  return button;
}

GtkWidget* build_bar(const std::shared_ptr<WindowState>& state) {
  install_css();
  auto* bar = new FindBar{};
  bar->state = state;
  bar->web_view = state->web_view;
  g_object_add_weak_pointer(G_OBJECT(bar->web_view), reinterpret_cast<gpointer*>(&bar->web_view));

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  bar->widget = row;
  g_object_set_data_full(G_OBJECT(row), kFindBarKey, bar, [](gpointer data) {
    auto* owned = static_cast<FindBar*>(data);
    if (owned->web_view) {
      g_object_remove_weak_pointer(G_OBJECT(owned->web_view), reinterpret_cast<gpointer*>(&owned->web_view));
    }
    delete owned;
  });
  GtkStyleContext* style = gtk_widget_get_style_context(row);
  gtk_style_context_add_class(style, GTK_STYLE_CLASS_BACKGROUND);
  gtk_style_context_add_class(style, "mervo-find-bar");
  gtk_widget_set_halign(row, GTK_ALIGN_END);
  gtk_widget_set_valign(row, GTK_ALIGN_START);

  bar->entry = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(bar->entry), "Find in page");
  gtk_entry_set_width_chars(GTK_ENTRY(bar->entry), 22);
  g_signal_connect(bar->entry, "key-press-event", G_CALLBACK(on_entry_key_pressed), row);
  g_signal_connect(bar->entry, "changed", G_CALLBACK(on_entry_changed), row);
  g_signal_connect(bar->entry, "next-match", G_CALLBACK(on_next_match), row);
  g_signal_connect(bar->entry, "previous-match", G_CALLBACK(on_previous_match), row);
  bar->count = gtk_label_new(nullptr);
  gtk_label_set_width_chars(GTK_LABEL(bar->count), 10);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar->count), "mervo-find-count");

  GtkWidget* steps = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(steps), GTK_STYLE_CLASS_LINKED);
  gtk_box_pack_start(
      GTK_BOX(steps),
      icon_button("go-up-symbolic", "Previous match (Shift+Enter)", G_CALLBACK(on_previous_clicked), row),
      FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(steps),
                     icon_button("go-down-symbolic", "Next match (Enter)", G_CALLBACK(on_next_clicked), row),
                     FALSE, FALSE, 0);
  GtkWidget* close =
      icon_button("window-close-symbolic", "Close (Escape)", G_CALLBACK(on_close_clicked), row);
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);

  gtk_box_pack_start(GTK_BOX(row), bar->entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), bar->count, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), steps, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), close, FALSE, FALSE, 0);
  gtk_widget_show_all(row);
  gtk_widget_hide(row);
  gtk_widget_set_no_show_all(row, TRUE);
  return row;
}

}  // namespace

void install_find_bar(const std::shared_ptr<WindowState>& state) {
  GtkWidget* web_view = GTK_WIDGET(state->web_view);
  GtkWidget* overlay = gtk_widget_get_parent(web_view);
  if (!GTK_IS_OVERLAY(overlay)) return;
  GtkWidget* bar = build_bar(state);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar);
  // Under the permission prompt, which was there first.
  gtk_overlay_reorder_overlay(GTK_OVERLAY(overlay), bar, 0);

  // Connected to the bar, so that nothing reaches it once it is gone.
  g_signal_connect_object(state->window, "key-press-event", G_CALLBACK(on_window_key_pressed), bar, kNoFlags);
  g_signal_connect_object(web_view, "key-press-event", G_CALLBACK(on_page_left_key), bar, G_CONNECT_AFTER);
  g_signal_connect_object(web_view, "load-changed", G_CALLBACK(on_load_changed), bar, kNoFlags);
  WebKitFindController* controller = webkit_web_view_get_find_controller(state->web_view);
  g_signal_connect_object(controller, "counted-matches", G_CALLBACK(on_counted_matches), bar, kNoFlags);
  g_signal_connect_object(controller, "found-text", G_CALLBACK(on_found_text), bar, kNoFlags);
  g_signal_connect_object(controller, "failed-to-find-text", G_CALLBACK(on_failed_to_find_text), bar,
                          kNoFlags);
}

}  // namespace mervo::platform::gtk
