/*
 * Runs the shell's GTK backend under a harness: it prints what happens on screen as lines on
 * standard output and loads the addresses it reads from standard input. TestBackend overrides the
 * hooks of GtkBackend; some print at once, others connect a GTK signal handler that prints when
 * the widget is mapped or drawn, because its coordinates are settled only then. TestBackendOptions
 * selects the proxy, the certificate and the optional reports. Output is flushed after each
 * report, since a pipe would otherwise hold the lines back from a waiting reader. Start-up steps
 * pass through one process-wide switch that the host can turn on before a backend exists.
 */
#include "testing_backend.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backend/gtk/gtk_internal.h"

namespace mervo::testing {
namespace {

// Process-wide and not a member of TestBackend, because the host's main reports steps before it
// makes the backend. Nothing here sets it back to false.
std::atomic<bool> startup_reported{false};

// Where each item of a menu that has just appeared is.
gboolean report_menu_shown(GtkWidget*, GdkEvent*, gpointer data) {
  // The signal is connected to the menu's toplevel window, so the menu itself has to come in
  // through data.
  GtkWidget* gtk_menu = GTK_WIDGET(data);
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_menu));
  for (GList* entry = children; entry; entry = entry->next) {
    GtkWidget* item = GTK_WIDGET(entry->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(item) || !gtk_widget_get_visible(item)) continue;
    GdkWindow* window = gtk_widget_get_window(item);
    if (!window) continue;
    int origin_x = 0;
    int origin_y = 0;
    // The origin is the window's place on the screen and the allocation is the item's place inside
    // that window, so their sum is a screen position. An origin of 100, 200 and an allocation at
    // 0, 24 print as 100 224.
    gdk_window_get_origin(window, &origin_x, &origin_y);
    GtkAllocation allocation;
    gtk_widget_get_allocation(item, &allocation);
    std::string label;
    GtkWidget* row = gtk_bin_get_child(GTK_BIN(item));
    // The label is looked for only in an item whose child is a box; any other item is printed with
    // an empty label. If the box holds several labels, the last one is printed.
    if (row && GTK_IS_BOX(row)) {
      GList* parts = gtk_container_get_children(GTK_CONTAINER(row));
      for (GList* part = parts; part; part = part->next) {
        if (GTK_IS_LABEL(part->data)) label = gtk_label_get_text(GTK_LABEL(part->data));
      }
      // The list returned by gtk_container_get_children belongs to the caller but the widgets in
      // it do not, so only the list is freed.
      g_list_free(parts);
    }
    std::printf("menu-item %d %d %d %d %s\n", origin_x + allocation.x, origin_y + allocation.y,
                allocation.width, allocation.height, label.c_str());
  }
  g_list_free(children);
  // Comes after the items, so a reader that sees this line already has the position of each item
  // printed for this menu.
  std::printf("menu-shown\n");
  std::fflush(stdout);
  return FALSE;
}

// Reports the menu, and each of its submenus, every time it is mapped.
// "context-menu ITEM|ITEM|...": each item as ACTION=LABEL (ACTION names the
// spelling items, "other" the rest), a separator as "-".
void report_context_menu(WebKitContextMenu* menu) {
  std::string line = "context-menu ";
  bool first = true;
  // This list belongs to the context menu, unlike the one from gtk_container_get_children, and
  // must not be freed here.
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    if (!first) line += "|";
    first = false;
    // A separator ends its turn here and gets no "=LABEL" part. A guess, a separator and another
    // item give "context-menu spelling-guess=hello|-|other=Copy".
    if (webkit_context_menu_item_is_separator(item)) {
      line += "-";
      continue;
    }
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        line += "spelling-guess";
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        line += "no-guesses";
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        line += "ignore-spelling";
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        line += "learn-spelling";
        break;
      default:
        line += "other";
        break;
    }
    // The item's label is only reachable through its deprecated action.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkAction* action = webkit_context_menu_item_get_action(item);
    const char* label = action ? gtk_action_get_label(action) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    line += "=";
    // Appending a null pointer to a std::string is undefined, so an item without an action or
    // label adds nothing after the "=".
    line += label ? label : "";
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// A GTK menu sits in a toplevel window of its own, and that window gets the map event. Submenus
// have separate windows that open later, so the function calls itself to connect each of them too.
void watch_menus_shown(GtkWidget* gtk_menu) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(gtk_menu);
  // GDK delivers map events only to windows that select structure events.
  gtk_widget_add_events(toplevel, GDK_STRUCTURE_MASK);
  g_signal_connect(toplevel, "map-event", G_CALLBACK(report_menu_shown), gtk_menu);
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_menu));
  for (GList* entry = children; entry; entry = entry->next) {
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(entry->data)))
      watch_menus_shown(submenu);
  }
  g_list_free(children);
}

