#include "bridge/transport.h"

#include "common/text_decoding.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "bridge/channel.h"
#include "url/url.h"

namespace mervo::bridge {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

Result<std::uint32_t> read_callback_id(const platform::HeaderList& headers, std::string_view name) {
  const std::string* value = find_header(headers, name);
  if (value == nullptr) return Error{"missing " + std::string(name) + " header"};
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), id);
  if (value->empty() || error != std::errc() || end != value->data() + value->size()) {
    return Error{"malformed " + std::string(name) + " header: expected an unsigned 32-bit number"};
  }
  return id;
}

Result<std::uint32_t> read_callback_id(const Json& message, const char* name) {
  const auto member = message.find(name);
  if (member == message.end() || !member->is_number_unsigned() ||
      member->get<std::uint64_t>() > 0xFFFFFFFFu) {
    return Error{std::string("missing or malformed ") + name + " in the ipc message"};
  }
  return static_cast<std::uint32_t>(member->get<std::uint64_t>());
}

platform::HeaderList cors_headers(const std::string* origin) {
  platform::HeaderList headers;
  if (origin != nullptr) {
    headers.emplace_back("Access-Control-Allow-Origin", *origin);
    headers.emplace_back("Vary", "Origin");
  }
  headers.emplace_back("Access-Control-Expose-Headers", std::string(kResponseHeader));
  return headers;
}

platform::SchemeResponse transport_failure(const std::string* origin, int status, std::string message) {
  platform::SchemeResponse response;
  response.status = status;
  response.headers = cors_headers(origin);
  response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  response.headers.emplace_back(std::string(kResponseHeader), "error");
  response.body.assign(message.begin(), message.end());
  return response;
}

bool is_top_frame_origin(const std::string& origin, const std::string& top_frame_url) {
  if (origin == "null") return false;
  auto top = url::parse(top_frame_url);
  return top && top->origin() == origin;
}

}  // namespace

const std::string* find_header(const platform::HeaderList& headers, std::string_view name) {
  for (const auto& [header_name, value] : headers) {
    if (equals_ignoring_case(header_name, name)) return &value;
  }
  return nullptr;
}

Result<std::string> command_from_ipc_url(std::string_view url) {
  constexpr std::string_view prefix = "ipc://localhost/";
  if (url.size() < prefix.size() || !equals_ignoring_case(url.substr(0, prefix.size()), prefix)) {
    return Error{"malformed ipc address: expected ipc://localhost/ followed by the command"};
  }
  std::string_view path = url.substr(prefix.size());
  path = path.substr(0, path.find_first_of("?#"));
  return text::percent_decode(path);
}

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        deepest = std::max(deepest, ++depth);
        if (deepest > limit) return deepest;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

Result<Json> parse_bounded_json(std::string_view text, std::string_view what) {
  if (json_nesting_depth(text, kMaxJsonNesting) > kMaxJsonNesting) {
    return Error{"malformed " + std::string(what) + ": JSON nested deeper than " +
                 std::to_string(kMaxJsonNesting) + " levels"};
  }
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Error{"malformed " + std::string(what) + ": expected JSON text"};
  return value;
}

namespace {

Error too_long(std::string_view what, std::size_t limit) {
  return Error{"malformed ipc call: " + std::string(what) + " longer than " + std::to_string(limit) +
               " bytes"};
}

// The page's options.headers, as an object of texts.
Status read_option_headers(const Json& headers, platform::HeaderList& list) {
  if (!headers.is_object()) return {};
  for (const auto& [name, value] : headers.items()) {
    list.emplace_back(name, value.is_string() ? value.get<std::string>() : to_json_text(value));
  }
  return {};
}

Result<PageCall> read_message_json(Json message, std::string page_url) {
  if (!message.is_object()) return Error{"malformed ipc message: expected a JSON object"};
  PageCall call;
  call.page_url = std::move(page_url);
  if (call.page_url.empty()) return Error{"missing page address of the ipc message"};
  auto callback = read_callback_id(message, "callback");
  if (!callback) return callback.error();
  auto error = read_callback_id(message, "error");
  if (!error) return error.error();
  call.callback = *callback;
  call.error = *error;

  const auto key = message.find("invokeKey");
  if (key != message.end() && key->is_string()) call.invoke_key = key->get<std::string>();

  const auto command = message.find("cmd");
  if (command == message.end() || !command->is_string()) return Error{"missing cmd in the ipc message"};
  if (command->get_ref<const std::string&>().size() > kMaxCommandLength) {
    return too_long("the command identifier is", kMaxCommandLength);
  }
  call.command = command->get<std::string>();

  const auto payload = message.find("payload");
  const auto raw = message.find("raw");
  if (raw != message.end() && raw->is_boolean() && raw->get<bool>()) {
    if (payload == message.end() || !payload->is_array())
      return Error{"malformed bytes payload in the ipc message"};
    Bytes bytes;
    bytes.reserve(payload->size());
    for (const Json& byte : *payload) {
      if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
        return Error{"malformed bytes payload in the ipc message"};
      }
      bytes.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
    }
    call.body = std::move(bytes);
  } else {
    call.body = payload == message.end() ? Json::object() : std::move(*payload);
  }

