#include "bridge/transport.h"

#include <optional>

#include "bridge/pending_uploads.h"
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

// The answer of a call as the response to its request; bytes are moved, not
// copied.
platform::SchemeResponse call_response(const std::string& allowed_origin, PageCallReply reply) {
  platform::SchemeResponse response;
  response.status = 200;
  response.headers = cors_headers(&allowed_origin);
  const bool bytes = reply.kind() == PageCallReply::Kind::bytes;
  response.headers.emplace_back("Content-Type", bytes ? "application/octet-stream" : "application/json");
  response.headers.emplace_back(std::string(wire::kResponseHeader),
                                std::string(reply.ok() ? wire::kResponseOk : wire::kResponseError));
  if (bytes) {
    response.body = reply.take_bytes();
  } else {
    response.body.assign(reply.json_text().begin(), reply.json_text().end());
  }
  return response;
}

bool is_top_frame_origin(const std::string& origin, const std::string& top_frame_url) {
  // Browsers serialize each opaque origin as null, so two unrelated frames would compare equal;
  // such a match proves nothing and is refused.
  if (origin == "null") return false;
  auto top = url::parse(top_frame_url);
  return top && top->origin() == origin;
}

constexpr std::string_view kOtherFrame = "ipc calls are accepted from the top frame only";

// The headers a preflight allows when the page names none.
std::string default_allowed_headers() {
  return "Content-Type, " + std::string(wire::kCallbackHeader) + ", " + std::string(wire::kErrorHeader) +
         ", " + std::string(wire::kInvokeKeyHeader) + ", " + std::string(kChannelDataIdHeader) + ", " +
         std::string(wire::kUploadHeader) + ", " + std::string(platform::SchemeRequest::kBodyLengthHeader);
}

// What a batch has answered so far: answers ready while its calls are
// dispatched go back in the batch's reply; those that come after it has
// gone are delivered on their own.
struct BatchAnswers {
  std::string page_token;
  std::string webview_label;
  std::string window_label;
  std::shared_ptr<ChannelDataStore> store;
  platform::Backend* backend = nullptr;
  std::mutex mutex;
  bool replied = false;
  std::string entries;

  void add(std::uint32_t callback, std::uint32_t error, PageCallReply answer) {
    std::string entry;
    if (answer.kind() == PageCallReply::Kind::bytes) {
      const ChannelDataStore::Ticket held = store->hold(std::move(answer), page_token, webview_label);
      wire::append_held_entry(entry, callback, error, held.data_id, held.capability);
    } else {
      wire::append_json_entry(entry, answer.ok() ? callback : error, answer.json_text());
    }
    {
      std::lock_guard lock(mutex);
      if (!replied) {
        if (!entries.empty()) entries += wire::kPartSeparator;
        entries += entry;
        return;
      }
    }
    if (backend == nullptr) return;
    if (auto window = backend->find_window(window_label)) {
      (void)(*window)->evaluate_in_world(wire::answer_script(page_token, entry));
    }
  }

  std::string reply() {
    std::lock_guard lock(mutex);
    replied = true;
    return std::move(entries);
  }
};

}  // namespace

IpcTransport::IpcTransport(std::shared_ptr<Dispatcher> dispatcher, std::string window_label,
                           std::string webview_label)
    : dispatcher_(std::move(dispatcher)),
      window_label_(std::move(window_label)),
      webview_label_(std::move(webview_label)) {}

