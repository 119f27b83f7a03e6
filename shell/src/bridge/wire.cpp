/*
 * Turns the texts and requests that come from the page into PageCall values, and the shell's
 * answers back into tagged texts. A world message is cut at its separators first, which copies
 * nothing and parses no JSON, so a caller can look at the invoke key before it pays for decoding;
 * the decoders then check lengths and nesting before they parse. Calls, bytes calls and batch
 * calls meet in one shared decoder, while texts posted to `ipc` and scheme requests have their
 * own, since their fields sit elsewhere. Decoders report bad input as an Error value, and no state
 * is kept between calls except the position inside a BatchReader. The views returned by the
 * splitting functions point into the caller's text, which has to outlive them.
 */
#include "bridge/wire.h"

#include <algorithm>
#include <charconv>

#include "common/text_decoding.h"

namespace mervo::bridge {

// Header names compare without regard to ASCII case, and the first match wins when a name is
// repeated. The pointer leads into headers, so it is good only while that list stays unchanged.
const std::string* find_header(const platform::HeaderList& headers, std::string_view name) {
  for (const auto& [header_name, value] : headers) {
    if (text::ascii_equals_ignoring_case(header_name, name)) return &value;
  }
  return nullptr;
}

namespace wire {
namespace {

constexpr std::string_view kPartsMissing = "malformed ipc message: expected the parts of a call";
constexpr std::string_view kIdsMalformed = "malformed callback ids in the ipc message";

// what carries its own verb, so that the sentence reads on: "the command identifier is" with 1024
// gives "malformed ipc call: the command identifier is longer than 1024 bytes".
Error too_long(std::string_view what, std::size_t limit) {
  return Error{"malformed ipc call: " + std::string(what) + " longer than " + std::to_string(limit) +
               " bytes"};
}

// Reads a text part by part, each ended by kPartSeparator; the rest is what
// follows the last separator read.
class PartReader {
 public:
  explicit PartReader(std::string_view text) : rest_(text) {}