// Where each label of the dialog that holds a link is on screen.
void report_links(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget)) {
    const char* markup = gtk_label_get_label(GTK_LABEL(widget));
    GdkWindow* window = gtk_widget_get_window(widget);
    // The raw label still holds its markup, which is what the search for a link needs. The line
    // printed below uses gtk_label_get_text, which returns the text without the tags.
    if (markup && std::strstr(markup, "<a href=") && window) {
      int origin_x = 0;
      int origin_y = 0;
      gdk_window_get_origin(window, &origin_x, &origin_y);
      GtkAllocation allocation;
      gtk_widget_get_allocation(widget, &allocation);
      std::printf("about-link %d %d %d %d %s\n", origin_x + allocation.x, origin_y + allocation.y,
                  allocation.width, allocation.height, gtk_label_get_text(GTK_LABEL(widget)));
    }
  }
  if (GTK_IS_CONTAINER(widget)) {
    // Visits internal children too, which gtk_container_get_children would leave out of a
    // composite widget such as a dialog.
    gtk_container_forall(
        GTK_CONTAINER(widget), [](GtkWidget* child, gpointer) { report_links(child); }, nullptr);
  }
}

gboolean report_about_dialog_shown(GtkWidget* widget, GdkEvent*, gpointer) {
  GtkAboutDialog* shown = GTK_ABOUT_DIALOG(widget);
  const char* name = gtk_about_dialog_get_program_name(shown);
  const char* version = gtk_about_dialog_get_version(shown);
  // Links are printed first, so the about-dialog line tells a reader that their positions have
  // arrived.
  report_links(widget);
  std::printf("about-dialog %s|%s\n", name ? name : "", version ? version : "");
  std::fflush(stdout);
  return FALSE;
}

// Runs only when no handler of the shell's took the link: the toolkit
// would hand it to the desktop next. Reported, and taken here so that no
// test starts a program.
gboolean report_link_to_desktop(GtkAboutDialog*, const gchar* link, gpointer) {
  std::printf("about-link-to-desktop %s\n", link ? link : "");
  std::fflush(stdout);
  return TRUE;
}

// Every button inside widget, where it is drawn: "PREFIX X Y WIDTH HEIGHT LABEL".
void report_buttons(GtkWidget* widget, const char* prefix) {
  // A button ends the descent, so nothing inside it is looked at; any other container is searched
  // through its children. Both callers are draw handlers, which run once the layout has been
  // settled.
  if (GTK_IS_BUTTON(widget)) {
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    std::printf("%s %d %d %d %d %s\n", prefix, x + allocation.x, y + allocation.y, allocation.width,
                allocation.height, gtk_button_get_label(GTK_BUTTON(widget)));
  } else if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* entry = children; entry; entry = entry->next) report_buttons(GTK_WIDGET(entry->data), prefix);
    g_list_free(children);
  }
}

// The bar's buttons where they are drawn, then what the bar says.
gboolean report_origin_bar_drawn(GtkWidget* bar, cairo_t*, gpointer data) {
  auto* said = static_cast<std::string*>(data);
  // A widget is drawn again at each repaint. Disconnecting first makes one change of the bar give
  // one report.
  g_signal_handlers_disconnect_by_func(bar, reinterpret_cast<gpointer>(report_origin_bar_drawn), data);
  report_buttons(bar, "origin-bar-button");
  std::printf("%s\n", said->c_str());
  std::fflush(stdout);
  return FALSE;
}

