// The page's alert, confirm and prompt dialogs and the engine's question
// before a page with unsaved work is left: shown as the application's own
// dialogs, titled with its name when they come from the hosted app's own
// pages, and with the asking page's host otherwise ("evil.test says").
//
// The engine does not say which frame opened a dialog. Every frame's
// alert, confirm and prompt announce themselves on their document first;
// the frame's copy of an isolated script world, which page script cannot
// reach, hears that and reports the document's origin to the shell just
// before the dialog arrives. A dialog that nothing vouched for is titled
// as nobody's.

#include <utility>

#include "backend/gtk/gtk_internal.h"
#include "backend_scripts.h"

namespace mervo::platform::gtk {
namespace {

constexpr const char* kAppTitle = "Mervo";
constexpr const char* kUnknownAsker = "This page says";

constexpr const char* kDialogWorld = "mervo-dialogs";
constexpr const char* kOriginHandler = "dialogOrigin";
// Longer than any origin the engine serialises (a host is at most 253 bytes).
constexpr std::size_t kMaxOriginBytes = 512;

// "scheme://host[:port]" as the engine serialises origins; empty for an
// address without a host.
std::string origin_of(const std::string& address) {
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return {};
  std::string origin;
  if (g_uri_get_host(uri) != nullptr && *g_uri_get_host(uri) != '\0') {
    const std::string scheme = g_uri_get_scheme(uri);
    int port = g_uri_get_port(uri);
    const bool secure = scheme == "https" || scheme == "wss";
    if ((secure && port == 443) || (!secure && (scheme == "http" || scheme == "ws") && port == 80)) port = -1;
    gchar* joined = g_uri_join(G_URI_FLAGS_NONE, scheme.c_str(), nullptr, g_uri_get_host(uri), port, "",
                               nullptr, nullptr);
    origin = joined;
    g_free(joined);
  }
  g_uri_unref(uri);
  return origin;
}

// The app's name for the hosted app's own pages (the top document on the
// start address's origin, and frames of that same origin); "host says"
// for any other origin; a neutral wording when the origin is unknown.
std::string dialog_title(const WindowState& state, const std::optional<std::string>& asker) {
  if (!asker) return kUnknownAsker;
  const std::string top = origin_of(state.committed_url);
  if (!top.empty() && *asker == top && top == origin_of(state.first_url)) return kAppTitle;
  const std::size_t host_at = asker->find("://");
  if (host_at == std::string::npos || host_at + 3 >= asker->size()) return kUnknownAsker;
  return asker->substr(host_at + 3) + " says";
}

void on_origin_reported(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto state = static_cast<std::weak_ptr<WindowState>*>(data)->lock();
  if (!state) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const std::string origin = text != nullptr ? text : "";
  g_free(text);
  if (origin.empty() || origin.size() > kMaxOriginBytes) {
    state->dialog_origin.reset();
  } else {
    state->dialog_origin = origin;
  }
}

struct OpenDialog {
  WebKitScriptDialog* dialog;  // one reference, released on answer
  std::weak_ptr<WindowState> state;
  GtkWidget* entry = nullptr;  // prompt only
};

void on_dialog_response(GtkDialog* widget, gint response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  const bool accepted = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(open->dialog)) {
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // After "Stay" no close or quit is pending: the next one asks the page
      // again.
      if (auto state = open->state.lock(); state && !accepted) {
        state->close_asked_of_page = false;
        state->backend->page_answered_quit(*state, false);
      }
      webkit_script_dialog_confirm_set_confirmed(open->dialog, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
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

gboolean on_script_dialog(WebKitWebView* web_view, WebKitScriptDialog* dialog, gpointer data) {
  auto state = static_cast<std::weak_ptr<WindowState>*>(data)->lock();
  if (!state) return FALSE;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(web_view));
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  // The question about leaving carries the shell's own text and decides
  // for the whole window: it speaks for the top document.
  std::optional<std::string> asker = std::exchange(state->dialog_origin, std::nullopt);
  if (leaving) asker = origin_of(state->committed_url);

  GtkWidget* widget = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      leaving ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s",
      leaving ? "Leave this page? Changes you made may not be saved."
              : webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(widget), dialog_title(*state, asker).c_str());
  auto* open = new OpenDialog{webkit_script_dialog_ref(dialog), state};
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

void release_weak_state(gpointer data, GClosure*) { delete static_cast<std::weak_ptr<WindowState>*>(data); }

}  // namespace

void connect_script_dialogs(WindowState& state) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(state.web_view);
  add_all_frames_script(content, scripts::dialog_report, kDialogWorld);
  add_all_frames_script(content, scripts::dialog_announce, nullptr);
  const std::string signal = std::string("script-message-received::") + kOriginHandler;
  g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_origin_reported),
                        new std::weak_ptr<WindowState>(state.weak_from_this()), release_weak_state,
                        GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_in_world(content, kOriginHandler, kDialogWorld);
  g_signal_connect_data(state.web_view, "script-dialog", G_CALLBACK(on_script_dialog),
                        new std::weak_ptr<WindowState>(state.weak_from_this()), release_weak_state,
                        GConnectFlags{});
}

}  // namespace mervo::platform::gtk
