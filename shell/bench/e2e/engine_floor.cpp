// The engine's floor for the bridge benchmark: one window, one web view, a
// message handler in the page's world answered by evaluating script, and a
// custom scheme serving bytes and taking them. The page runs the
// measurement script given on the command line and the program prints what
// the page posts to the "done" handler, then quits. Nothing else: no
// bridge, no checks; a "memory" handler tells the page this process's peak
// resident memory around a transfer.
//
//   mervo_engine_floor MEASURE.js
//   mervo_engine_floor --idle URL PROXY CERTIFICATE.pem HOST
//
// --idle: loads URL through the proxy, trusting the certificate for HOST,
// prints "finished" once the load has finished and then idles until it is
// ended: the floor's start-up and resident memory.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

WebKitWebView* g_view = nullptr;

// "id payload": answers with the payload, by script.
void on_call(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::string message = text ? text : "";
  g_free(text);
  const auto space = message.find(' ');
  std::string script = "window.__floorReply(" + message.substr(0, space) + ", " +
                       (space == std::string::npos ? std::string("null") : message.substr(space + 1)) + ")";
  webkit_web_view_evaluate_javascript(g_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void on_done(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("%s\n", text ? text : "null");
  std::fflush(stdout);
  g_free(text);
  gtk_main_quit();
}

// The size of a POST's body, read to its end.
std::string body_size(WebKitURISchemeRequest* request) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  gsize size = 0;
  if (body != nullptr) {
    std::vector<guint8> chunk(65536);
    gssize read = 0;
    while ((read = g_input_stream_read(body, chunk.data(), chunk.size(), nullptr, nullptr)) > 0) {
      size += static_cast<gsize>(read);
    }
    g_object_unref(body);
  }
  return std::to_string(size);
}

// GET floor://bytes/N answers N bytes; a POST, the size of its body as text.
void on_bytes(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = nullptr;
  gsize size = 0;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const bool post = method != nullptr && std::string(method) == "POST";
  if (post) {
    const std::string text = body_size(request);
    size = text.size();
    stream = g_memory_input_stream_new_from_data(g_strdup(text.c_str()), static_cast<gssize>(size), g_free);
  } else {
    const char* path = webkit_uri_scheme_request_get_path(request);
    size = std::strtoull(path && path[0] == '/' ? path + 1 : "0", nullptr, 10);
    auto* bytes = static_cast<guint8*>(g_malloc(size));
    for (gsize i = 0; i < size; ++i) bytes[i] = static_cast<guint8>(i);
    stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, post ? "text/plain" : "application/octet-stream");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// A line of /proc/self/status, in KiB.
long status_kib(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name, 0) == 0) return std::strtol(line.c_str() + std::strlen(name), nullptr, 10);
  }
  return -1;
}

// "start" forgets the peak resident memory so far and answers null; "end"
// answers the peak since "start" above the resident memory then, in KiB.
long g_resident_at_start = 0;
gboolean on_memory(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  const bool start = text != nullptr && std::string(text) == "start";
  g_free(text);
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* answer = nullptr;
  if (start) {
    std::ofstream("/proc/self/clear_refs") << "5";
    g_resident_at_start = status_kib("VmRSS:");
    answer = jsc_value_new_null(context);
  } else {
    answer = jsc_value_new_number(context, static_cast<double>(status_kib("VmHWM:") - g_resident_at_start));
  }
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("finished\n");
  std::fflush(stdout);
}

int run_idle(const char* url, const char* proxy_uri, const char* certificate_path, const char* host) {
  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(proxy_uri, nullptr);
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
  if (GTlsCertificate* certificate = g_tls_certificate_new_from_file(certificate_path, nullptr)) {
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, host);
    g_object_unref(certificate);
  }
  // The shell's window size: drawing buffers grow with the pixels shown, so
  // a smaller floor window would count them against the shell.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  g_view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_signal_connect(g_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(g_view, url);
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--idle") {
    const std::vector<std::string> idle(argv + 2, argv + 6);
    gtk_init(&argc, &argv);
    return run_idle(idle[0].c_str(), idle[1].c_str(), idle[2].c_str(), idle[3].c_str());
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: mervo_engine_floor MEASURE.js | --idle URL PROXY CERTIFICATE.pem HOST\n");
    return 2;
  }
  std::ifstream file(argv[1]);
  std::stringstream measure;
  measure << file.rdbuf();
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "floor", on_bytes, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::call", G_CALLBACK(on_call), nullptr);
  g_signal_connect(content, "script-message-received::done", G_CALLBACK(on_done), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "call");
  webkit_user_content_manager_register_script_message_handler(content, "done");
  g_signal_connect(content, "script-message-with-reply-received::memory", G_CALLBACK(on_memory), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "memory", nullptr);
  const std::string script = measure.str();
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  g_view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  gtk_widget_show_all(window);
  webkit_web_view_load_html(g_view, "<!doctype html><html><body>floor</body></html>",
                            "https://app.mervo.io/");
  gtk_main();
  return 0;
}