gboolean report_permission_prompt_drawn(GtkWidget* prompt, cairo_t*, gpointer data) {
  // Disconnects itself for the same reason as the origin bar's handler: later repaints must not
  // repeat the report.
  g_signal_handlers_disconnect_by_func(prompt, reinterpret_cast<gpointer>(report_permission_prompt_drawn),
                                       data);
  report_buttons(prompt, "permission-prompt-button");
  std::printf("permission-prompt %s\n", static_cast<std::string*>(data)->c_str());
  std::fflush(stdout);
  return FALSE;
}

// A line of standard input: an address the main window loads.
gboolean load_line_from_input(GIOChannel* channel, GIOCondition, gpointer data) {
  // The watch keeps this bare pointer, so the backend must live for as long as the watch can fire.
  auto* backend = static_cast<platform::Backend*>(data);
  gchar* line = nullptr;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  // Returning FALSE removes the watch, which is right at end of input or on an error. When no
  // whole line is there yet, the status is AGAIN and the watch stays. The line may be null here,
  // which g_free accepts.
  if (status != G_IO_STATUS_NORMAL) {
    g_free(line);
    return status == G_IO_STATUS_AGAIN ? TRUE : FALSE;
  }
  std::string address(line, length);
  g_free(line);
  while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
  // A blank line, or one that arrives before the main window exists, is dropped and the watch goes
  // on.
  if (auto window = backend->find_window("main"); window && !address.empty()) {
    (void)(*window)->load_url(address);
  }
  return TRUE;
}

gboolean report_window_mapped(GtkWidget*, GdkEvent*, gpointer) {
  report_startup_step("window-mapped");
  return FALSE;
}

// WebKit emits this signal when it is about to launch a web process, so it marks the launch and
// not the moment the process is ready.
void report_web_process_launch(WebKitWebContext*, gpointer) { report_startup_step("web-process-launch"); }

class TestBackend final : public platform::gtk::GtkBackend {
 public:
  explicit TestBackend(TestBackendOptions options) : options_(std::move(options)) {
    // Only ever turns the switch on, so an earlier enable_startup_reports keeps its effect. It
    // reads options_ because the parameter has been moved from.
    if (options_.report_startup) startup_reported = true;
  }

