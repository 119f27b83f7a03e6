// The question further automatic downloads of a site wait for: a modal
// dialog over the window that names the site. Alt+A allows; Alt+B, Escape
// or closing the dialog blocks.

#include "backend/gtk/gtk_internal.h"

namespace mervo::platform::gtk {
namespace {

struct OpenPrompt {
  std::function<void(bool allowed)> answer;
  bool answered = false;

  void give(bool allowed) {
    if (answered) return;
    answered = true;
    answer(allowed);
  }
};

void on_prompt_response(GtkDialog* dialog, gint response, gpointer data) {
  static_cast<OpenPrompt*>(data)->give(response == GTK_RESPONSE_ACCEPT);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Also when the window goes first: nothing waits for an answer forever.
void on_prompt_destroyed(GtkWidget*, gpointer data) {
  auto* prompt = static_cast<OpenPrompt*>(data);
  prompt->give(false);
  delete prompt;
}

}  // namespace

std::string download_prompt_title(const std::string& origin) { return "Downloads from " + origin; }

void ask_about_downloads(GtkWindow* parent, const std::string& origin,
                         std::function<void(bool allowed)> answer) {
  auto* prompt = new OpenPrompt{std::move(answer)};
  GtkWidget* widget = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s wants to download several files", origin.c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(widget), "%s",
      "Allow this site to start downloads on its own until Mervo quits? Files you download with a "
      "click are not affected.");
  gtk_window_set_title(GTK_WINDOW(widget), download_prompt_title(origin).c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(widget), "_Block", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_REJECT);
  g_signal_connect(widget, "response", G_CALLBACK(on_prompt_response), prompt);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_prompt_destroyed), prompt);
  gtk_widget_show(widget);
}

}  // namespace mervo::platform::gtk