  const auto options = message.find("options");
  if (options != message.end() && options->is_object()) {
    const auto headers = options->find("headers");
    if (headers != options->end()) (void)read_option_headers(*headers, call.headers);
  }
  return call;
}

}  // namespace

Result<PageCall> read_ipc_request(const platform::SchemeRequest& request) {
  PageCall call;
  auto command = command_from_ipc_url(request.url);
  if (!command) return command.error();
  if (command->size() > kMaxCommandLength) return too_long("the command identifier is", kMaxCommandLength);
  call.command = std::move(*command);

  const std::string* origin = find_header(request.headers, "Origin");
  if (origin == nullptr || origin->empty()) return Error{"missing Origin header"};
  call.page_url = *origin;

  auto callback = read_callback_id(request.headers, kCallbackHeader);
  if (!callback) return callback.error();
  auto error = read_callback_id(request.headers, kErrorHeader);
  if (!error) return error.error();
  call.callback = *callback;
  call.error = *error;

  if (const std::string* key = find_header(request.headers, kInvokeKeyHeader)) call.invoke_key = *key;
  if (const std::string* token = find_header(request.headers, kPageTokenHeader)) {
    if (token->size() > kMaxPageTokenLength) return too_long("the page token is", kMaxPageTokenLength);
    call.page_token = *token;
  }

  const std::string* content_type = find_header(request.headers, "Content-Type");
  if (content_type != nullptr && content_type->starts_with("application/octet-stream")) {
    call.body = Bytes(request.body);
  } else if (request.body.empty()) {
    call.body = Json::object();
  } else {
    auto body = parse_bounded_json(
        std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()),
        "ipc request body");
    if (!body) return body.error();
    call.body = std::move(*body);
  }
  call.headers = request.headers;
  call.webview_label = request.webview_label;
  return call;
}

Result<PageCall> read_ipc_message(std::string_view text, std::string page_url) {
  if (json_nesting_depth(text, kMaxJsonNesting) > kMaxJsonNesting) {
    return Error{"malformed ipc message: JSON nested deeper than " + std::to_string(kMaxJsonNesting) +
                 " levels"};
  }
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return Error{"malformed ipc message: expected a JSON object"};
  return read_message_json(std::move(message), std::move(page_url));
}

// The parts, as transport_world.js sends them: "call", the key, the page
// token, the page address, the command, "callback error", the options'
// headers as JSON text, then the body as JSON text. (Bytes payloads go
// over the ipc scheme.)
Result<PageCall> read_world_call(const platform::WorldMessage& message) {
  const auto& texts = message.texts;
  if (texts.size() != 8u || texts[0] != "call") {
    return Error{"malformed ipc message: expected the parts of a call"};
  }
  PageCall call;
  call.invoke_key = texts[1];
  if (texts[2].size() > kMaxPageTokenLength) return too_long("the page token is", kMaxPageTokenLength);
  call.page_token = texts[2];
  if (texts[3].empty()) return Error{"missing page address of the ipc message"};
  if (texts[3].size() > kMaxPageAddressLength) return too_long("the page address is", kMaxPageAddressLength);
  call.page_url = texts[3];
  if (texts[4].size() > kMaxCommandLength) return too_long("the command identifier is", kMaxCommandLength);
  call.command = texts[4];

  std::uint32_t ids[2] = {};
  std::string_view id_text = texts[5];
  for (int i = 0; i < 2; ++i) {
    const auto [end, error] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), ids[i]);
    if (error != std::errc() || end == id_text.data()) {
      return Error{"malformed callback ids in the ipc message"};
    }
    id_text.remove_prefix(static_cast<std::size_t>(end - id_text.data()));
    if (i == 0) {
      if (!id_text.starts_with(' ')) return Error{"malformed callback ids in the ipc message"};
      id_text.remove_prefix(1);
    }
  }
  if (!id_text.empty()) return Error{"malformed callback ids in the ipc message"};
  call.callback = ids[0];
  call.error = ids[1];

  if (texts[6].size() > kMaxOptionsLength) return too_long("the call's headers are", kMaxOptionsLength);
  auto headers = parse_bounded_json(texts[6], "ipc message headers");
  if (!headers) return headers.error();
  (void)read_option_headers(*headers, call.headers);

  if (texts[7].empty()) {
    call.body = Json::object();
  } else {
    auto body = parse_bounded_json(texts[7], "ipc message body");
    if (!body) return body.error();
    call.body = std::move(*body);
  }
  call.webview_label = message.webview_label;
  return call;
}

