// The web view of a window: custom-scheme requests, script messages and
// page loads.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <memory>

#include "backend/gtk/gtk_internal.h"
#include "backend/gtk/load_failure.h"

namespace mervo::platform::gtk {
namespace {

// Answers one scheme request exactly once. When every copy of the responder
// is dropped without an answer, the request fails instead of hanging.
struct PendingSchemeRequest {
  // Not owned. The answer and the destructor both post through it, so the backend has to outlive
  // the last copy of the responder.
  GtkBackend* backend;
  WebKitURISchemeRequest* request;  // one reference, released on answer
  // exchange(true) returns the former value, so when two threads answer at once, one of them sees
  // false and goes on while the other returns without touching the request.
  std::atomic<bool> answered{false};

  PendingSchemeRequest(GtkBackend* b, WebKitURISchemeRequest* r) : backend(b), request(r) {
    // The handler may answer long after the engine's callback has returned. This reference is
    // given back by the task that finishes the request, not by the destructor itself.
    g_object_ref(request);
  }
  ~PendingSchemeRequest();
  void answer(SchemeResponse response);
};

// The body's bytes, without a copy: the GBytes owns the vector they are in.
GBytes* bytes_of(std::vector<std::uint8_t> body) {
  // Moved to the heap so that data() stays valid until the last reference to the GBytes goes. The
  // free function is handed the vector, not the byte pointer, because the vector is what was
  // allocated here.
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, owned);
}

void finish_with_response(WebKitURISchemeRequest* request, SchemeResponse response) {
  // Read before the next line moves the body away; afterwards the size would come out as 0.
  const gint64 size = static_cast<gint64>(response.body.size());
  GBytes* bytes = bytes_of(std::move(response.body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    // Appended, not replaced, so that a name given twice, such as Set-Cookie, stays two headers.
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The reply carries its content type apart from its headers, so the value is set in both
    // places. Case is ignored, and if the header is repeated the last one counts.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply);
  // These drop this function's own references. The reply keeps the stream and the stream keeps the
  // bytes for as long as the engine reads from them.
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Runs when the last copy of the responder is gone, which is also the case after a normal answer;
// the flag then ends it here. Otherwise the failure is posted, since the last copy may be dropped
// on any thread. The task captures the bare request because this object no longer exists when it
// runs.
PendingSchemeRequest::~PendingSchemeRequest() {
  if (answered.exchange(true)) return;
  WebKitURISchemeRequest* request_to_fail = request;
  backend->post_to_ui([request_to_fail] {
    finish_with_error(request_to_fail, "the scheme handler dropped the request unanswered");
    g_object_unref(request_to_fail);
  });
}

// Takes over the constructor's reference and passes it to the task, which finishes the request and
// then releases it. The task does not capture this object: a posted task can run after the last
// responder copy is gone. It is mutable so that the response can be moved out instead of copied.
void PendingSchemeRequest::answer(SchemeResponse response) {
  if (answered.exchange(true)) return;
  WebKitURISchemeRequest* request_to_answer = request;
  auto send = [request_to_answer, response = std::move(response)]() mutable {
    finish_with_response(request_to_answer, std::move(response));
    g_object_unref(request_to_answer);
  };
  if (backend->on_ui_thread()) {
    send();
  } else {
    backend->post_to_ui(std::move(send));
  }
}

// Memory about to be written in full is mapped in one go rather than a
// page fault at a time (a 16 MiB body is read 2 to 4 ms sooner); where the
// system cannot, it is mapped as it is written.
void populate(std::uint8_t* start, std::size_t size) {
  // The start is rounded up and the end down, so that just the whole pages inside the range are
  // mapped. With 4096-byte pages, start 5000 and size 10000 give 8192 to 12288, one page. With
  // size 3000 the end rounds down to 4096, below the start, and nothing is asked for.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

// Reads at most limit bytes; false when the stream holds more. With the
// size it expects, the bytes go into one allocation, read in place piece
// by piece; a size named too large costs address space, not memory.
bool read_at_most(GInputStream* stream, std::size_t limit, std::size_t expected,
                  std::vector<std::uint8_t>& bytes) {
  // Caps what one pass maps and zero-fills. A request that names far more than it sends therefore
  // touches about one piece beyond the bytes that arrived.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::uint8_t chunk[65536];
  // The expected size comes from the request, so the limit caps it: with a limit of 1000 and 5000
  // expected, 1001 bytes are reserved. The size is a hint for allocation and does not end the
  // reading; the stream does.
  if (expected > 0) bytes.reserve(std::min(expected, limit) + 1);
  while (true) {
    gssize n = 0;
    // The capacity not yet used, up to one piece. Below 64 KiB, as on the first pass when nothing
    // was reserved, the read goes through the chunk on the stack. Growth by insert can leave
    // enough spare capacity for later passes to read in place.
    const std::size_t room = std::min(bytes.capacity() - bytes.size(), kPiece);
    if (room >= sizeof chunk) {
      const std::size_t before = bytes.size();
      // Comes before resize, because resize writes zeros over this memory and would otherwise
      // fault it in page by page.
      populate(bytes.data() + before, room);
      bytes.resize(before + room);
      n = g_input_stream_read(stream, bytes.data() + before, room, nullptr, nullptr);
      // Cuts the vector back to what was really read; a negative result counts as 0 bytes.
      // Shrinking the size keeps the allocation, so the next pass goes on in the same memory.
      bytes.resize(before + static_cast<std::size_t>(std::max<gssize>(n, 0)));
    } else {
      n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
      if (n > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (n <= 0) break;
    // Tested after the bytes are added, so the vector may briefly exceed the limit by up to one
    // piece. A body of exactly the limit passes. A longer one is dropped and its memory given back
    // at once.
    if (bytes.size() > limit) {
      bytes.clear();
      bytes.shrink_to_fit();
      return false;
    }
  }
  // Gives back a reservation that was far too large: 100 KiB read into 8 MiB is above the 264 KiB
  // threshold and is reallocated. For 6 MiB in 8 MiB the copy would cost more than it saves, so it
  // stays.
  if (bytes.capacity() > 2 * bytes.size() + sizeof chunk) bytes.shrink_to_fit();
  return true;
}

// The body length a request names in SchemeRequest::kBodyLengthHeader; 0
// when it names none.
std::size_t named_body_length(const HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    if (g_ascii_strcasecmp(name.c_str(), std::string(SchemeRequest::kBodyLengthHeader).c_str()) != 0)
      continue;
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    // The whole value has to be a number that fits: "1024" gives 1024, while "1024 ", "12a", "-5"
    // or an overflowing number gives 0. The first header of this name decides. A wrong length does
    // no more than change how read_at_most allocates.
    return error == std::errc() && end == value.data() + value.size() ? length : 0;
  }
  return 0;
}

// For the signals that create_web_view connects with retain_state. The connection owns the
// shared_ptr behind data, so the plain pointer returned here is good for the length of the
// callback.
WindowState* state_of(gpointer data) { return static_cast<std::shared_ptr<WindowState>*>(data)->get(); }

// Answers one world message exactly once, on the UI thread. Dropped
// unanswered, the page's promise rejects instead of hanging.
struct PendingWorldReply {
  GtkBackend* backend;
  WebKitScriptMessageReply* reply;  // one reference, released on answer
  JSCContext* context;              // one reference: where reply values are made
  std::atomic<bool> answered{false};

  PendingWorldReply(GtkBackend* b, WebKitScriptMessageReply* r, JSCContext* c)
      : backend(b), reply(r), context(c) {
    // Both are kept because the reply may come after the signal handler has returned. Whichever
    // task ends the message, with a value or with an error, releases both.
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
  }
  ~PendingWorldReply() {
    if (answered.exchange(true)) return;
    WebKitScriptMessageReply* to_fail = reply;
    JSCContext* to_release = context;
    backend->post_to_ui([to_fail, to_release] {
      webkit_script_message_reply_return_error_message(to_fail, std::string(kWorldReplyDropped).c_str());
      webkit_script_message_reply_unref(to_fail);
      g_object_unref(to_release);
    });
  }

  void answer(WorldReply value) {
    if (answered.exchange(true)) return;
    // The members are copied into the task, since this object may be gone when it runs. The
    // JavaScript value is built inside the task too, so it is made on the UI thread whichever
    // thread answered.
    auto send = [reply = reply, context = context, value = std::move(value)] {
      // Passed with its length instead of as a C string, so that a zero byte inside the text does
      // not cut it short.
      GBytes* bytes = g_bytes_new(value.data(), value.size());
      JSCValue* result = jsc_value_new_string_from_bytes(context, bytes);
      g_bytes_unref(bytes);
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (backend->on_ui_thread()) {
      send();
    } else {
      backend->post_to_ui(std::move(send));
    }
  }
};

// The world's message: one text within WorldMessage::kMaxBytes.
WorldMessage read_world_message(JSCValue* value) {
  WorldMessage message;
  // Assumed malformed until a text within the limit has been copied, so each early way out reports
  // it. The handler still receives such a message, with empty text.
  message.malformed = true;
  if (!jsc_value_is_string(value)) return message;
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  if (size <= WorldMessage::kMaxBytes) {
    // The data of empty GBytes may be null, which assign must not be given even with size 0.
    message.text.assign(data != nullptr ? data : "", size);
    message.malformed = false;
  }
  g_bytes_unref(bytes);
  return message;
}

// Belongs to one signal connection and is deleted with it. The state is held weakly, so a
// registered handler does not keep a closed window's state alive; the name finds the handler anew
// for each message.
struct WorldHandlerBinding {
  std::weak_ptr<WindowState> state;
  std::string name;
};

// Returning TRUE tells the engine that the reply is taken care of, now or later; FALSE leaves the
// message unhandled, as when the window is gone or has no handler of that name. The message is
// read here, and the handler gets it with a replier it may keep and call from another thread.
gboolean on_world_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer data) {
  auto* binding = static_cast<WorldHandlerBinding*>(data);
  std::shared_ptr<WindowState> state = binding->state.lock();
  if (!state || state->destroyed) return FALSE;
  auto handler = state->world_message_handlers.find(binding->name);
  if (handler == state->world_message_handlers.end()) return FALSE;
  // Asked before the message is read. The refusal is returned directly, with no PendingWorldReply
  // made yet, so nothing can answer a second time.
  if (std::optional<std::string> refusal = state->backend->world_message_refusal()) {
    webkit_script_message_reply_return_error_message(reply, refusal->c_str());
    return TRUE;
  }
  WorldMessage message = read_world_message(value);
  message.webview_label = state->label;
  // Copies of the replier share this one object. The first answer through any of them counts, and
  // if none is given, the end of the last copy rejects the promise.
  auto pending = std::make_shared<PendingWorldReply>(state->backend, reply, jsc_value_get_context(value));
  WorldReplier replier = [pending](WorldReply answer) { pending->answer(std::move(answer)); };
  // Copied out of the map: the callback may change the map while it runs, and the function being
  // executed must not vanish with its entry.
  auto callback = handler->second;
  callback(std::move(message), std::move(replier));
  return TRUE;
}

// Keeps the window's idea of which page it shows in step with the engine. Between started and
// committed a navigation is provisional: the old page is still on show, and committed_url still
// names it.
void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent load_event, gpointer data) {
  WindowState* state = state_of(data);
  const char* uri = webkit_web_view_get_uri(web_view);
  std::string url = uri ? uri : "";
  switch (load_event) {
    case WEBKIT_LOAD_STARTED:
      state->provisional = true;
      // These flags describe one navigation. They are cleared here so that a failure is not
      // explained by what happened to an earlier one.
      state->load_failed = false;
      state->certificate_failed = false;
      state->refused_tunnel = false;
      state->proxy_asked_sign_in = false;
      if (state->on_page_load) state->on_page_load(PageLoadEvent{url, PageLoadKind::started});
      break;
    case WEBKIT_LOAD_COMMITTED:
      state->provisional = false;
      // Updated before the handler is called, so that the handler, scheme requests and dialog
      // titles already see the new page.
      state->committed_url = url;
      // An origin reported by the previous document must not title a dialog of the new one.
      state->dialog_origin.reset();
      state->held_file_drop.reset();
      if (state->on_page_load) state->on_page_load(PageLoadEvent{url, PageLoadKind::committed});
      break;
    case WEBKIT_LOAD_FINISHED:
      state->provisional = false;
      // The engine sends finished after a failed load as well. on_load_failed has set this flag,
      // so that event is swallowed and the handler does not hear of a success.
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

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

// A failed main-frame navigation, kept while the system's proxy settings
// are asked whether its address went through a proxy.
struct FailedNavigation {
  // Weak, because the window may close while the proxy lookup is still running.
  std::weak_ptr<WindowState> state;
  std::string url;
  std::unique_ptr<GError, ErrorFree> error;
  bool certificate_failed;
  bool network_available;
  ProxyFacts proxy;
};

void report_failed_navigation(GtkBackend& backend, const FailedNavigation& failed) {
  std::optional<NetworkFailure> failure = classify_load_failure(failed.error.get(), failed.certificate_failed,
                                                                failed.network_available, failed.proxy);
  // When the classification yields nothing, the page-load handler gets neither failed nor finished
  // for this navigation.
  if (!failure) return;
  // Reported after the engine has finished with this navigation, so that
  // the handler may start another.
  backend.post_to_ui([weak = failed.state, event = PageLoadEvent{failed.url, PageLoadKind::failed, failure}] {
    // Checked again when the task runs: the window may have closed between the post and now.
    auto alive = weak.lock();
    if (alive && !alive->destroyed && alive->on_page_load) alive->on_page_load(event);
  });
}

void on_proxy_looked_up(GObject* resolver, GAsyncResult* result, gpointer data) {
  // Takes back the ownership that on_load_failed released into the lookup, so the record is freed
  // on every way out, also when the window is gone.
  std::unique_ptr<FailedNavigation> failed(static_cast<FailedNavigation*>(data));
  gchar** proxies = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, nullptr);
  failed->proxy.in_use =
      proxies != nullptr && proxies[0] != nullptr && std::strcmp(proxies[0], "direct://") != 0;
  g_strfreev(proxies);
  auto state = failed->state.lock();
  if (state && !state->destroyed) report_failed_navigation(*state->backend, *failed);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  WindowState* state = state_of(data);
  // Set before anything else so that the finished event that follows is recognised as part of this
  // failure.
  state->load_failed = true;
  const bool network_available =
      g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE;
  // Copies all that the report needs, because the lookup ends after this callback has returned:
  // the engine's error is valid during the signal alone, and the flags are cleared just below.
  // Network availability is likewise that of the moment of failure.
  auto failed = std::make_unique<FailedNavigation>(FailedNavigation{
      state->backend->state_for_web_view(state->web_view), failing_uri ? failing_uri : "",
      std::unique_ptr<GError, ErrorFree>(g_error_copy(error)), state->certificate_failed, network_available,
      ProxyFacts{.refused_tunnel = state->refused_tunnel, .asked_sign_in = state->proxy_asked_sign_in}});
  state->certificate_failed = false;
  state->refused_tunnel = false;
  state->proxy_asked_sign_in = false;
  // The engine's network process reads the same settings; whether they
  // named a proxy tells the proxy's failures from the server's.
  const std::string& address = failed->url;
  // The address is bound beforehand because release() empties the pointer and the order in which
  // arguments are evaluated is not fixed. The string itself lives on in the record until
  // on_proxy_looked_up frees it.
  g_proxy_resolver_lookup_async(g_proxy_resolver_get_default(), address.c_str(), nullptr, on_proxy_looked_up,
                                failed.release());
  // No engine error page: the view keeps what it showed (blank before the
  // first page) and the shell decides what to show.
  return TRUE;
}

gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags,
                                        gpointer data) {
  // Never an exception for the certificate: the load fails, and load-failed
  // follows.
  state_of(data)->certificate_failed = true;
  return FALSE;
}

// Observes without deciding: each path returns FALSE. For the main frame's own response it notes
// whether the answer looks like a proxy's refusal to open a tunnel, which on_load_failed later
// passes on to the classification.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  // Stays 0 when the response has no header object at all, the same as for an empty one.
  std::size_t header_count = 0;
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
    soup_message_headers_foreach(
        headers, [](const char*, const char*, gpointer count) { ++*static_cast<std::size_t*>(count); },
        &header_count);
  }
  const char* uri = webkit_uri_response_get_uri(response);
  state_of(data)->refused_tunnel =
      is_refused_tunnel(uri ? uri : "", webkit_uri_response_get_status_code(response), header_count);
  // The engine decides: it turns such an empty answer away, and the load fails.
  return FALSE;
}

// The shell cannot sign in to a proxy: the request is cancelled and the
// navigation's failure names the proxy. A site's own sign-in is left to the
// engine.
gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  if (!webkit_authentication_request_is_for_proxy(request)) return FALSE;
  // Noted before the cancel, since cancelling makes the load fail and on_load_failed reads this
  // flag.
  state_of(data)->proxy_asked_sign_in = true;
  webkit_authentication_request_cancel(request);
  return TRUE;
}

// Catches address changes that come without a load, such as a fragment or history.pushState. While
// a navigation is provisional the view's address may already be that of a page not yet shown, so
// it is ignored until the commit sets it.
void on_uri_changed(WebKitWebView* web_view, GParamSpec*, gpointer data) {
  WindowState* state = state_of(data);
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
      // Leaves the switch for the shared return below, so a reason not listed here is reported as
      // a crash too.
      break;
  }
  return WebProcessEndReason::crashed;
}

// The engine starts a new web process for the next load; the user scripts,
// message handlers and schemes of the web view carry over to it.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  WindowState* state = state_of(data);
  // The shell's own end destroys the web view and never gets here; a
  // window being closed by it is left alone all the same.
  if (state->destroyed || state->backend->closing_all() || !state->on_web_process_ended) return;
  // Before the first commit there is no committed address, so the one the window was opened with
  // is reported.
  WebProcessEnd end{end_reason(reason),
                    state->committed_url.empty() ? state->first_url : state->committed_url};
  std::string next = state->on_web_process_ended(end);
  // The process may have ended in the middle of a navigation. Left set, provisional would make
  // on_uri_changed ignore address changes, and load_failed would swallow the next finished event.
  state->provisional = false;
  state->load_failed = false;
  load_from_shell(*state, next);
}

}  // namespace

