#include "testing_backend.h"

#include <cstdio>
#include <cstring>

#include "backend/gtk/gtk_internal.h"

namespace mervo::testing {
namespace {

// Where each item of a menu that has just appeared is.
gboolean report_menu_shown(GtkWidget*, GdkEvent*, gpointer data) {
  GtkWidget* gtk_menu = GTK_WIDGET(data);
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_menu));
  for (GList* entry = children; entry; entry = entry->next) {
    GtkWidget* item = GTK_WIDGET(entry->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(item) || !gtk_widget_get_visible(item)) continue;
    GdkWindow* window = gtk_widget_get_window(item);
    if (!window) continue;
    int origin_x = 0;
    int origin_y = 0;
    gdk_window_get_origin(window, &origin_x, &origin_y);
    GtkAllocation allocation;
    gtk_widget_get_allocation(item, &allocation);
    std::string label;
    GtkWidget* row = gtk_bin_get_child(GTK_BIN(item));
    if (row && GTK_IS_BOX(row)) {
      GList* parts = gtk_container_get_children(GTK_CONTAINER(row));
      for (GList* part = parts; part; part = part->next) {
        if (GTK_IS_LABEL(part->data)) label = gtk_label_get_text(GTK_LABEL(part->data));
      }
      g_list_free(parts);
    }
    std::printf("menu-item %d %d %d %d %s\n", origin_x + allocation.x, origin_y + allocation.y,
                allocation.width, allocation.height, label.c_str());
  }
  g_list_free(children);
  std::printf("menu-shown\n");
  std::fflush(stdout);
  return FALSE;
}

// Reports the menu, and each of its submenus, every time it is mapped.
void watch_menus_shown(GtkWidget* gtk_menu) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(gtk_menu);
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
    gtk_container_forall(
        GTK_CONTAINER(widget), [](GtkWidget* child, gpointer) { report_links(child); }, nullptr);
  }
}

gboolean report_about_dialog_shown(GtkWidget* widget, GdkEvent*, gpointer) {
  GtkAboutDialog* shown = GTK_ABOUT_DIALOG(widget);
  const char* name = gtk_about_dialog_get_program_name(shown);
  const char* version = gtk_about_dialog_get_version(shown);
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

class TestBackend final : public platform::gtk::GtkBackend {
 public:
  explicit TestBackend(TestBackendOptions options) : options_(std::move(options)) {}

  Result<platform::WindowHandle> create_window(platform::WindowOptions options) override {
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
    return GtkBackend::create_window(std::move(options));
  }

  void web_context_created(WebKitWebContext* context, WebKitWebsiteDataManager* data_manager) override {
    if (options_.proxy_uri.empty()) return;
    WebKitNetworkProxySettings* proxy =
        webkit_network_proxy_settings_new(options_.proxy_uri.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(data_manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           proxy);
    webkit_network_proxy_settings_free(proxy);
    if (options_.certificate_pem_path.empty()) return;
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_file(options_.certificate_pem_path.c_str(), nullptr);
    if (!certificate) return;
    for (const std::string& host : options_.certificate_hosts) {
      webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    }
    g_object_unref(certificate);
  }

  std::optional<std::string> world_message_refusal() override {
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

  void about_dialog_about_to_show(GtkAboutDialog* dialog) override {
    if (options_.report_menus) {
      g_signal_connect(dialog, "map-event", G_CALLBACK(report_about_dialog_shown), nullptr);
      g_signal_connect(dialog, "activate-link", G_CALLBACK(report_link_to_desktop), nullptr);
    }
  }

 private:
  TestBackendOptions options_;
  int refused_world_messages_ = 0;  // UI thread only
};

}  // namespace

std::unique_ptr<platform::Backend> make_test_backend(TestBackendOptions options) {
  return std::make_unique<TestBackend>(std::move(options));
}

}  // namespace mervo::testing
