// The undo and redo keys in the page's fields and editors. The web view
// binds the other editing keys itself but not these, so the shell runs the
// engine's undo and redo for a key that the page left alone; a page whose
// editor cancels the keydown keeps the key.

#include "backend/gtk/gtk_internal.h"
#include "menu/editing_keys.h"

namespace mervo::platform::gtk {
namespace {

// Connected after the web view's own handler. The web view hands a key to
// the page and stops it there; when the page did not cancel its keydown
// and the engine did nothing with it, the web view emits the key once more
// and lets it through, so only keys the page left alone arrive here.
gboolean on_key_left_by_page(GtkWidget* widget, GdkEventKey* key, gpointer) {
  auto command = menu::undo_key_command(key_press_of(*key));
  if (!command) return FALSE;
  webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(widget), webkit_editing_command(*command));
  return TRUE;
}

}  // namespace

void connect_editing_keys(WindowState& state) {
  g_signal_connect_after(state.web_view, "key-press-event", G_CALLBACK(on_key_left_by_page), nullptr);
}

}  // namespace mervo::platform::gtk