// Turns an engine request into a SchemeRequest and hands it to the window's handler with a
// responder that may be called later and from any thread.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  std::shared_ptr<WindowState> state =
      backend->state_for_web_view(webkit_uri_scheme_request_get_web_view(request));
  const char* scheme = webkit_uri_scheme_request_get_scheme(request);
  // Schemes are registered with the backend, not with one view, so a request can come from a view
  // whose window has no handler for it. This check also makes the at() below certain to find its
  // entry.
  if (!state || !state->scheme_handlers.contains(scheme)) {
    finish_with_error(request, "no handler for this scheme in this web view");
    return;
  }
  if (answer_file_drop_request(*state, request)) return;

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
    // The body is read in full before the handler runs. One over the limit arrives empty with
    // body_too_large set, and the handler still chooses the answer.
    incoming.body_too_large =
        !read_at_most(body, SchemeRequest::kMaxBody, named_body_length(incoming.headers), incoming.body);
    g_object_unref(body);
  }
  incoming.webview_label = state->label;
  // The page on show, not one that is still loading.
  incoming.top_frame_url = state->committed_url;

  auto pending = std::make_shared<PendingSchemeRequest>(backend, request);
  SchemeResponder responder = [pending](SchemeResponse response) { pending->answer(std::move(response)); };
  // Copy the handler: it may build another window and reshape the map.
  SchemeHandler handler = state->scheme_handlers.at(scheme);
  handler(std::move(incoming), std::move(responder));
}

