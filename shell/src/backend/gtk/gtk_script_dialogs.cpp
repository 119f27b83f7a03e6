// The page's alert, confirm and prompt dialogs and the engine's question
// before a page with unsaved work is left: shown as the application's own
// dialogs, titled with its name rather than the page's address.

#include "backend/gtk/gtk_internal.h"

namespace mervo::platform::gtk {
namespace {

constexpr const char* kDialogTitle = "Mervo";

struct OpenDialog {
  WebKitScriptDialog* dialog;  // one reference, released on answer
  GtkWidget* entry = nullptr;  // prompt only
};

void on_dialog_response(GtkDialog* widget, gint response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  const bool accepted = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(open->dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(open->dialog, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Cancelling leaves the text unset: prompt() answers null.
      if (accepted)
        webkit_script_dialog_prompt_set_text(open->dialog, gtk_entry_get_text(GTK_ENTRY(open->entry)));
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  gtk_widget_destroy(GTK_WIDGET(widget));
}

// Also reached without an answer when the window goes first: the page then
// gets the dialog's default (not confirmed, no text).
void on_dialog_destroyed(GtkWidget*, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  webkit_script_dialog_close(open->dialog);
  webkit_script_dialog_unref(open->dialog);
  delete open;
}

gboolean on_script_dialog(WebKitWebView* web_view, WebKitScriptDialog* dialog, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(web_view));
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;

  GtkWidget* widget = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      leaving ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s",
      leaving ? "Leave this page? Changes you made may not be saved."
              : webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(widget), kDialogTitle);
  auto* open = new OpenDialog{webkit_script_dialog_ref(dialog)};
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      gtk_dialog_add_button(GTK_DIALOG(widget), "_OK", GTK_RESPONSE_OK);
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      gtk_dialog_add_buttons(GTK_DIALOG(widget), "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK,
                             nullptr);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      gtk_dialog_add_buttons(GTK_DIALOG(widget), "_Stay", GTK_RESPONSE_CANCEL, "_Leave", GTK_RESPONSE_OK,
                             nullptr);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
      gtk_dialog_add_buttons(GTK_DIALOG(widget), "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK,
                             nullptr);
      open->entry = gtk_entry_new();
      gtk_entry_set_text(GTK_ENTRY(open->entry), webkit_script_dialog_prompt_get_default_text(dialog));
      gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
      gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget))), open->entry,
                       FALSE, FALSE, 0);
      gtk_widget_show(open->entry);
      break;
    }
  }
  // Staying is the safe answer to the question about leaving.
  gtk_dialog_set_default_response(GTK_DIALOG(widget), leaving ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
  g_signal_connect(widget, "response", G_CALLBACK(on_dialog_response), open);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_dialog_destroyed), open);
  gtk_widget_show(widget);
  return TRUE;
}

}  // namespace

void connect_script_dialogs(WebKitWebView* web_view) {
  g_signal_connect(web_view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace mervo::platform::gtk