void IpcTransport::handle_request(platform::SchemeRequest request, platform::SchemeResponder respond) {
  const std::string* origin_header = find_header(request.headers, "Origin");
  const std::optional<std::string> origin =
      origin_header != nullptr && !origin_header->empty() ? std::optional(*origin_header) : std::nullopt;
  const std::string* origin_or_none = origin ? &*origin : nullptr;

  // CORS preflight (WHATWG Fetch Standard section cors-preflight-fetch):
  // allow POST with the transport's headers and whatever the page added.
  if (ascii_equals_ignoring_case(request.method, "OPTIONS")) {
    platform::SchemeResponse response;
    response.status = 204;
    response.headers = cors_headers(origin_or_none);
    response.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    const std::string* requested = find_header(request.headers, "Access-Control-Request-Headers");
    response.headers.emplace_back("Access-Control-Allow-Headers", requested != nullptr && !requested->empty()
                                                                      ? *requested
                                                                      : default_allowed_headers());
    response.headers.emplace_back("Access-Control-Max-Age", "600");
    respond(std::move(response));
    return;
  }
  const bool get = ascii_equals_ignoring_case(request.method, "GET");
  const bool upload = !get && find_header(request.headers, wire::kUploadHeader) != nullptr;
  if (get || upload) {
    // A capability or a ticket is worth something to the page it was made
    // for only: the request must come from its top frame.
    if (!origin || !is_top_frame_origin(*origin, request.top_frame_url)) {
      respond(transport_failure(origin_or_none, 403, std::string(kOtherFrame)));
      return;
    }
    if (get) {
      handle_held_request(request, *origin, respond);
    } else {
      handle_upload(std::move(request), *origin, std::move(respond));
    }
    return;
  }
  if (!ascii_equals_ignoring_case(request.method, "POST")) {
    respond(transport_failure(origin_or_none, 405, "the ipc scheme answers POST and GET requests only"));
    return;
  }
  handle_call_request(std::move(request), origin_or_none, std::move(respond));
}

void IpcTransport::handle_call_request(platform::SchemeRequest request, const std::string* origin,
                                       platform::SchemeResponder respond) {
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
    respond(transport_failure(origin, 403, std::string(kOtherFrame)));
    return;
  }
  std::string allowed_origin = origin != nullptr ? *origin : std::string();
  auto call = wire::decode_scheme_request(std::move(request));
  if (!call) {
    respond(transport_failure(origin, 400, call.error().message));
    return;
  }
  call->window_label = window_label_;
  if (call->webview_label.empty()) call->webview_label = webview_label_;
  dispatcher_->dispatch(*admitted, std::move(*call),
                        [respond = std::move(respond), allowed_origin](PageCallReply reply) {
                          respond(call_response(allowed_origin, std::move(reply)));
                        });
}

// The bytes of a bytes call that came through the world: the ticket names
// the call, admitted then; the body becomes its payload.
void IpcTransport::handle_upload(platform::SchemeRequest request, const std::string& origin,
                                 platform::SchemeResponder respond) {
  const std::string* ticket = find_header(request.headers, wire::kUploadHeader);
  const std::string& webview_label = request.webview_label.empty() ? webview_label_ : request.webview_label;
  std::optional<PendingUploads::Pending> pending = dispatcher_->uploads()->take(*ticket, webview_label);
  if (!pending) {
    respond(transport_failure(&origin, 404, "ipc upload not found"));
    return;
  }
  if (request.body_too_large) {
    respond(transport_failure(&origin, 413,
                              "ipc request body too large: the limit is " +
                                  std::to_string(platform::SchemeRequest::kMaxBody) + " bytes"));
    return;
  }
  pending->call.body = std::move(request.body);
  dispatcher_->dispatch(pending->admitted, std::move(pending->call),
                        [respond = std::move(respond), origin](PageCallReply reply) {
                          respond(call_response(origin, std::move(reply)));
                        });
}

// Held data collected by the page it was held for: the capability is its
// only name, good once.
void IpcTransport::handle_held_request(const platform::SchemeRequest& request, const std::string& origin,
                                       const platform::SchemeResponder& respond) {
  const std::string& webview_label = request.webview_label.empty() ? webview_label_ : request.webview_label;
  const std::string_view capability = wire::held_capability(request.url);
  std::optional<PageCallReply> held =
      capability.empty() ? std::nullopt
                         : dispatcher_->channel_data()->take_by_capability(capability, webview_label);
  if (!held) {
    respond(transport_failure(&origin, 404, "data not found"));
    return;
  }
  respond(call_response(origin, std::move(*held)));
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
  const std::string& webview_label = message.webview_label.empty() ? webview_label_ : message.webview_label;
  switch (parts.kind) {
    case wire::WorldMessageParts::Kind::call:
      handle_world_call(parts, webview_label, std::move(reply));
      break;
    case wire::WorldMessageParts::Kind::batch:
      handle_world_batch(parts, webview_label, reply);
      break;
    case wire::WorldMessageParts::Kind::bytes_call:
      handle_world_bytes_call(parts, webview_label, reply);
      break;
    case wire::WorldMessageParts::Kind::text:
      handle_world_text(parts, webview_label, std::move(reply));
      break;
    case wire::WorldMessageParts::Kind::unknown:
      break;
  }
}