void add_all_frames_script(WebKitUserContentManager* content, std::string_view source, const char* world) {
  // A string_view need not end in a zero byte, which the C functions below rely on.
  const std::string text(source);
  WebKitUserScript* script =
      world == nullptr ? webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
                       : webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                          nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

WebKitWebView* create_web_view(GtkBackend& backend, const std::shared_ptr<WindowState>& state,
                               const std::vector<std::string>& world_scripts,
                               const std::vector<std::string>& user_scripts) {
  // Filled with scripts and handlers before the view is created, so that they are in place for its
  // first document.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!state->script_world.empty()) {
    for (const std::string& source : world_scripts) {
      WebKitUserScript* script = webkit_user_script_new_for_world(
          source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
          state->script_world.c_str(), nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }
    for (const auto& [name, handler] : state->world_message_handlers) {
      // The signal is connected before the handler is registered, so no message can arrive while
      // nobody is listening. The handler's name is the signal's detail, which keeps one handler's
      // messages from reaching another.
      auto* binding = new WorldHandlerBinding{state, name};
      std::string signal = "script-message-with-reply-received::" + name;
      g_signal_connect_data(
          content, signal.c_str(), G_CALLBACK(on_world_message), binding,
          [](gpointer data, GClosure*) { delete static_cast<WorldHandlerBinding*>(data); }, GConnectFlags{});
      webkit_user_content_manager_register_script_message_handler_with_reply(content, name.c_str(),
                                                                             state->script_world.c_str());
    }
  }
  for (const std::string& source : user_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  for (const auto& [scheme, handler] : state->scheme_handlers) backend.register_scheme(scheme);

  auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.web_context(),
                                                "user-content-manager", content, nullptr));
  // The view holds its own reference by now.
  g_object_unref(content);

  // Each connection gets a shared_ptr of its own, released when the connection goes. The state
  // therefore outlives the callbacks that use it through state_of.
  g_signal_connect_data(web_view, "load-changed", G_CALLBACK(on_load_changed), retain_state(state),
                        release_state, GConnectFlags{});
  g_signal_connect_data(web_view, "load-failed", G_CALLBACK(on_load_failed), retain_state(state),
                        release_state, GConnectFlags{});
  g_signal_connect_data(web_view, "notify::uri", G_CALLBACK(on_uri_changed), retain_state(state),
                        release_state, GConnectFlags{});
  g_signal_connect_data(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                        retain_state(state), release_state, GConnectFlags{});
  g_signal_connect_data(web_view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors),
                        retain_state(state), release_state, GConnectFlags{});
  g_signal_connect_data(web_view, "decide-policy", G_CALLBACK(on_decide_policy), retain_state(state),
                        release_state, GConnectFlags{});
  g_signal_connect_data(web_view, "authenticate", G_CALLBACK(on_authenticate), retain_state(state),
                        release_state, GConnectFlags{});
  return web_view;
}

}  // namespace mervo::platform::gtk
