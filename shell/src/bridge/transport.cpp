/*
 * Takes page calls from scheme requests and world messages, passes them to the dispatcher and
 * sends each reply back in the form its input expects. On every path the invoke key is admitted
 * before the call is decoded; the decoded call then gets its labels and is dispatched with a
 * closure that owns the responder. A key that is not admitted brings no answer: a request is
 * parked in held_, a world message is dropped. held_ is the one member that changes after
 * construction, and held_mutex_ guards it.
 */
#include "bridge/transport.h"

#include "common/text_decoding.h"
#include "url/url.h"

namespace mervo::bridge {
namespace {

using text::ascii_equals_ignoring_case;

// Without an origin no Allow-Origin header is sent, so a cross-origin reader sees a network error.
// Vary keeps a cache from serving one origin's response to another, and Expose-Headers is what
// lets page script read the response header at all.
platform::HeaderList cors_headers(const std::string* origin) {
  platform::HeaderList headers;
  if (origin != nullptr) {
    headers.emplace_back("Access-Control-Allow-Origin", *origin);
    headers.emplace_back("Vary", "Origin");
  }
  headers.emplace_back("Access-Control-Expose-Headers", std::string(wire::kResponseHeader));
  return headers;
}

// Failures of the transport itself carry plain text and a status of 400 or above. Calls that
// reached the dispatcher are answered with 200 even when the command failed, so the status tells
// the two apart.
platform::SchemeResponse transport_failure(const std::string* origin, int status, std::string message) {
  platform::SchemeResponse response;
  response.status = status;
  response.headers = cors_headers(origin);
  response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  response.headers.emplace_back(std::string(wire::kResponseHeader), std::string(wire::kResponseError));
  response.body.assign(message.begin(), message.end());
  return response;
}

bool is_top_frame_origin(const std::string& origin, const std::string& top_frame_url) {
  // Browsers serialize each opaque origin as null, so two unrelated frames would compare equal;
  // such a match proves nothing and is refused.
  if (origin == "null") return false;
  auto top = url::parse(top_frame_url);
  return top && top->origin() == origin;
}

// The headers a preflight allows when the page names none.
std::string default_allowed_headers() {
  // These are the non-simple request headers a call may carry; a browser blocks the POST if it
  // sends one that the preflight did not allow.
  return "Content-Type, " + std::string(wire::kCallbackHeader) + ", " + std::string(wire::kErrorHeader) +
         ", " + std::string(wire::kInvokeKeyHeader) + ", " + std::string(kChannelDataIdHeader);
}

}  // namespace

IpcTransport::IpcTransport(std::shared_ptr<Dispatcher> dispatcher, std::string window_label,
                           std::string webview_label)
    : dispatcher_(std::move(dispatcher)),
      window_label_(std::move(window_label)),
      webview_label_(std::move(webview_label)) {}

void IpcTransport::handle_request(const platform::SchemeRequest& request, platform::SchemeResponder respond) {
  const std::string* origin_header = find_header(request.headers, "Origin");
  // An empty Origin header counts as a missing one, so from here on a null pointer covers both
  // cases.
  const std::string* origin = origin_header != nullptr && !origin_header->empty() ? origin_header : nullptr;

  // CORS preflight (WHATWG Fetch Standard section cors-preflight-fetch):
  // allow POST with the transport's headers and whatever the page added.
  if (ascii_equals_ignoring_case(request.method, "OPTIONS")) {
    // The preflight is answered before any key check, because a browser sends only the names of
    // the custom headers in it, not their values.
    platform::SchemeResponse response;
    response.status = 204;
    response.headers = cors_headers(origin);
    response.headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
    const std::string* requested = find_header(request.headers, "Access-Control-Request-Headers");
    response.headers.emplace_back("Access-Control-Allow-Headers", requested != nullptr && !requested->empty()
                                                                      ? *requested
                                                                      : default_allowed_headers());
    // The value is in seconds: a browser may reuse this answer for up to ten minutes before it
    // asks again.
    response.headers.emplace_back("Access-Control-Max-Age", "600");
    respond(std::move(response));
    return;
  }
  if (!ascii_equals_ignoring_case(request.method, "POST")) {
    respond(transport_failure(origin, 405, "the ipc scheme answers POST requests only"));
    return;
  }

  // Admission comes before the size, origin and format checks, so their error texts go only to a
  // caller whose key was admitted.
  const std::optional<KeyAdmission> admitted = dispatcher_->admit(wire::scheme_invoke_key(request));
  if (!admitted) {
    hold(std::move(respond));
    return;
  }
  if (request.body_too_large) {
    respond(transport_failure(origin, 413,
                              "ipc request body too large: the limit is " +
                                  std::to_string(platform::SchemeRequest::kMaxBody) + " bytes"));
    return;
  }
  // The engine sets Origin; a frame whose origin is not the top frame's
  // gets nothing through, whatever key it holds.
  if (origin != nullptr && !is_top_frame_origin(*origin, request.top_frame_url)) {
    respond(transport_failure(origin, 403, "ipc calls are accepted from the top frame only"));
    return;
  }
  // A request without Origin passes the frame check above but fails here with 400, since the
  // decoder requires the header. Beyond this block origin is therefore non-null.
  auto call = wire::decode_scheme_request(request);
  if (!call) {
    respond(transport_failure(origin, 400, call.error().message));
    return;
  }
  // The decoders leave the window label unset; it comes from this transport and never from the
  // page. The webview label named by the request wins over the transport's own.
  call->window_label = window_label_;
  if (call->webview_label.empty()) call->webview_label = webview_label_;

  // origin points into the request, which may be gone when the reply arrives, so the closure takes
  // a copy of the text.
  std::string allowed_origin = origin != nullptr ? *origin : std::string();
  dispatcher_->dispatch(*admitted, std::move(*call),
                        [respond = std::move(respond), allowed_origin](const PageCallReply& reply) {
                          platform::SchemeResponse response;
                          response.status = 200;
                          response.headers = cors_headers(&allowed_origin);
                          // Bytes go out as they are in the response body; any other reply is sent
                          // as its JSON text. The content type tells the page which one it has.
                          const bool bytes = reply.kind() == PageCallReply::Kind::bytes;
                          response.headers.emplace_back(
                              "Content-Type", bytes ? "application/octet-stream" : "application/json");
                          response.headers.emplace_back(
                              std::string(wire::kResponseHeader),
                              std::string(reply.ok() ? wire::kResponseOk : wire::kResponseError));
                          if (bytes) {
                            response.body = reply.bytes();
                          } else {
                            response.body.assign(reply.json_text().begin(), reply.json_text().end());
                          }
                          respond(std::move(response));
                        });
}

// A dropped request must stay unanswered, but a page must not be able to
// pile up held requests without bound: beyond the limit the oldest is
// finished as a failed request without CORS headers, which the page sees
// as a network error, not as an answer.
void IpcTransport::hold(platform::SchemeResponder respond) {
  // The oldest responder is moved out under the lock but called after it is released. A responder
  // that led back into hold() or held_requests() would otherwise deadlock on held_mutex_.
  platform::SchemeResponder released;
  {
    std::lock_guard lock(held_mutex_);
    held_.push_back(std::move(respond));
    // The new request is added first, so the queue briefly has 17 entries; the front one is taken
    // out and 16 remain.
    if (held_.size() > kMaxHeldRequests) {
      released = std::move(held_.front());
      held_.pop_front();
    }
  }
  if (released) {
    platform::SchemeResponse response;
    response.status = 403;
    released(std::move(response));
  }
}

std::size_t IpcTransport::held_requests() const {
  std::lock_guard lock(held_mutex_);
  return held_.size();
}

// Only the world's own script can post these; a message that is not a call
// or a text of the global `ipc` object is dropped unanswered.
void IpcTransport::handle_world_message(const platform::WorldMessage& message, platform::WorldReplier reply) {
  if (message.malformed) return;
  const wire::WorldMessageParts parts = wire::split_world_message(message.text);
  // A label in the message wins over the transport's own. The reference may point into the
  // message, as the split parts do, so closures that outlive this call must copy what they need.
  const std::string& webview_label = message.webview_label.empty() ? webview_label_ : message.webview_label;
  switch (parts.kind) {
    case wire::WorldMessageParts::Kind::call:
      handle_world_call(parts, webview_label, std::move(reply));
      break;
    case wire::WorldMessageParts::Kind::text:
      handle_world_text(parts, webview_label, std::move(reply));
      break;
    case wire::WorldMessageParts::Kind::unknown:
      break;
  }
}

void IpcTransport::handle_world_call(const wire::WorldMessageParts& parts, const std::string& webview_label,
                                     platform::WorldReplier reply) {
  // The splitter reports the key even when later parts are missing. A broken message with an
  // admitted key thus gets an error reply, while one whose key is not admitted gets none.
  const std::optional<KeyAdmission> admitted = dispatcher_->admit(parts.invoke_key);
  if (!admitted) return;
  auto call = wire::decode_world_call(parts);
  if (!call) {
    reply(wire::encode_world_failure(call.error().message));
    return;
  }
  call->window_label = window_label_;
  call->webview_label = webview_label;
  std::shared_ptr<ChannelDataStore> store = dispatcher_->channel_data();
  // The token is copied out before the call is moved into dispatch. The closure also shares
  // ownership of the store, so the store lives at least as long as the pending reply.
  std::string page_token = call->page_token;
  dispatcher_->dispatch(
      *admitted, std::move(*call),
      [reply = std::move(reply), store, page_token, webview_label](PageCallReply answer) {
        // World replies are text, so bytes stay in the store and only their id is sent. They are
        // filed with the page token and webview label of the call they answer.
        if (answer.kind() == PageCallReply::Kind::bytes) {
          reply(wire::encode_held_reply(store->hold(std::move(answer), page_token, webview_label)));
        } else {
          reply(wire::encode_world_reply(answer));
        }
      });
}

// The key of a text that page script posted to the global `ipc` object is
// inside the text, so the text is parsed, within bounds, before the key is
// admitted.
void IpcTransport::handle_world_text(const wire::WorldMessageParts& parts, const std::string& webview_label,
                                     platform::WorldReplier reply) {
  // An incomplete text has no payload and no readable error id, so there is nothing to parse and
  // nobody to answer.
  if (!parts.complete) return;
  // A text that is not a JSON object becomes a null value here and goes to admission with an empty
  // key.
  Json message = wire::parse_ipc_text(parts.payload);
  const std::optional<KeyAdmission> admitted = dispatcher_->admit(wire::ipc_text_key(message));
  if (!admitted) return;
  // The id is read before the message is moved into the decoder, so a call that fails to decode
  // can still be answered.
  const std::optional<std::uint32_t> error_id = wire::ipc_text_error_id(message);
  auto call = wire::decode_ipc_text(std::move(message), parts);
  if (!call) {
    // Without a readable error id there is nobody to answer.
    if (error_id) reply(wire::encode_text_reply(*error_id, PageCallReply::failure(call.error().message)));
    return;
  }
  call->window_label = window_label_;
  call->webview_label = webview_label;
  // Both ids are saved before the call is moved away. One reply function serves both outcomes, and
  // the id chosen at the end decides which page callback runs.
  const std::uint32_t callback_id = call->callback;
  const std::uint32_t error_callback_id = call->error;
  dispatcher_->dispatch(
      *admitted, std::move(*call),
      [callback_id, error_callback_id, reply = std::move(reply)](const PageCallReply& answer) {
        reply(wire::encode_text_reply(answer.ok() ? callback_id : error_callback_id, answer));
      });
}

}  // namespace mervo::bridge
