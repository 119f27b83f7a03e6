// The web view of a window: custom-scheme requests, script messages and
// page loads.

#include <cstring>

#include "backend/gtk/gtk_internal.h"

namespace mervo::platform::gtk {
namespace {

// Answers one scheme request exactly once. When every copy of the responder
// is dropped without an answer, the request fails instead of hanging.
struct PendingSchemeRequest {
  GtkBackend* backend;
  WebKitURISchemeRequest* request;  // one reference, released on answer
  std::atomic<bool> answered{false};

  PendingSchemeRequest(GtkBackend* b, WebKitURISchemeRequest* r) : backend(b), request(r) {
    g_object_ref(request);
  }
  ~PendingSchemeRequest();
  void answer(SchemeResponse response);
};

void finish_with_response(WebKitURISchemeRequest* request, const SchemeResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

PendingSchemeRequest::~PendingSchemeRequest() {
  if (answered.exchange(true)) return;
  WebKitURISchemeRequest* request_to_fail = request;
  backend->post_to_ui([request_to_fail] {
    finish_with_error(request_to_fail, "the scheme handler dropped the request unanswered");
    g_object_unref(request_to_fail);
  });
}

void PendingSchemeRequest::answer(SchemeResponse response) {
  if (answered.exchange(true)) return;
  WebKitURISchemeRequest* request_to_answer = request;
  auto send = [request_to_answer, response = std::move(response)] {
    finish_with_response(request_to_answer, response);
    g_object_unref(request_to_answer);
  };
  if (backend->on_ui_thread()) {
    send();
  } else {
    backend->post_to_ui(std::move(send));
  }
}

std::vector<std::uint8_t> read_all(GInputStream* stream) {
  std::vector<std::uint8_t> bytes;
  if (!stream) return bytes;
  std::uint8_t chunk[16384];
  while (true) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

struct MessageHandlerBinding {
  std::weak_ptr<WindowState> state;
  std::string name;
};

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* binding = static_cast<MessageHandlerBinding*>(data);
  std::shared_ptr<WindowState> state = binding->state.lock();
  if (!state || state->destroyed) return;
  auto handler = state->message_handlers.find(binding->name);
  if (handler == state->message_handlers.end()) return;
  ScriptMessage message;
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  message.body = text ? text : "";
  g_free(text);
  message.page_url = state->committed_url;
  message.webview_label = state->label;
  auto callback = handler->second;
  callback(std::move(message));
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent load_event, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  const char* uri = webkit_web_view_get_uri(web_view);
  std::string url = uri ? uri : "";
  switch (load_event) {
    case WEBKIT_LOAD_STARTED:
      state->provisional = true;
      state->load_failed = false;
      if (state->on_page_load) state->on_page_load(PageLoadEvent{url, PageLoadKind::started});
      break;
    case WEBKIT_LOAD_COMMITTED:
      state->provisional = false;
      state->committed_url = url;
      break;
    case WEBKIT_LOAD_FINISHED:
      state->provisional = false;
      if (state->load_failed) {
        state->load_failed = false;
        break;
      }
      if (state->on_page_load) state->on_page_load(PageLoadEvent{url, PageLoadKind::finished});
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  static_cast<WindowState*>(data)->load_failed = true;
  // No engine error page: like a failed navigation elsewhere, the view keeps
  // what it showed (blank before the first page).
  return TRUE;
}

void on_uri_changed(WebKitWebView* web_view, GParamSpec*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (state->provisional) return;
  const char* uri = webkit_web_view_get_uri(web_view);
  if (uri) state->committed_url = uri;
}

WebProcessEndReason end_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return WebProcessEndReason::exceeded_memory_limit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return WebProcessEndReason::terminated_by_api;
    case WEBKIT_WEB_PROCESS_CRASHED:
      break;
  }
  return WebProcessEndReason::crashed;
}

// The engine starts a new web process for the next load; the user scripts,
// message handlers and schemes of the web view carry over to it.
void on_web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  // The shell's own end destroys the web view and never gets here; a
  // window being closed by it is left alone all the same.
  if (state->destroyed || state->backend->closing_all() || !state->on_web_process_ended) return;
  WebProcessEnd end{end_reason(reason), state->committed_url.empty() ? state->first_url : state->committed_url};
  std::string next = state->on_web_process_ended(end);
  state->provisional = false;
  state->load_failed = false;
  webkit_web_view_load_uri(web_view, next.c_str());
}

}  // namespace

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  std::shared_ptr<WindowState> state =
      backend->state_for_web_view(webkit_uri_scheme_request_get_web_view(request));
  const char* scheme = webkit_uri_scheme_request_get_scheme(request);
  if (!state || !state->scheme_handlers.contains(scheme)) {
    finish_with_error(request, "no handler for this scheme in this web view");
    return;
  }

  SchemeRequest incoming;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  incoming.method = method ? method : "GET";
  incoming.url = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer list) {
          static_cast<HeaderList*>(list)->emplace_back(name, value);
        },
        &incoming.headers);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    incoming.body = read_all(body);
    g_object_unref(body);
  }
  incoming.webview_label = state->label;

  auto pending = std::make_shared<PendingSchemeRequest>(backend, request);
  SchemeResponder responder = [pending](SchemeResponse response) { pending->answer(std::move(response)); };
  // Copy the handler: it may build another window and reshape the map.
  SchemeHandler handler = state->scheme_handlers.at(scheme);
  handler(std::move(incoming), std::move(responder));
}

WebKitWebView* create_web_view(GtkBackend& backend, const std::shared_ptr<WindowState>& state,
                               const std::vector<std::string>& user_scripts) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const std::string& source : user_scripts) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                      nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  for (const auto& [name, handler] : state->message_handlers) {
    auto* binding = new MessageHandlerBinding{state, name};
    std::string signal = "script-message-received::" + name;
    g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_script_message), binding,
                          [](gpointer data, GClosure*) { delete static_cast<MessageHandlerBinding*>(data); },
                          GConnectFlags{});
    webkit_user_content_manager_register_script_message_handler(content, name.c_str());
  }
  for (const auto& [scheme, handler] : state->scheme_handlers) backend.register_scheme(scheme);

  auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.web_context(),
                                                "user-content-manager", content, nullptr));
  g_object_unref(content);

  g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), state.get());
  g_signal_connect(web_view, "load-failed", G_CALLBACK(on_load_failed), state.get());
  g_signal_connect(web_view, "notify::uri", G_CALLBACK(on_uri_changed), state.get());
  g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), state.get());
  return web_view;
}

}  // namespace mervo::platform::gtk
