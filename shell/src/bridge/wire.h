#pragma once
// Every message between the page, the transport's isolated script world and
// the shell: the names, separators and limits, and the shell's encoders and
// decoders. The page scripts read the constants they need from here: a
// script names one as the quoted placeholder "@@wire.NAME@@", which the
// build replaces with the value of kScriptConstants (wire_scripts_tool.cpp).
//
// The messages:
// - page -> world, event kCallEvent on the document: a call text,
//     "<callback> <error>" NUL "<headers JSON>" NUL "<body JSON>" NUL "<command>"
//   (the command last, so it alone may hold NULs); a batch text, the calls
//   that the page made in one turn, kBatchTag NUL call NUL call ..., each
//   call of four parts (a command holding a NUL goes on its own); or an
//   object: a call whose body is an ArrayBuffer, a call whose bytes the
//   page uploads itself ({upload: true, cmd, callback, error, headers}),
//   {hello: true}, {text} for the global `ipc` object, or work the page
//   hands back to the world ({collect}, {uploadBytes}).
// - world -> shell, the message handler kMessageHandler, one text of parts
//   joined by NUL, the last part taking the rest:
//     "call" NUL key NUL page token NUL page address NUL call text
//     "batch" NUL key NUL page token NUL page address NUL call NUL call ...
//     "bytes" NUL key NUL page token NUL page address NUL call text
//       (a call whose bytes follow over the scheme; its body part is empty)
//     "text" NUL page token NUL page address NUL text posted to `ipc`
// - shell -> world, the handler's direct answer: to a call, a reply tag and
//   the JSON text of a result (kJsonTag) or a failure (kFailureTag), or
//   kHeldTag and "<data id> <capability>" of a bytes result held for the
//   page; to a batch, the answers ready at once as answer entries (below),
//   the others following on their own; to a bytes call, kUploadTag and the
//   ticket the page uploads the bytes with, kInlineTag when it is to send
//   them inline, or a failure; to a text of `ipc`, "<callback id>\n" then
//   kJsonTag and JSON text or kBytesTag and base64.
// - answer entries, shell -> world -> page: "<id>" NUL "<value>", joined by
//   NUL: the callback that receives the value, and the value: a JSON text
//   (never holding a NUL), kHeldTag "<error id> <data id> <capability>" of
//   held bytes, kChannelTag "<index> <data id> <capability>" of a held
//   channel message, kUploadTag "<ticket>" or kInlineTag (for the call's
//   result callback). The shell sends later answers of a batch, and held
//   channel messages, by evaluating kWorldGlobal.answer(token, entries).
// - world -> page, event kReplyEvent: answer entries, or an object.
// - page -> shell over the scheme: POST kSchemeAddress + the percent-encoded
//   command, the ids, key and page token in headers, the body as JSON text
//   or bytes; answered with kResponseHeader "ok" or "error". The bytes of a
//   bytes call: POST kUploadAddress with the ticket in kUploadHeader,
//   answered like a call. Held data: GET kHeldAddress + capability,
//   answered with the data or 404.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/channel.h"
#include "bridge/page_call.h"
#include "common/result.h"
#include "platform/backend.h"
#include "platform/file_drop.h"

