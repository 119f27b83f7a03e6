#include "bridge/transport.h"

#include "common/text_decoding.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "bridge/channel.h"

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

Result<PageCall> read_ipc_request(const platform::SchemeRequest& request) {
  PageCall call;
  auto command = command_from_ipc_url(request.url);
  if (!command) return command.error();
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

  const std::string* content_type = find_header(request.headers, "Content-Type");
  if (content_type != nullptr && content_type->starts_with("application/octet-stream")) {
    call.body = Bytes(request.body);
  } else if (request.body.empty()) {
    call.body = Json::object();
  } else {
    Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, /*allow_exceptions=*/false);
    if (body.is_discarded()) return Error{"malformed ipc request body: expected JSON text"};
    call.body = std::move(body);
  }
  call.headers = request.headers;
  call.webview_label = request.webview_label;
  return call;
}

Result<PageCall> read_ipc_message(std::string_view text, std::string page_url) {
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) {
    return Error{"malformed ipc message: expected a JSON object"};
  }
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
  call.command = command->get<std::string>();

  const auto payload = message.find("payload");
  const auto raw = message.find("raw");
  if (raw != message.end() && raw->is_boolean() && raw->get<bool>()) {
    if (payload == message.end() || !payload->is_array()) return Error{"malformed bytes payload in the ipc message"};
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
    if (headers != options->end() && headers->is_object()) {
      for (const auto& [name, value] : headers->items()) {
        call.headers.emplace_back(name, value.is_string() ? value.get<std::string>() : to_json_text(value));
      }
    }
  }
  return call;
}

std::string reply_script(const PageCall& call, const PageCallReply& reply) {
  switch (reply.kind()) {
    case PageCallReply::Kind::json:
      return run_callback_script(call.callback, reply.json_text());
    case PageCallReply::Kind::bytes:
      return run_callback_script(call.callback, array_buffer_script(reply.bytes()));
    case PageCallReply::Kind::failure:
      break;
  }
  return run_callback_script(call.error, reply.json_text());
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
  auto call = read_ipc_request(request);
  if (!call) {
    respond(transport_failure(origin, 400, call.error().message));
    return;
  }
  call->window_label = window_label_;
  if (call->webview_label.empty()) call->webview_label = webview_label_;

  std::string allowed_origin = origin != nullptr ? *origin : std::string();
  auto shared_respond = std::make_shared<platform::SchemeResponder>(respond);
  const DispatchOutcome outcome = dispatcher_->dispatch(
      std::move(*call), [shared_respond, allowed_origin](PageCallReply reply) {
        platform::SchemeResponse response;
        response.status = 200;
        response.headers = cors_headers(&allowed_origin);
        const bool bytes = reply.kind() == PageCallReply::Kind::bytes;
        response.headers.emplace_back("Content-Type", bytes ? "application/octet-stream" : "application/json");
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

void IpcTransport::handle_message(platform::ScriptMessage message) {
  auto call = read_ipc_message(message.body, message.page_url);
  if (!call) {
    // Without readable callback ids and a valid key there is nobody to
    // answer; a readable call with the right key learns what was wrong.
    Json parsed = Json::parse(message.body, nullptr, false);
    const bool key_matches = parsed.is_object() && parsed.contains("invokeKey") &&
                             parsed["invokeKey"].is_string() &&
                             dispatcher_->key().matches(parsed["invokeKey"].get<std::string>());
    if (!key_matches) {
      dispatcher_->report_key_mismatch();
      return;
    }
    if (parsed.contains("error") && parsed["error"].is_number_unsigned() &&
        parsed["error"].get<std::uint64_t>() <= 0xFFFFFFFFu) {
      PageCall failed;
      failed.error = static_cast<std::uint32_t>(parsed["error"].get<std::uint64_t>());
      std::string script = reply_script(failed, PageCallReply::failure(call.error().message));
      if (auto* backend = dispatcher_->backend()) {
        if (auto window = backend->find_window(window_label_)) (void)(*window)->evaluate_script(script);
      }
    }
    return;
  }
  call->window_label = window_label_;
  call->webview_label = message.webview_label.empty() ? webview_label_ : message.webview_label;
  PageCall ids;
  ids.callback = call->callback;
  ids.error = call->error;
  platform::Backend* backend = dispatcher_->backend();
  std::string window_label = window_label_;
  (void)dispatcher_->dispatch(std::move(*call), [ids, backend, window_label](PageCallReply reply) {
    if (backend == nullptr) return;
    if (auto window = backend->find_window(window_label)) {
      (void)(*window)->evaluate_script(reply_script(ids, reply));
    }
  });
}

}  // namespace mervo::bridge