  Result<int> run(std::function<Status()> on_ready) override {
    report_startup_step("backend-run");
    return GtkBackend::run([on_ready = std::move(on_ready)]() -> Status {
      // The result is kept and returned unchanged, so "setup-done" is printed for a failed setup
      // as well.
      Status ready = on_ready();
      report_startup_step("setup-done");
      // Queued after the setup, so it runs when the main loop first gets to it. The default
      // priority is above that of ordinary idle work and of GTK's redraws, so the step does not
      // wait for those to finish.
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          +[](gpointer) -> gboolean {
            report_startup_step("loop-idle");
            return G_SOURCE_REMOVE;
          },
          nullptr, nullptr);
      return ready;
    });
  }

  void reached(platform::gtk::StartupStep step) override {
    switch (step) {
      case platform::gtk::StartupStep::toolkit_ready:
        report_startup_step("toolkit-ready");
        break;
      case platform::gtk::StartupStep::single_instance_checked:
        report_startup_step("single-instance-checked");
        break;
      case platform::gtk::StartupStep::website_data_manager_made:
        report_startup_step("website-data-manager");
        break;
      case platform::gtk::StartupStep::desktop_look_followed:
        report_startup_step("desktop-look-followed");
        break;
    }
  }

  Result<platform::WindowHandle> create_window(platform::WindowOptions options) override {
    report_startup_step("window-begin");
    if (options_.report_startup) {
      // The page's own handler is moved into the capture before the new one is assigned, so the
      // wrapper calls the earlier handler and not itself. That handler may be empty, hence the
      // check before the call.
      options.webview.on_page_load =
          [own = std::move(options.webview.on_page_load)](const platform::PageLoadEvent& event) {
            switch (event.kind) {
              case platform::PageLoadKind::started:
                report_startup_step("load-started");
                break;
              case platform::PageLoadKind::committed:
                report_startup_step("load-committed");
                break;
              case platform::PageLoadKind::finished:
                report_startup_step("load-finished");
                break;
              case platform::PageLoadKind::failed:
                report_startup_step("load-failed");
                break;
            }
            if (own) own(event);
          };
    }
    // Wraps whatever is there, including the wrapper above. With both options on, a finished load
    // prints "finished URL" first, then the "load-finished" step, and then reaches the shell's
    // handler.
    if (options_.report_finished_loads) {
      options.webview.on_page_load =
          [own = std::move(options.webview.on_page_load)](const platform::PageLoadEvent& event) {
            if (event.kind == platform::PageLoadKind::finished) {
              std::printf("finished %s\n", event.url.c_str());
              std::fflush(stdout);
            }
            if (own) own(event);
          };
    }
    auto window = GtkBackend::create_window(std::move(options));
    report_startup_step("window-built");
    // web_view_created stores the view, and its toplevel is the window whose mapping is reported.
    // The pointer is null as long as no view has been created.
    if (options_.report_startup && last_web_view_ != nullptr) {
      g_signal_connect(gtk_widget_get_toplevel(GTK_WIDGET(last_web_view_)), "map-event",
                       G_CALLBACK(report_window_mapped), nullptr);
    }
    return window;
  }

  void web_context_created(WebKitWebContext* context, WebKitWebsiteDataManager* data_manager) override {
    report_startup_step("web-context");
    if (options_.report_startup) {
      g_signal_connect(context, "initialize-web-process-extensions", G_CALLBACK(report_web_process_launch),
                       nullptr);
    }
    GIOChannel* input = g_io_channel_unix_new(0);
    // G_IO_HUP makes a closed input reach the handler too, which then ends the watch. The watch
    // holds its own reference to the channel, so the one made here can be dropped.
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), load_line_from_input, this);
    g_io_channel_unref(input);
    // Without --proxy the engine keeps the system's proxy settings.
    if (!options_.proxy_uri.empty()) {
      // The null list of hosts to ignore means that no host is exempted from the proxy.
      WebKitNetworkProxySettings* proxy =
          webkit_network_proxy_settings_new(options_.proxy_uri.c_str(), nullptr);
      webkit_website_data_manager_set_network_proxy_settings(data_manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                             proxy);
      webkit_network_proxy_settings_free(proxy);
    }
    // Certificate set-up has to stay last in this method, because a run without a certificate
    // returns here.
    if (options_.certificate_pem_path.empty()) return;
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_file(options_.certificate_pem_path.c_str(), nullptr);
    if (!certificate) return;
    for (const std::string& host : options_.certificate_hosts) {
      // Each exception covers this one certificate on this one host; other hosts keep the engine's
      // normal checks.
      webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    }
    g_object_unref(certificate);
  }

  std::optional<std::string> world_message_refusal() override {
    // Counts up to the limit and then lets everything through. With a limit of 2, the first two
    // messages are refused and the third gets nullopt.
    if (refused_world_messages_ >= options_.refused_world_messages) return std::nullopt;
    ++refused_world_messages_;
    return "refused by the test host";
  }

  void menu_about_to_show(GtkWidget* gtk_menu) override {
    if (options_.report_menus) watch_menus_shown(gtk_menu);
  }

  void menu_closed() override {
    if (!options_.report_menus) return;
    std::printf("menu-closed\n");
    std::fflush(stdout);
  }

  void navigation_refused(const std::string& url) override {
    std::printf("navigation-refused %s\n", url.c_str());
    std::fflush(stdout);
  }

  void origin_bar_changed(GtkWidget* bar, const std::string& origin, bool secure) override {
    // An empty origin stands for a hidden bar. No draw will follow that could carry the report, so
    // it is printed at once.
    if (origin.empty()) {
      std::printf("origin-bar-hidden\n");
      std::fflush(stdout);
      return;
    }
    bar_report_ = "origin-bar " + origin + (secure ? " secure" : " not-secure");
    // Drops a handler still waiting from an earlier change. Two changes before the next draw thus
    // give one report, with the newer text.
    g_signal_handlers_disconnect_by_func(bar, reinterpret_cast<gpointer>(report_origin_bar_drawn),
                                         &bar_report_);
    g_signal_connect_after(bar, "draw", G_CALLBACK(report_origin_bar_drawn), &bar_report_);
  }

  void context_menu_about_to_show(WebKitContextMenu* menu) override { report_context_menu(menu); }

  // "find-bar open|closed FOCUS": FOCUS is the type of the window's focus
  // widget once the bar has opened or closed.
  void find_bar_shown(GtkWidget* bar, bool open) override {
    // The window may have no focus widget, and asking a null pointer for its type name would
    // crash, so "none" is printed instead.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(gtk_widget_get_toplevel(bar)));
    std::printf("find-bar %s %s\n", open ? "open" : "closed", focus ? G_OBJECT_TYPE_NAME(focus) : "none");
    std::fflush(stdout);
  }

  void find_count_shown(const std::string& text) override {
    std::printf("find-count %s\n", text.c_str());
    std::fflush(stdout);
  }

  void web_view_created(WebKitWebView* web_view) override {
    report_startup_step("web-view");
    last_web_view_ = web_view;
    // Gives pages WebKit's simulated camera and microphone, so capture can be tested on a machine
    // that has neither.
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(web_view), TRUE);
  }

  void permission_prompt_changed(GtkWidget* prompt, const std::string& text) override {
    // Done before the text is looked at, so a prompt that closes before it was drawn is not
    // reported as shown by a late draw.
    g_signal_handlers_disconnect_by_func(prompt, reinterpret_cast<gpointer>(report_permission_prompt_drawn),
                                         &prompt_report_);
    if (text.empty()) {
      std::printf("permission-prompt-closed\n");
      std::fflush(stdout);
      return;
    }
    prompt_report_ = text;
    g_signal_connect_after(prompt, "draw", G_CALLBACK(report_permission_prompt_drawn), &prompt_report_);
  }

  void capture_indicator_changed(const std::string& text) override {
    if (text.empty()) {
      std::printf("capture-indicator hidden\n");
    } else {
      std::printf("capture-indicator shown %s\n", text.c_str());
    }
    std::fflush(stdout);
  }

  unsigned permission_prompt_timeout_seconds() override {
    // Zero stands for "not set" and falls back to the shell's own time, while 3 makes the prompt
    // wait 3 seconds. A host argument that strtoul cannot read also becomes zero.
    return options_.permission_timeout_seconds != 0 ? options_.permission_timeout_seconds
                                                    : GtkBackend::permission_prompt_timeout_seconds();
  }

  void about_dialog_about_to_show(GtkAboutDialog* dialog) override {
    if (options_.report_menus) {
      g_signal_connect(dialog, "map-event", G_CALLBACK(report_about_dialog_shown), nullptr);
      g_signal_connect(dialog, "activate-link", G_CALLBACK(report_link_to_desktop), nullptr);
    }
  }

 private:
  TestBackendOptions options_;
  int refused_world_messages_ = 0;          // UI thread only
  // Draw handlers get the address of this string and read it when they run, so it must stay in
  // place while one is connected. The same holds for prompt_report_.
  std::string bar_report_;                  // UI thread only
  std::string prompt_report_;               // UI thread only
  // The view created last, not owned here.
  WebKitWebView* last_web_view_ = nullptr;  // UI thread only
};

}  // namespace

void enable_startup_reports() { startup_reported = true; }

// The monotonic clock counts microseconds and is not moved by changes to the system time, so
// differences between steps hold. A reading of 2500000 becomes 2.5 seconds.
double startup_clock() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

void report_startup_step(const char* name) { report_startup_step(name, startup_clock()); }

// Takes the time from the caller, so a moment can be reported after it has passed: the host reads
// the clock on entering main, but knows only after parsing its arguments whether reports are
// wanted. Six decimals keep the clock's microseconds.
void report_startup_step(const char* name, double seconds) {
  if (!startup_reported) return;
  std::printf("startup-step %s %.6f\n", name, seconds);
  std::fflush(stdout);
}

std::unique_ptr<platform::Backend> make_test_backend(TestBackendOptions options) {
  return std::make_unique<TestBackend>(std::move(options));
}

}  // namespace mervo::testing