platform::WorldReply world_reply(const PageCallReply& reply, ChannelDataStore& store,
                                 const std::string& page_token) {
  switch (reply.kind()) {
    case PageCallReply::Kind::bytes:
      return "H" + std::to_string(store.hold(reply, page_token));
    case PageCallReply::Kind::json:
      return "J" + reply.json_text();
    case PageCallReply::Kind::failure:
      break;
  }
  return "E" + reply.json_text();
}

std::string text_reply(const PageCall& call, const PageCallReply& reply) {
  std::string text = std::to_string(reply.ok() ? call.callback : call.error);
  if (reply.kind() == PageCallReply::Kind::bytes) {
    text += "\nB";
    text += base64_encode(reply.bytes());
  } else {
    text += "\nJ";
    text += reply.json_text();
  }
  return text;
}

IpcTransport::IpcTransport(std::shared_ptr<Dispatcher> dispatcher, std::string window_label,
                           std::string webview_label)
    : dispatcher_(std::move(dispatcher)),
      window_label_(std::move(window_label)),
      webview_label_(std::move(webview_label)) {}

void IpcTransport::handle_request(platform::SchemeRequest request, platform::SchemeResponder respond) {
  const std::string* origin_header = find_header(request.headers, "Origin");
  const std::string* origin = origin_header != nullptr && !origin_header->empty() ? origin_header : nullptr;

  // CORS preflight (WHATWG Fetch Standard section cors-preflight-fetch):
  // allow POST with the transport's headers and whatever the page added.
  if (equals_ignoring_case(request.method, "OPTIONS")) {
    platform::SchemeResponse response;
    response.status = 204;
    response.headers = cors_headers(origin);
    response.headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
    const std::string* requested = find_header(request.headers, "Access-Control-Request-Headers");
    response.headers.emplace_back(
        "Access-Control-Allow-Headers",
        requested != nullptr && !requested->empty()
            ? *requested
            : "Content-Type, Mervo-Callback, Mervo-Error, Mervo-Invoke-Key, Mervo-Channel-Id");
    response.headers.emplace_back("Access-Control-Max-Age", "600");
    respond(std::move(response));
    return;
  }
  if (!equals_ignoring_case(request.method, "POST")) {
    respond(transport_failure(origin, 405, "the ipc scheme answers POST requests only"));
    return;
  }

  // The key before anything else: a request without it learns nothing, not
  // even what is malformed about it.
  const std::string* key = find_header(request.headers, kInvokeKeyHeader);
  if (key == nullptr || !dispatcher_->key().matches(*key)) {
    dispatcher_->report_key_mismatch();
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
  auto call = read_ipc_request(request);
  if (!call) {
    respond(transport_failure(origin, 400, call.error().message));
    return;
  }
  call->window_label = window_label_;
  if (call->webview_label.empty()) call->webview_label = webview_label_;

  std::string allowed_origin = origin != nullptr ? *origin : std::string();
  auto shared_respond = std::make_shared<platform::SchemeResponder>(respond);
  const DispatchOutcome outcome =
      dispatcher_->dispatch(std::move(*call), [shared_respond, allowed_origin](PageCallReply reply) {
        platform::SchemeResponse response;
        response.status = 200;
        response.headers = cors_headers(&allowed_origin);
        const bool bytes = reply.kind() == PageCallReply::Kind::bytes;
        response.headers.emplace_back("Content-Type",
                                      bytes ? "application/octet-stream" : "application/json");
        response.headers.emplace_back(std::string(kResponseHeader), reply.ok() ? "ok" : "error");
        if (bytes) {
          response.body = reply.bytes();
        } else {
          response.body.assign(reply.json_text().begin(), reply.json_text().end());
        }
        (*shared_respond)(std::move(response));
      });
  if (outcome == DispatchOutcome::dropped) hold(std::move(respond));
}

// A dropped request must stay unanswered, but a page must not be able to
// pile up held requests without bound: beyond the limit the oldest is
// finished as a failed request without CORS headers, which the page sees
// as a network error, not as an answer.
void IpcTransport::hold(platform::SchemeResponder respond) {
  platform::SchemeResponder released;
  {
    std::lock_guard lock(held_mutex_);
    held_.push_back(std::move(respond));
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

namespace {

// The world joins the parts of a message with NUL characters, which only
// the last part may contain, into one text: one value for the engine to
// carry instead of an array of them. Splits it back.
std::vector<std::string> split_joined_parts(std::string joined) {
  const std::size_t kind_end = joined.find('\0');
  const std::string_view kind = std::string_view(joined).substr(0, kind_end);
  const std::size_t parts = kind == "call" ? 8 : kind == "text" ? 4 : 1;
  std::vector<std::string> texts;
  std::size_t start = 0;
  while (texts.size() + 1 < parts) {
    const std::size_t end = joined.find('\0', start);
    if (end == std::string::npos) break;
    texts.emplace_back(joined, start, end - start);
    start = end + 1;
  }
  joined.erase(0, start);
  texts.push_back(std::move(joined));
  return texts;
}

}  // namespace

// Only the world's own script can post these; a message that is not a call
// or a text of the global `ipc` object is dropped unanswered. One text is
// the parts of a message joined.
void IpcTransport::handle_world_message(platform::WorldMessage message, platform::WorldReplier reply) {
  if (message.malformed || message.texts.empty()) return;
  if (message.texts.size() == 1) message.texts = split_joined_parts(std::move(message.texts.front()));
  if (message.texts[0] == "call") {
    handle_world_call(std::move(message), std::move(reply));
  } else if (message.texts[0] == "text") {
    handle_world_text(std::move(message), std::move(reply));
  }
}

void IpcTransport::handle_world_call(platform::WorldMessage message, platform::WorldReplier reply) {
  if (message.texts.size() < 2 || !dispatcher_->key().matches(message.texts[1])) {
    dispatcher_->report_key_mismatch();
    return;
  }
  auto call = read_world_call(message);
  if (!call) {
    reply("E" + PageCallReply::failure(call.error().message).json_text());
    return;
  }
  call->window_label = window_label_;
  if (call->webview_label.empty()) call->webview_label = webview_label_;
  std::shared_ptr<ChannelDataStore> store = dispatcher_->channel_data();
  std::string page_token = call->page_token;
  (void)dispatcher_->dispatch(std::move(*call),
                              [reply = std::move(reply), store, page_token](PageCallReply answer) {
                                reply(world_reply(answer, *store, page_token));
                              });
}

// A text that page script posted to the global `ipc` object: the parts are
// "text", the page token, the page address and the text. The key is inside
// the text, so the text is parsed, within bounds, before it is compared.
void IpcTransport::handle_world_text(platform::WorldMessage message, platform::WorldReplier reply) {
  if (message.texts.size() != 4) return;
  const std::string& text = message.texts[3];
  Json parsed;
  if (json_nesting_depth(text, kMaxJsonNesting) <= kMaxJsonNesting) {
    parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  }
  const auto key = parsed.is_object() ? parsed.find("invokeKey") : parsed.end();
  if (!parsed.is_object() || key == parsed.end() || !key->is_string() ||
      !dispatcher_->key().matches(key->get_ref<const std::string&>())) {
    dispatcher_->report_key_mismatch();
    return;
  }
  std::string page_url = message.texts[2].size() <= kMaxPageAddressLength ? message.texts[2] : std::string();
  const auto error_id = parsed.find("error");
  const bool error_readable = error_id != parsed.end() && error_id->is_number_unsigned() &&
                              error_id->get<std::uint64_t>() <= 0xFFFFFFFFu;
  PageCall failed;
  if (error_readable) failed.error = static_cast<std::uint32_t>(error_id->get<std::uint64_t>());

  auto call = read_message_json(std::move(parsed), std::move(page_url));
  if (!call) {
    // Without a readable error id there is nobody to answer.
    if (error_readable) reply(text_reply(failed, PageCallReply::failure(call.error().message)));
    return;
  }
  if (message.texts[1].size() <= kMaxPageTokenLength) call->page_token = message.texts[1];
  call->window_label = window_label_;
  call->webview_label = message.webview_label.empty() ? webview_label_ : message.webview_label;
  PageCall ids;
  ids.callback = call->callback;
  ids.error = call->error;
  (void)dispatcher_->dispatch(std::move(*call), [ids, reply = std::move(reply)](PageCallReply answer) {
    reply(text_reply(ids, answer));
  });
}

}  // namespace mervo::bridge
