// What only the X11 backend of GDK can answer. Xlib's headers define
// macros (Status among them) that clash with the shell's names, so they
// stay in this file.

#include "backend/gtk/gtk_internal.h"
// After the shell's headers, so that Xlib's macros cannot touch them.
#include <gdk/gdkx.h>

namespace mervo::platform::gtk {

guint32 focus_request_time(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(gdk_window);
}

}  // namespace mervo::platform::gtk