namespace mervo::bridge::wire {

inline constexpr std::string_view kScheme = "ipc";
inline constexpr std::string_view kSchemeAddress = "ipc://localhost/";
inline constexpr std::string_view kMessageHandler = "ipc";
// The script world that holds the invoke key, the document events between
// it and the page's transport, and the world's global that the shell's
// scripts call.
inline constexpr std::string_view kScriptWorld = "mervo-bridge";
inline constexpr std::string_view kCallEvent = "mervo-ipc-call";
inline constexpr std::string_view kReplyEvent = "mervo-ipc-reply";
inline constexpr std::string_view kWorldGlobal = "__MERVO_IPC__";

inline constexpr std::string_view kCallbackHeader = "Mervo-Callback";
inline constexpr std::string_view kErrorHeader = "Mervo-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Mervo-Invoke-Key";
inline constexpr std::string_view kResponseHeader = "Mervo-Response";
inline constexpr std::string_view kPageTokenHeader = "Mervo-Page-Token";
inline constexpr std::string_view kResponseOk = "ok";
inline constexpr std::string_view kResponseError = "error";

inline constexpr std::string_view kPartSeparator{"\0", 1};
inline constexpr std::string_view kIdSeparator = " ";
inline constexpr std::string_view kTextReplySeparator = "\n";
inline constexpr std::string_view kCallKind = "call";
inline constexpr std::string_view kBatchKind = "batch";
inline constexpr std::string_view kBytesCallKind = "bytes";
inline constexpr std::string_view kTextKind = "text";
inline constexpr std::string_view kBatchTag = "B";
// The first character of a reply or of an answer entry's value.
inline constexpr std::string_view kJsonTag = "J";
inline constexpr std::string_view kFailureTag = "E";
inline constexpr std::string_view kHeldTag = "H";
inline constexpr std::string_view kChannelTag = "C";
inline constexpr std::string_view kUploadTag = "U";
inline constexpr std::string_view kInlineTag = "I";
inline constexpr std::string_view kBytesTag = "B";

// Where the page collects held data (GET, + capability) and uploads the
// bytes of a bytes call (POST, the ticket in kUploadHeader).
inline constexpr std::string_view kHeldAddress = "ipc://localhost/held/";
inline constexpr std::string_view kUploadAddress = "ipc://localhost/upload";
inline constexpr std::string_view kUploadHeader = "Mervo-Upload";
// Bytes payloads from this size up are uploaded by the page itself rather
// than copied into the transport's world first.
inline constexpr std::size_t kUploadFromBytes = std::size_t{64} * 1024;

// Limits applied before a call is parsed.
inline constexpr std::size_t kMaxCommandLength = 1024;
inline constexpr std::size_t kMaxPageTokenLength = 64;
inline constexpr std::size_t kMaxPageAddressLength = std::size_t{64} * 1024;
inline constexpr std::size_t kMaxOptionsLength = std::size_t{64} * 1024;
inline constexpr std::size_t kMaxJsonNesting = 128;
inline constexpr std::size_t kMaxMessageBytes = platform::WorldMessage::kMaxBytes;
// The most calls one batch message carries; the world splits larger ones.
inline constexpr std::size_t kMaxBatchCalls = 1024;

// What one web view's document may hold at once as resources (images,
// menus and items); a call that would hold more fails and changes
// nothing. A real page holds a few thousand resources at most.
inline constexpr std::size_t kMaxPageResources = 10'000;
inline constexpr std::size_t kMaxPageResourceBytes = std::size_t{64} << 20;

// The deepest nesting of arrays and objects in a JSON text, counted without
// parsing (and without recursion); stops counting past limit.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit);
// Parses JSON text no deeper than kMaxJsonNesting; what says what is wrong.
// Every reader of page JSON goes through here.
Result<Json> parse_bounded_json(std::string_view text, std::string_view what);

// A world message split at its separators, without copying: views into the
// message text.
struct WorldMessageParts {
  enum class Kind { call, batch, bytes_call, text, unknown };
  Kind kind = Kind::unknown;
  // False when the message ended before its last part.
  bool complete = false;
  std::string_view invoke_key;  // calls, batches and bytes calls only
  std::string_view page_token;
  std::string_view page_address;
  // The call text, the calls of a batch, or the text posted to the global
  // `ipc` object.
  std::string_view payload;
};
WorldMessageParts split_world_message(std::string_view message);
// The call carried by a world call message (or a bytes call, whose body is
// left empty); its invoke key is taken as it is, for the dispatcher to
// compare.
Result<PageCall> decode_world_call(const WorldMessageParts& parts);

// The calls of a batch message, one by one, without copying.
class BatchReader {
 public:
  struct Call {
    std::string_view ids, headers, body, command;
  };
  explicit BatchReader(std::string_view calls) : rest_(calls), done_(calls.empty()) {}
  // False once every call is read; a batch cut short ends with a call
  // whose parts are missing (complete false).
  bool next(Call& call, bool& complete);

