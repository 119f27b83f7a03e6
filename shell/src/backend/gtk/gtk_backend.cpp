// The window shell on GTK 3 and WebKitGTK 4.1: the event loop, the web
// context every web view shares, and the window registry. Windows, web
// views, events, decorations and monitors have a file each beside this one.

#include <utility>

#include "backend/gtk/gtk_internal.h"

namespace mervo::platform {
namespace gtk {
namespace {

struct PostedTask {
  std::function<void()> task;
};

gboolean run_posted_task(gpointer data) {
  static_cast<PostedTask*>(data)->task();
  return G_SOURCE_REMOVE;
}

void delete_posted_task(gpointer data) { delete static_cast<PostedTask*>(data); }

}  // namespace

void GtkBackend::set_up_web_context(WebKitWebsiteDataManager* data_manager) {
  web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  connect_download_signals(web_context_);
  connect_notification_permissions(*this, web_context_);

  web_context_created(web_context_, data_manager);
  g_object_unref(data_manager);
}

void GtkBackend::register_scheme(const std::string& scheme) {
  if (!registered_schemes_.insert(scheme).second) return;
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), on_scheme_request, this, nullptr);
  // Secure and CORS-enabled, so that https pages may fetch it.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void GtkBackend::window_mapped() {
  if (std::exchange(set_up_after_first_window_, true)) return;
  // After the first page's frames: spell checking is only needed once
  // someone types, and loading its dictionaries (3 to 4 ms) held the first
  // load back.
  g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer data) -> gboolean {
        set_up_spell_checking(static_cast<GtkBackend*>(data)->web_context_);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

bool GtkBackend::hand_over_to_running_instance() {
  if (!on_second_start_ || application_id_.empty() || !g_application_id_is_valid(application_id_.c_str())) {
    return false;
  }
  single_instance_ = g_application_new(application_id_.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(single_instance_, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* backend = static_cast<GtkBackend*>(data);
                     if (backend->on_second_start_) backend->on_second_start_();
                   }),
                   this);
  // Without a session bus registration fails and this start runs on its own.
  GError* error = nullptr;
  if (!g_application_register(single_instance_, nullptr, &error)) {
    g_clear_error(&error);
    g_clear_object(&single_instance_);
    return false;
  }
  if (!g_application_get_is_remote(single_instance_)) return false;
  g_application_activate(single_instance_);
  // The activation is a message on the bus; make sure it has left.
  if (GDBusConnection* bus = g_application_get_dbus_connection(single_instance_)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  g_clear_object(&single_instance_);
  return true;
}

Result<int> GtkBackend::run(std::function<Status()> on_ready) {
  ui_thread_ = std::this_thread::get_id();
  install_end_signal_handlers();
  if (!application_id_.empty()) g_set_prgname(application_id_.c_str());
  // Neither the single-instance check nor the data manager needs the
  // display, and the data manager starts the engine's network process, which
  // takes as long to start as a web process: the earlier it starts, the
  // sooner its connection to the start address is ready (made ahead of the
  // first load), here while the toolkit initialises.
  if (hand_over_to_running_instance()) {
    loop_ended_ = true;
    return 0;
  }
  reached(StartupStep::single_instance_checked);
  WebKitWebsiteDataManager* data_manager =
      make_website_data_manager(application_id_.empty() ? std::string("mervo") : application_id_);
  reached(StartupStep::website_data_manager_made);
  if (!gtk_init_check(nullptr, nullptr)) {
    g_object_unref(data_manager);
    loop_ended_ = true;
    return make_error("failed to initialise GTK: cannot open the display");
  }
  // The window class is the identifier as it stands (GTK's initialisation
  // would capitalise it), so that the desktop entry's StartupWMClass finds
  // the window.
  if (!application_id_.empty()) gdk_set_program_class(application_id_.c_str());
  reached(StartupStep::toolkit_ready);
  color_scheme_ = follow_desktop_color_scheme();
  reached(StartupStep::desktop_look_followed);
  set_up_web_context(data_manager);

  Status ready = on_ready();
  if (!ready) {
    loop_ended_ = true;
    return ready.error();
  }
  if (!quit_requested_) {
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
  }
  loop_ended_ = true;
  return exit_code_.load();
}

std::optional<WindowHandle> GtkBackend::find_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  return WindowHandle(std::make_shared<GtkWindowHandle>(found->second));
}

std::shared_ptr<WindowState> GtkBackend::state_for_web_view(WebKitWebView* web_view) {
  std::lock_guard lock(windows_mutex_);
  for (const auto& [label, state] : windows_) {
    if (state->web_view == web_view) return state;
  }
  return nullptr;
}

void GtkBackend::forget_window(WindowState* state) {
  bool last_window = false;
  {
    std::lock_guard lock(windows_mutex_);
    auto found = windows_.find(state->label);
    if (found != windows_.end() && found->second.get() == state) windows_.erase(found);
    last_window = windows_.empty();
  }
  // Closing the last window ends the application; a quit waiting for the
  // pages' answers no longer waits for this one.
  if (last_window) {
    quit(closing_all_ ? closing_exit_code_ : 0);
  } else if (quit_asking_pages_) {
    post_to_ui([this] { quit_once_every_page_agreed(); });
  }
}

std::vector<std::string> GtkBackend::window_labels() {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, state] : windows_) labels.push_back(label);
  return labels;
}

void GtkBackend::post_to_ui(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted_task, new PostedTask{std::move(task)}, delete_posted_task);
}

void GtkBackend::quit(int exit_code) {
  exit_code_ = exit_code;
  quit_requested_ = true;
  post_to_ui([this] {
    if (loop_running_) gtk_main_quit();
  });
}

}  // namespace gtk

std::unique_ptr<Backend> make_backend() { return std::make_unique<gtk::GtkBackend>(); }

}  // namespace mervo::platform
