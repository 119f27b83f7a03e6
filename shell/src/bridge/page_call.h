#pragma once
// A page call as the shell sees it after transport, and its answer.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/backend.h"

namespace mervo::bridge {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// JSON arguments, or raw bytes for a payload that was an ArrayBuffer, a
// view or an array.
using PageCallBody = std::variant<Json, Bytes>;

struct PageCall {
  std::string command;  // the identifier exactly as the page sent it
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string page_url;  // the Origin of the request, or the page address
  PageCallBody body = Json::object();
  platform::HeaderList headers;  // the page's options.headers
  std::string invoke_key;
  // Names the document that made the call, as the shell's isolated world
  // sees it; channel messages and held data go to that document only.
  // Empty when the transport did not say.
  std::string page_token;
  std::string window_label;
  std::string webview_label;
};

// JSON text of a value; invalid UTF-8 in texts is replaced, never thrown.
inline std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Case-insensitive header lookup, as HTTP header names compare.
const std::string* find_header(const platform::HeaderList& headers, std::string_view name);

// Success with JSON text or raw bytes, or failure with a JSON value.
class PageCallReply {
 public:
  enum class Kind { json, bytes, failure };

  static PageCallReply success(const Json& value) { return {Kind::json, to_json_text(value), {}}; }
  static PageCallReply success_text(std::string json_text) { return {Kind::json, std::move(json_text), {}}; }
  static PageCallReply success_bytes(Bytes bytes) { return {Kind::bytes, {}, std::move(bytes)}; }
  // A failure carrying any JSON value.
  static PageCallReply failure_value(const Json& value) { return {Kind::failure, to_json_text(value), {}}; }
  // A failure carrying the message text, the shell's own form.
  static PageCallReply failure(std::string_view message) { return failure_value(Json(std::string(message))); }

  Kind kind() const { return kind_; }
  bool ok() const { return kind_ != Kind::failure; }
  // The JSON text of a result or of a failure value.
  const std::string& json_text() const { return json_text_; }
  const Bytes& bytes() const { return bytes_; }
  // Moves the bytes out, for a transport that hands them on without a copy.
  Bytes take_bytes() { return std::move(bytes_); }

 private:
  PageCallReply(Kind kind, std::string json_text, Bytes bytes)
      : kind_(kind), json_text_(std::move(json_text)), bytes_(std::move(bytes)) {}

  Kind kind_;
  std::string json_text_;
  Bytes bytes_;
};

}  // namespace mervo::bridge