std::optional<std::pair<KeyAdmission, PageCall>> IpcTransport::admit_world_call(
    const wire::WorldMessageParts& parts, const std::string& webview_label,
    const platform::WorldReplier& reply) {
  const std::optional<KeyAdmission> admitted = dispatcher_->admit(parts.invoke_key);
  if (!admitted) return std::nullopt;
  auto call = wire::decode_world_call(parts);
  if (!call) {
    reply(wire::encode_world_failure(call.error().message));
    return std::nullopt;
  }
  call->window_label = window_label_;
  call->webview_label = webview_label;
  return std::pair{*admitted, std::move(*call)};
}

void IpcTransport::handle_world_call(const wire::WorldMessageParts& parts, const std::string& webview_label,
                                     platform::WorldReplier reply) {
  auto admitted_call = admit_world_call(parts, webview_label, reply);
  if (!admitted_call) return;
  auto& [admitted, call] = *admitted_call;
  std::shared_ptr<ChannelDataStore> store = dispatcher_->channel_data();
  std::string page_token = call.page_token;
  dispatcher_->dispatch(admitted, std::move(call),
                        [reply = std::move(reply), store, page_token, webview_label](PageCallReply answer) {
                          if (answer.kind() == PageCallReply::Kind::bytes) {
                            const ChannelDataStore::Ticket held =
                                store->hold(std::move(answer), page_token, webview_label);
                            reply(wire::encode_held_reply(held.data_id, held.capability));
                          } else {
                            reply(wire::encode_world_reply(answer));
                          }
                        });
}

// Each call of a batch is read and dispatched as a call of its own; one
// that is malformed or refused is answered at once like any other, and one
// whose ids cannot be read is dropped, as it would be alone.
void IpcTransport::handle_world_batch(const wire::WorldMessageParts& parts, const std::string& webview_label,
                                      const platform::WorldReplier& reply) {
  const std::optional<KeyAdmission> admitted = dispatcher_->admit(parts.invoke_key);
  if (!admitted || !parts.complete) return;
  auto answers = std::make_shared<BatchAnswers>();
  answers->page_token = parts.page_token;
  answers->webview_label = webview_label;
  answers->window_label = window_label_;
  answers->store = dispatcher_->channel_data();
  answers->backend = dispatcher_->backend();

  wire::BatchReader reader(parts.payload);
  wire::BatchReader::Call parts_of_call;
  bool complete = false;
  std::size_t count = 0;
  while (reader.next(parts_of_call, complete)) {
    const auto ids = wire::read_call_ids(parts_of_call.ids);
    if (!ids) continue;
    const std::uint32_t callback = ids->first;
    const std::uint32_t error = ids->second;
    auto call = ++count > wire::kMaxBatchCalls
                    ? Result<PageCall>(Error{"malformed ipc batch: more than " +
                                             std::to_string(wire::kMaxBatchCalls) + " calls"})
                : complete ? wire::decode_batch_call(parts, parts_of_call)
                           : Result<PageCall>(Error{"malformed ipc message: expected the parts of a call"});
    if (!call) {
      answers->add(callback, error, PageCallReply::failure(call.error().message));
      continue;
    }
    call->window_label = window_label_;
    call->webview_label = webview_label;
    dispatcher_->dispatch(*admitted, std::move(*call), [answers, callback, error](PageCallReply answer) {
      answers->add(callback, error, std::move(answer));
    });
  }
  reply(answers->reply());
}

// A call whose bytes the page uploads next: admitted and read now, it waits
// for them under a ticket. When too many wait, the page sends its bytes
// inline instead.
void IpcTransport::handle_world_bytes_call(const wire::WorldMessageParts& parts,
                                           const std::string& webview_label,
                                           const platform::WorldReplier& reply) {
  auto admitted_call = admit_world_call(parts, webview_label, reply);
  if (!admitted_call) return;
  auto& [admitted, call] = *admitted_call;
  call.body = Bytes();
  std::optional<std::string> ticket = dispatcher_->uploads()->hold(admitted, std::move(call));
  reply(ticket ? wire::encode_upload_reply(*ticket) : wire::encode_inline_reply());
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