  // False, and part left alone, when no separator is left.
  bool next(std::string_view& part) {
    // A part may be empty: two separators in a row yield an empty part and true, which is
    // different from running out of separators.
    const std::size_t end = rest_.find(kPartSeparator[0]);
    if (end == std::string_view::npos) return false;
    part = rest_.substr(0, end);
    rest_.remove_prefix(end + kPartSeparator.size());
    return true;
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// "<callback> <error>", both unsigned 32-bit numbers.
bool read_ids(std::string_view text, std::uint32_t& callback, std::uint32_t& error) {
  // from_chars takes no leading blank or sign and reports overflow, so "12 34" reads as 12 and 34,
  // while "12  34", "+1 2", "4294967296 1" and "1 2 " all fail. The test for end comes before the
  // separator is looked at, because the view need not be followed by a readable character. On
  // false the outputs may already be partly written.
  const char* const end = text.data() + text.size();
  const auto first = std::from_chars(text.data(), end, callback);
  if (first.ec != std::errc() || first.ptr == text.data() || first.ptr == end ||
      *first.ptr != kIdSeparator[0]) {
    return false;
  }
  const auto second = std::from_chars(first.ptr + 1, end, error);
  return second.ec == std::errc() && second.ptr != first.ptr + 1 && second.ptr == end;
}

Result<std::uint32_t> read_id_header(const platform::HeaderList& headers, std::string_view name) {
  const std::string* value = find_header(headers, name);
  if (value == nullptr) return Error{"missing " + std::string(name) + " header"};
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), id);
  // The end must be reached as well, or "12abc" would pass as 12.
  if (value->empty() || error != std::errc() || end != value->data() + value->size()) {
    return Error{"malformed " + std::string(name) + " header: expected an unsigned 32-bit number"};
  }
  return id;
}

std::optional<std::uint32_t> id_member(const Json& message, const char* name) {
  const auto member = message.find(name);
  // Only a non-negative whole number counts: -1, 5.0 and "5" are refused. The range is checked at
  // 64 bits before narrowing, as 4294967296 would otherwise turn into id 0.
  if (member == message.end() || !member->is_number_unsigned() ||
      member->get<std::uint64_t>() > 0xFFFFFFFFu) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(member->get<std::uint64_t>());
}

// The page's options.headers, as an object of texts.
void read_option_headers(const Json& headers, platform::HeaderList& list) {
  // Headers that are no object are ignored rather than refused, so a call with null or [] here
  // simply has none.
  if (!headers.is_object()) return;
  for (const auto& [name, value] : headers.items()) {
    list.emplace_back(name, value.is_string() ? value.get<std::string>() : to_json_text(value));
  }
}

// A view of the same memory, not a copy; the vector must stay alive and unchanged while the view
// is in use.
std::string_view bytes_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// Brackets inside strings are skipped: [{"a":"]["}] has depth 2. The kinds of brackets are not
// matched against each other, so [} counts as closed; rejecting such text is left to the parser.
// Past the limit the result is limit + 1, as the depth grows by one at a time.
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
        // A stray closing bracket must not take the unsigned depth below zero, where it would wrap
        // to a huge number.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

Result<Json> parse_bounded_json(std::string_view text, std::string_view what) {
  // This scan comes before the parser so that a deeply nested text is turned away before any value
  // is built for it. Exactly kMaxJsonNesting levels still pass.
  if (json_nesting_depth(text, kMaxJsonNesting) > kMaxJsonNesting) {
    return Error{"malformed " + std::string(what) + ": JSON nested deeper than " +
                 std::to_string(kMaxJsonNesting) + " levels"};
  }
  // With exceptions off, a syntax error comes back as a discarded value instead of a throw. Empty
  // text is such an error too, so callers that accept an empty part have to handle it before
  // calling.
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Error{"malformed " + std::string(what) + ": expected JSON text"};
  return value;
}

WorldMessageParts split_world_message(std::string_view message) {
  WorldMessageParts parts;
  PartReader reader(message);
  std::string_view kind;
  const bool has_parts = reader.next(kind);
  // Without any separator the whole message is taken as the kind, so a bare "call" is still
  // reported as a call, only an incomplete one.
  if (!has_parts) kind = message;
  if (kind == kCallKind) {
    parts.kind = WorldMessageParts::Kind::call;
  } else if (kind == kBatchKind) {
    parts.kind = WorldMessageParts::Kind::batch;
  } else if (kind == kBytesCallKind) {
    parts.kind = WorldMessageParts::Kind::bytes_call;
  } else if (kind == kTextKind) {
    parts.kind = WorldMessageParts::Kind::text;
  }
  if (!has_parts || parts.kind == WorldMessageParts::Kind::unknown) return parts;
  // Text messages have no key part here; theirs is inside the posted JSON. For the other kinds a
  // message that ends within its key still hands over what there is, so the key can be compared
  // before the missing parts are reported.
  if (parts.kind != WorldMessageParts::Kind::text && !reader.next(parts.invoke_key)) {
    parts.invoke_key = reader.rest();
    return parts;
  }
  // The order of the two reads is the order of the parts. payload is set only when both succeed;
  // an empty payload with complete true means that nothing followed the last separator.
  parts.complete = reader.next(parts.page_token) && reader.next(parts.page_address);
  if (parts.complete) parts.payload = reader.rest();
  return parts;
}

namespace {

// A call's four parts, credited to the page of the message it came in.
Result<PageCall> decode_call(const WorldMessageParts& parts, const BatchReader::Call& parts_of_call) {
  // Each length is tested before the part is parsed or stored in the call. An empty page token is
  // accepted, an empty page address is not. The web view label is not set here, as the message
  // does not carry it.
  PageCall call;
  call.invoke_key = parts.invoke_key;
  if (parts.page_token.size() > kMaxPageTokenLength) {
    return too_long("the page token is", kMaxPageTokenLength);
  }
  call.page_token = parts.page_token;
  if (parts.page_address.empty()) return Error{"missing page address of the ipc message"};
  if (parts.page_address.size() > kMaxPageAddressLength) {
    return too_long("the page address is", kMaxPageAddressLength);
  }
  call.page_url = parts.page_address;
  const std::string_view command = parts_of_call.command;
  if (command.size() > kMaxCommandLength) return too_long("the command identifier is", kMaxCommandLength);
  call.command = command;
  if (!read_ids(parts_of_call.ids, call.callback, call.error)) return Error{std::string(kIdsMalformed)};

  const std::string_view headers = parts_of_call.headers;
  // The headers part must be JSON even when there are no headers: "{}" is fine, an empty part
  // fails in the parse.
  if (headers.size() > kMaxOptionsLength) return too_long("the call's headers are", kMaxOptionsLength);
  auto header_values = parse_bounded_json(headers, "ipc message headers");
  if (!header_values) return header_values.error();
  read_option_headers(*header_values, call.headers);

  const std::string_view body = parts_of_call.body;
  // Unlike the headers, an empty body is valid and stands for {}. A bytes call arrives this way,
  // its bytes coming separately.
  if (body.empty()) {
    call.body = Json::object();
  } else {
    auto value = parse_bounded_json(body, "ipc message body");
    if (!value) return value.error();
    call.body = std::move(*value);
  }
  return call;
}

}  // namespace

Result<PageCall> decode_world_call(const WorldMessageParts& parts) {
  PartReader reader(parts.payload);
  BatchReader::Call call;
  const bool is_call =
      parts.kind == WorldMessageParts::Kind::call || parts.kind == WorldMessageParts::Kind::bytes_call;
  // The reads run left to right and stop at the first missing part, filling ids, headers and body
  // in the order they are sent. What remains is the command, whole, even if it holds separators.
  if (!parts.complete || !is_call || !reader.next(call.ids) || !reader.next(call.headers) ||
      !reader.next(call.body)) {
    return Error{std::string(kPartsMissing)};
  }
  call.command = reader.rest();
  return decode_call(parts, call);
}

bool BatchReader::next(Call& call, bool& complete) {
  if (done_) return false;
  // Cleared first, so that parts missing from this call are empty rather than left over from the
  // one before.
  call = Call{};
  PartReader reader(rest_);
  if (!reader.next(call.ids)) {
    // Cut short within its ids: the rest may still name them.
    call.ids = reader.rest();
    complete = false;
    done_ = true;
    return true;
  }
  complete = reader.next(call.headers) && reader.next(call.body);
  // The ids were read by now, so the caller can still tell the page's callbacks that this call
  // failed. Nothing after the cut can be assigned to a call, hence the end of the batch.
  if (!complete) {
    done_ = true;
    return true;
  }
  // The command ends at the next separator, or with the batch.
  if (reader.next(call.command)) {
    // Four parts are used up and rest_ begins at the next call's ids. For "1 2", "{}", "{}", "a",
    // "3 4", "{}", "{}", "b" the first round gives command a and leaves "3 4" onwards, the second
    // gives b and ends. A separator after the last command announces one more call, which then
    // comes out incomplete with empty ids.
    rest_ = reader.rest();
  } else {
    call.command = reader.rest();
    done_ = true;
  }
  return true;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> read_call_ids(std::string_view ids) {
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  if (!read_ids(ids, callback, error)) return std::nullopt;
  return std::pair{callback, error};
}

Result<PageCall> decode_batch_call(const WorldMessageParts& parts, const BatchReader::Call& call) {
  // This looks at the message as a whole, not at the single call. Callers go by the complete flag
  // of BatchReader::next for that: a call cut off within its body has an empty body and command,
  // which decode_call would accept.
  if (!parts.complete || parts.kind != WorldMessageParts::Kind::batch)
    return Error{std::string(kPartsMissing)};
  return decode_call(parts, call);
}

std::string encode_world_call(const WorldCall& call) {
  std::string message;
  // Only a size hint; the 64 leaves room for the short parts, and the string grows if they need
  // more.
  message.reserve(64 + call.invoke_key.size() + call.page_address.size() + call.headers.size() +
                  call.body.size() + call.command.size());
  for (const std::string_view part : {kCallKind, call.invoke_key, call.page_token, call.page_address}) {
    message.append(part);
    message.append(kPartSeparator);
  }
  message.append(std::to_string(call.callback));
  message.append(kIdSeparator);
  message.append(std::to_string(call.error));
  for (const std::string_view part : {call.headers, call.body, call.command}) {
    message.append(kPartSeparator);
    message.append(part);
  }
  return message;
}

std::string encode_world_batch(const std::vector<WorldCall>& calls) {
  // The parts shared by the batch come from the first call, which an empty list does not have.
  if (calls.empty()) return {};
  std::string message;
  for (const std::string_view part :
       {kBatchKind, calls.front().invoke_key, calls.front().page_token, calls.front().page_address}) {
    message.append(part);
    message.append(kPartSeparator);
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Calls are joined by the same separator as their parts, so a reader finds the next call by
    // counting four parts. A command that holds a separator would shift that count and belongs in
    // a message of its own.
    if (i != 0) message.append(kPartSeparator);
    message.append(std::to_string(calls[i].callback));
    message.append(kIdSeparator);
    message.append(std::to_string(calls[i].error));
    for (const std::string_view part : {calls[i].headers, calls[i].body, calls[i].command}) {
      message.append(kPartSeparator);
      message.append(part);
    }
  }
  return message;
}

std::string encode_world_text(std::string_view page_token, std::string_view page_address,
                              std::string_view text) {
  std::string message;
  for (const std::string_view part : {kTextKind, page_token, page_address}) {
    message.append(part);
    message.append(kPartSeparator);
  }
  message.append(text);
  return message;
}

Json parse_ipc_text(std::string_view text) {
  Result<Json> message = parse_bounded_json(text, "ipc message");
  // Failure is told by a null value, which the readers below accept: they find no key and no error
  // id in it.
  if (!message || !message->is_object()) return nullptr;
  return std::move(*message);
}

std::string_view ipc_text_key(const Json& message) {
  if (!message.is_object()) return {};
  const auto key = message.find("invokeKey");
  if (key == message.end() || !key->is_string()) return {};
  // A view into message, which must outlive it and keep that member.
  return key->get_ref<const std::string&>();
}

std::optional<std::uint32_t> ipc_text_error_id(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  return id_member(message, "error");
}

// message is taken by value because the payload is moved out of it instead of copied.
Result<PageCall> decode_ipc_text(Json message, const WorldMessageParts& parts) {
  if (!message.is_object()) return Error{"malformed ipc message: expected a JSON object"};
  PageCall call;
  // An address or token beyond its limit counts as none.
  if (parts.page_address.size() <= kMaxPageAddressLength) call.page_url = parts.page_address;
  if (call.page_url.empty()) return Error{"missing page address of the ipc message"};
  if (parts.page_token.size() <= kMaxPageTokenLength) call.page_token = parts.page_token;
  // Writes through the pointers into call, so both ids go through the same check; the name is also
  // used in the error text.
  for (const auto& [name, id] : {std::pair{"callback", &call.callback}, std::pair{"error", &call.error}}) {
    const std::optional<std::uint32_t> value = id_member(message, name);
    if (!value) return Error{std::string("missing or malformed ") + name + " in the ipc message"};
    *id = *value;
  }
  call.invoke_key = ipc_text_key(message);

  const auto command = message.find("cmd");
  if (command == message.end() || !command->is_string()) return Error{"missing cmd in the ipc message"};
  if (command->get_ref<const std::string&>().size() > kMaxCommandLength) {
    return too_long("the command identifier is", kMaxCommandLength);
  }
  call.command = command->get<std::string>();

  const auto payload = message.find("payload");
  const auto raw = message.find("raw");
  // Only the literal true selects bytes; 1 or "true" leave the payload as plain JSON. With raw
  // set, [1, 2, 255] gives three bytes, while one element such as 256, -1 or 1.5 refuses the whole
  // call.
  if (raw != message.end() && raw->is_boolean() && raw->get<bool>()) {
    if (payload == message.end() || !payload->is_array()) {
      return Error{"malformed bytes payload in the ipc message"};
    }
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
    // A missing payload becomes {}, but an explicit null stays null.
    call.body = payload == message.end() ? Json::object() : std::move(*payload);
  }

  const auto options = message.find("options");
  if (options != message.end() && options->is_object()) {
    const auto headers = options->find("headers");
    if (headers != options->end()) read_option_headers(*headers, call.headers);
  }
  return call;
}

Result<std::string> command_from_address(std::string_view url) {
  // The length test comes first so that a shorter address is not compared. Case is ignored for the
  // prefix only; the command keeps its own.
  if (url.size() < kSchemeAddress.size() ||
      !text::ascii_equals_ignoring_case(url.substr(0, kSchemeAddress.size()), kSchemeAddress)) {
    return Error{"malformed ipc address: expected ipc://localhost/ followed by the command"};
  }
  std::string_view path = url.substr(kSchemeAddress.size());
  path = path.substr(0, path.find_first_of("?#"));
  return text::percent_decode(path);
}

std::string_view scheme_invoke_key(const platform::SchemeRequest& request) {
  const std::string* key = find_header(request.headers, kInvokeKeyHeader);
  return key != nullptr ? std::string_view(*key) : std::string_view();
}

Result<PageCall> decode_scheme_request(platform::SchemeRequest request) {
  PageCall call;
  auto command = command_from_address(request.url);
  if (!command) return command.error();
  // Measured after decoding, so the limit applies to the command itself and not to its longer
  // percent-encoded form.
  if (command->size() > kMaxCommandLength) return too_long("the command identifier is", kMaxCommandLength);
  call.command = std::move(*command);

  const std::string* origin = find_header(request.headers, "Origin");
  if (origin == nullptr || origin->empty()) return Error{"missing Origin header"};
  // For scheme requests the page is known by its origin only, where world messages give the page's
  // address.
  call.page_url = *origin;

  auto callback = read_id_header(request.headers, kCallbackHeader);
  if (!callback) return callback.error();
  auto error = read_id_header(request.headers, kErrorHeader);
  if (!error) return error.error();
  call.callback = *callback;
  call.error = *error;

  call.invoke_key = scheme_invoke_key(request);
  if (const std::string* token = find_header(request.headers, kPageTokenHeader)) {
    // An overlong token fails the call here, whereas decode_ipc_text treats it as absent. A
    // missing header leaves the token unset.
    if (token->size() > kMaxPageTokenLength) return too_long("the page token is", kMaxPageTokenLength);
    call.page_token = *token;
  }

  const std::string* content_type = find_header(request.headers, "Content-Type");
  // Comparing only the start lets parameters follow the type. A bytes body stays bytes even when
  // it is empty; the {} below is for requests of other types.
  if (content_type != nullptr && content_type->starts_with("application/octet-stream")) {
    call.body = std::move(request.body);
  } else if (request.body.empty()) {
    call.body = Json::object();
  } else {
    auto body = parse_bounded_json(bytes_text(request.body), "ipc request body");
    if (!body) return body.error();
    call.body = std::move(*body);
  }
  // Moved last, because the key, the token and the content type above are all read from these
  // headers.
  call.headers = std::move(request.headers);
  call.webview_label = std::move(request.webview_label);
  return call;
}

std::string encode_world_reply(const PageCallReply& reply) {
  std::string text;
  text.reserve(1 + reply.json_text().size());
  // One tag character, then the text: a result {"a":1} is sent as J{"a":1}. A reply holding bytes
  // does not belong here; it goes out through encode_held_reply.
  text += reply.ok() ? kJsonTag : kFailureTag;
  text += reply.json_text();
  return text;
}

std::string encode_world_failure(std::string_view message) {
  return encode_world_reply(PageCallReply::failure(message));
}

std::string encode_held_reply(std::uint64_t data_id, std::string_view capability) {
  // Data id 7 with capability abc gives "H7 abc". No error id is needed, as this directly answers
  // a single call.
  return std::string(kHeldTag) + std::to_string(data_id) + " " + std::string(capability);
}

std::string encode_upload_reply(std::string_view ticket) {
  return std::string(kUploadTag) + std::string(ticket);
}

std::string encode_inline_reply() { return std::string(kInlineTag); }

namespace {

void append_entry_id(std::string& entries, std::uint32_t id) {
  // The separator goes in front of every entry but the first, so the string must start out empty
  // and needs no trimming at the end. The id makes it non-empty even when a value is empty.
  if (!entries.empty()) entries += kPartSeparator;
  entries += std::to_string(id);
  entries += kPartSeparator;
}

}  // namespace

// The value has no tag in front. It can still be told from tagged values, because no JSON text
// begins with H, C, U or I.
void append_json_entry(std::string& entries, std::uint32_t id, std::string_view json_text) {
  append_entry_id(entries, id);
  // A NUL can only stand inside a JSON string, where its escape means the
  // same; a text that is no JSON stays none.
  for (std::size_t at = json_text.find('\0'); at != std::string_view::npos; at = json_text.find('\0')) {
    entries.append(json_text.substr(0, at));
    entries += "\\u0000";
    // Drops the piece just written together with its NUL, so the next search starts behind it; the
    // remainder is appended after the loop.
    json_text.remove_prefix(at + 1);
  }
  entries.append(json_text);
}

void append_held_entry(std::string& entries, std::uint32_t callback, std::uint32_t error,
                       std::uint64_t data_id, std::string_view capability) {
  // The entry is addressed to the result callback, so the error id has to travel in the value:
  // callback 5, error 6, data id 7 and capability abc give "5", a separator, then "H6 7 abc".
  append_entry_id(entries, callback);
  entries += kHeldTag;
  entries += std::to_string(error);
  entries += ' ';
  entries += std::to_string(data_id);
  entries += ' ';
  entries.append(capability);
}

void append_channel_entry(std::string& entries, std::uint32_t callback, std::uint32_t index,
                          std::uint64_t data_id, std::string_view capability) {
  // Same layout as a held entry, but with the message's index in the first place: index 0, data id
  // 7 and capability abc give the value "C0 7 abc".
  append_entry_id(entries, callback);
  entries += kChannelTag;
  entries += std::to_string(index);
  entries += ' ';
  entries += std::to_string(data_id);
  entries += ' ';
  entries.append(capability);
}

std::string answer_script(std::string_view page_token, std::string_view entries) {
  std::string script = "window.";
  script += kWorldGlobal;
  script += ".answer(";
  script += to_json_text(Json(std::string(page_token)));
  script += ", ";
  script += to_json_text(Json(std::string(entries)));
  script += ")";
  return script;
}

std::string_view held_capability(std::string_view url) {
  // An address that is just the prefix names no capability, hence <= and not <. What follows the
  // prefix is taken as it stands, without percent-decoding, up to a query or fragment.
  if (url.size() <= kHeldAddress.size() ||
      !text::ascii_equals_ignoring_case(url.substr(0, kHeldAddress.size()), kHeldAddress)) {
    return {};
  }
  url.remove_prefix(kHeldAddress.size());
  return url.substr(0, url.find_first_of("?#"));
}

std::string encode_text_reply(std::uint32_t callback_id, const PageCallReply& reply) {
  std::string text = std::to_string(callback_id);
  text += kTextReplySeparator;
  // Failures take the JSON branch as well and get kJsonTag, not kFailureTag: the id in front says
  // which callback hears the answer, so the caller must pass the right one. For id 5, the result
  // {} gives "5", a newline and "J{}"; the bytes 97, 98, 99 give "5", a newline and "BYWJj".
  if (reply.kind() == PageCallReply::Kind::bytes) {
    text += kBytesTag;
    text += base64_encode(reply.bytes());
  } else {
    text += kJsonTag;
    text += reply.json_text();
  }
  return text;
}

}  // namespace wire
}  // namespace mervo::bridge