 private:
  std::string_view rest_;
  bool done_;
};
// The ids of a batch call, when they are readable: who hears of its failure.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_call_ids(std::string_view ids);
// One call of a batch, credited like a world call to the batch's page.
Result<PageCall> decode_batch_call(const WorldMessageParts& parts, const BatchReader::Call& call);

// What transport_world.js sends for a call and for a text of the global
// `ipc` object (see the top of this file), for tests and fuzz inputs.
struct WorldCall {
  std::string_view invoke_key;
  std::string_view page_token;
  std::string_view page_address;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string_view headers;
  std::string_view body;
  std::string_view command;
};
std::string encode_world_call(const WorldCall& call);
std::string encode_world_text(std::string_view page_token, std::string_view page_address,
                              std::string_view text);
// A batch message of calls given as WorldCall (their keys, tokens and
// addresses but the first's are not read).
std::string encode_world_batch(const std::vector<WorldCall>& calls);

// A text posted to the global `ipc` object: a JSON object with cmd,
// callback, error, payload (bytes as an array of numbers when raw is true),
// options.headers and invokeKey. Null when it is no JSON object within
// bounds.
Json parse_ipc_text(std::string_view text);
// Its invoke key; empty when it has none.
std::string_view ipc_text_key(const Json& message);
// Its error callback id, when readable: the one a failure is answered to.
std::optional<std::uint32_t> ipc_text_error_id(const Json& message);
// The call it carries, credited to the page of the world message parts.
Result<PageCall> decode_ipc_text(Json message, const WorldMessageParts& parts);

// The command identifier named by a scheme address.
Result<std::string> command_from_address(std::string_view url);
// The invoke key header of a scheme request; empty when it has none.
std::string_view scheme_invoke_key(const platform::SchemeRequest& request);
// The call carried by a scheme request; an error names what is missing or
// malformed. A bytes body is moved into the call.
Result<PageCall> decode_scheme_request(platform::SchemeRequest request);

// The direct answers to a world call: a JSON result or failure, or the data
// id under which a bytes result is held for the calling page, which fetches
// it over the scheme (the message handler carries no bytes).
std::string encode_world_reply(const PageCallReply& json_or_failure);
std::string encode_world_failure(std::string_view message);
std::string encode_held_reply(std::uint64_t data_id, std::string_view capability);
std::string encode_upload_reply(std::string_view ticket);
std::string encode_inline_reply();

// Appends one answer entry (see the top of this file) to entries; a NUL
// inside a JSON text becomes its escape, so that entries come apart.
void append_json_entry(std::string& entries, std::uint32_t id, std::string_view json_text);
void append_held_entry(std::string& entries, std::uint32_t callback, std::uint32_t error,
                       std::uint64_t data_id, std::string_view capability);
void append_channel_entry(std::string& entries, std::uint32_t callback, std::uint32_t index,
                          std::uint64_t data_id, std::string_view capability);
// The script that hands answer entries to the page of page_token.
std::string answer_script(std::string_view page_token, std::string_view entries);
// The capability of a held-data address, or empty when it is none.
std::string_view held_capability(std::string_view url);
// The answer to a text of the global `ipc` object: bytes travel as base64.
std::string encode_text_reply(std::uint32_t callback_id, const PageCallReply& reply);

// The constants the page scripts name: a string, or a number.
struct ScriptConstant {
  std::string_view name;
  std::string_view text;
  std::optional<std::size_t> number;
};
inline constexpr std::array<ScriptConstant, 37> kScriptConstants{{
    {"SCHEME_ADDRESS", kSchemeAddress, {}},
    {"MESSAGE_HANDLER", kMessageHandler, {}},
    {"CALL_EVENT", kCallEvent, {}},
    {"REPLY_EVENT", kReplyEvent, {}},
    {"WORLD_GLOBAL", kWorldGlobal, {}},
    {"CALLBACK_HEADER", kCallbackHeader, {}},
    {"ERROR_HEADER", kErrorHeader, {}},
    {"INVOKE_KEY_HEADER", kInvokeKeyHeader, {}},
    {"RESPONSE_HEADER", kResponseHeader, {}},
    {"PAGE_TOKEN_HEADER", kPageTokenHeader, {}},
    {"RESPONSE_ERROR", kResponseError, {}},
    {"FETCH_CHANNEL_DATA_COMMAND", kFetchChannelDataCommand, {}},
    {"CHANNEL_DATA_ID_HEADER", kChannelDataIdHeader, {}},
    {"PART_SEPARATOR", kPartSeparator, {}},
    {"ID_SEPARATOR", kIdSeparator, {}},
    {"TEXT_REPLY_SEPARATOR", kTextReplySeparator, {}},
    {"CALL_KIND", kCallKind, {}},
    {"BATCH_KIND", kBatchKind, {}},
    {"BYTES_CALL_KIND", kBytesCallKind, {}},
    {"TEXT_KIND", kTextKind, {}},
    {"BATCH_TAG", kBatchTag, {}},
    {"JSON_TAG", kJsonTag, {}},
    {"HELD_TAG", kHeldTag, {}},
    {"CHANNEL_TAG", kChannelTag, {}},
    {"UPLOAD_TAG", kUploadTag, {}},
    {"INLINE_TAG", kInlineTag, {}},
    {"BYTES_TAG", kBytesTag, {}},
    {"HELD_ADDRESS", kHeldAddress, {}},
    {"UPLOAD_ADDRESS", kUploadAddress, {}},
    {"UPLOAD_HEADER", kUploadHeader, {}},
    {"BODY_LENGTH_HEADER", platform::SchemeRequest::kBodyLengthHeader, {}},
    {"DROPPED_REPLY", platform::kWorldReplyDropped, {}},
    {"FILE_DROP_GLOBAL", platform::kFileDropWorldGlobal, {}},
    {"FILE_DROP_PATH", platform::kFileDropPath, {}},
    {"MAX_MESSAGE_BYTES", {}, kMaxMessageBytes},
    {"MAX_BATCH_CALLS", {}, kMaxBatchCalls},
    {"UPLOAD_FROM_BYTES", {}, kUploadFromBytes},
}};

}  // namespace mervo::bridge::wire
