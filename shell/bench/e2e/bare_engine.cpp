// The bare program of the start-up benchmark: what any WebKitGTK program
// that opens one address in one window does, and nothing else. The window
// is shown when the first load has finished, as the shell's is, so that the
// benchmark compares the time to the same moment.
//
//   mervo_bare_engine URL PROXY CERTIFICATE.pem HOST [--report]
//
// Loads URL through the proxy, trusting the certificate for HOST (the
// harness's routing, which the shell's test host does the same way).
// --report prints "step NAME SECONDS" lines on standard output (monotonic
// clock) at the program's main steps, for the benchmark's timeline.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

bool g_report = false;
GtkWidget* g_window = nullptr;

void step(const char* name) {
  if (!g_report) return;
  std::printf("step %s %.6f\n", name, static_cast<double>(g_get_monotonic_time()) / 1e6);
  std::fflush(stdout);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      step("load-started");
      break;
    case WEBKIT_LOAD_COMMITTED:
      step("load-committed");
      break;
    case WEBKIT_LOAD_FINISHED:
      step("load-finished");
      if (!gtk_widget_get_visible(g_window)) gtk_widget_show_all(g_window);
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  step("window-mapped");
  return FALSE;
}

void on_web_process(WebKitWebContext*, gpointer) { step("web-process-launch"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "--report")) {
    std::fprintf(stderr, "usage: mervo_bare_engine URL PROXY CERTIFICATE.pem HOST [--report]\n");
    return 2;
  }
  g_report = argc == 6;
  step("main");
  const std::string url = argv[1];
  gtk_init(nullptr, nullptr);
  step("toolkit-ready");

  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(argv[2], nullptr);
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
  if (GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[3], nullptr)) {
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, argv[4]);
    g_object_unref(certificate);
  }
  if (g_report)
    g_signal_connect(context, "initialize-web-process-extensions", G_CALLBACK(on_web_process), nullptr);
  step("web-context");

  // The shell's window size.
  g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(g_window), "Mervo");
  gtk_window_set_default_size(GTK_WINDOW(g_window), 1400, 900);
  g_signal_connect(g_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (g_report) g_signal_connect(g_window, "map-event", G_CALLBACK(on_mapped), nullptr);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(g_window), view);
  step("window-built");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  step("load-requested");
  gtk_main();
  return 0;
}
