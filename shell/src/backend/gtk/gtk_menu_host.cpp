// The window shell as a chosen menu item sees it (menu::MenuHost): the
// window operations that the standard items ask for, on the window whose
// menu the item was chosen in, or on every window.

#include "backend/gtk/gtk_internal.h"

namespace mervo::platform::gtk {

// Carries out on GTK and WebKit what a chosen menu item asks for. activate_menu_node builds a
// GtkMenuHost for a single activation and hands it to the node, which calls back into it.
// Operations on one window go through target_window() or check the target themselves, so without a
// target they do nothing; those on all windows walk the visible part of the list from
// window_states(), a copy taken under windows_mutex_. The host shares ownership of the target's
// state, which therefore outlives an item that closes its window.
const char* webkit_editing_command(menu::EditingCommand command) {
  switch (command) {
    case menu::EditingCommand::copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case menu::EditingCommand::cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case menu::EditingCommand::paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case menu::EditingCommand::select_all:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    case menu::EditingCommand::undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case menu::EditingCommand::redo:
      return WEBKIT_EDITING_COMMAND_REDO;
  }
  return nullptr;
}

// The window shell as the items of a menu shown over target see it.
class GtkMenuHost final : public menu::MenuHost {
 public:
  GtkMenuHost(GtkBackend& backend, std::shared_ptr<WindowState> target)
      : backend_(backend), target_(std::move(target)) {}

  // A page that objects keeps every window open, so quit may return with the application still
  // running.
  void quit() override { backend_.quit_asking_pages(); }
  void close_window() override {
    if (GtkWindow* window = target_window()) gtk_window_close(window);
  }
  void minimize_window() override {
    if (GtkWindow* window = target_window()) gtk_window_iconify(window);
  }
  void toggle_maximized() override {
    GtkWindow* window = target_window();
    if (!window) return;
    gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
  }
  void toggle_fullscreen() override {
    GtkWindow* window = target_window();
    if (!window) return;
    // GTK 3 has no getter for fullscreen, so the state is read from the GdkWindow. A window not
    // yet realized has none and counts as not fullscreen.
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    if (native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN)) {
      gtk_window_unfullscreen(window);
    } else {
      gtk_window_fullscreen(window);
    }
  }
  void edit(menu::EditingCommand command) override {
    if (target_ && target_->web_view) {
      webkit_web_view_execute_editing_command(target_->web_view, webkit_editing_command(command));
    }
  }
  void show_about(const menu::AboutRecord& about) override {
    GtkWindow* window = target_window();
    backend_.show_about_dialog(about, window ? GTK_WIDGET(window) : nullptr);
  }
  void minimize_all_windows() override {
    for (const auto& state : visible_windows()) gtk_window_iconify(GTK_WINDOW(state->window));
  }
  void restore_all_windows() override {
    for (const auto& state : visible_windows()) {
      gtk_window_deiconify(GTK_WINDOW(state->window));
      gtk_window_present_with_time(GTK_WINDOW(state->window), focus_request_time(state->window));
    }
  }
  void menus_changed() override { backend_.menus_changed(); }

 private:
  GtkWindow* target_window() const {
    return target_ && !target_->destroyed ? GTK_WINDOW(target_->window) : nullptr;
  }
  // Minimized windows still count as visible to GTK, which is how restore_all_windows finds them.
  // Moving out of the loop is fine: window_states() returns a fresh vector, and windows_ keeps its
  // own pointers.
  std::vector<std::shared_ptr<WindowState>> visible_windows() const {
    std::vector<std::shared_ptr<WindowState>> visible;
    for (auto& state : backend_.window_states()) {
      if (!state->destroyed && gtk_widget_get_visible(state->window)) visible.push_back(std::move(state));
    }
    return visible;
  }

  GtkBackend& backend_;
  std::shared_ptr<WindowState> target_;
};

void GtkBackend::activate_menu_node(const menu::MenuNodePtr& node,
                                    const std::shared_ptr<WindowState>& target) {
  GtkMenuHost host(*this, target);
  node->activate(host);
}

std::vector<std::shared_ptr<WindowState>> GtkBackend::window_states() {
  // The lock covers only the copying, so callers can close windows or call GTK while they walk the
  // list without holding the mutex.
  std::lock_guard lock(windows_mutex_);
  std::vector<std::shared_ptr<WindowState>> states;
  for (const auto& [label, state] : windows_) states.push_back(state);
  return states;
}

}  // namespace mervo::platform::gtk
