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
//   (the command last, so it alone may hold NULs), or an object: a call
//   whose body is an ArrayBuffer, {hello: true}, or {text} for the global
//   `ipc` object.
// - world -> shell, the message handler kMessageHandler, one text of parts
//   joined by NUL, the last part taking the rest:
//     "call" NUL key NUL page token NUL page address NUL call text
//     "text" NUL page token NUL page address NUL text posted to `ipc`
// - shell -> world, the handler's direct answer: a reply tag and the JSON
//   text of a result (kJsonTag) or a failure (kFailureTag), or kHeldTag and
//   the data id of a bytes result held for the page; to a text of `ipc`,
//   "<callback id>\n" then kJsonTag and JSON text or kBytesTag and base64.
// - world -> page, event kReplyEvent: "<id>" NUL "<JSON>", or an object.
// - page -> shell over the scheme: POST kSchemeAddress + the percent-encoded
//   command, the ids, key and page token in headers, the body as JSON text
//   or bytes; answered with kResponseHeader "ok" or "error".

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
inline constexpr std::string_view kTextKind = "text";
// The first character of a reply.
inline constexpr std::string_view kJsonTag = "J";
inline constexpr std::string_view kFailureTag = "E";
inline constexpr std::string_view kHeldTag = "H";
inline constexpr std::string_view kBytesTag = "B";

// Limits applied before a call is parsed.
inline constexpr std::size_t kMaxCommandLength = 1024;
inline constexpr std::size_t kMaxPageTokenLength = 64;
inline constexpr std::size_t kMaxPageAddressLength = std::size_t{64} * 1024;
inline constexpr std::size_t kMaxOptionsLength = std::size_t{64} * 1024;
inline constexpr std::size_t kMaxJsonNesting = 128;
inline constexpr std::size_t kMaxMessageBytes = platform::WorldMessage::kMaxBytes;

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
  enum class Kind { call, text, unknown };
  Kind kind = Kind::unknown;
  // False when the message ended before its last part.
  bool complete = false;
  std::string_view invoke_key;  // calls only
  std::string_view page_token;
  std::string_view page_address;
  // The call text, or the text posted to the global `ipc` object.
  std::string_view payload;
};
WorldMessageParts split_world_message(std::string_view message);
// The call carried by a world call message; its invoke key is taken as
// it is, for the dispatcher to compare.
Result<PageCall> decode_world_call(const WorldMessageParts& parts);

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
// malformed.
Result<PageCall> decode_scheme_request(const platform::SchemeRequest& request);

// The direct answers to a world call: a JSON result or failure, or the data
// id under which a bytes result is held for the calling page, which fetches
// it over the scheme (the message handler carries no bytes).
std::string encode_world_reply(const PageCallReply& json_or_failure);
std::string encode_world_failure(std::string_view message);
std::string encode_held_reply(std::uint64_t data_id);
// The answer to a text of the global `ipc` object: bytes travel as base64.
std::string encode_text_reply(std::uint32_t callback_id, const PageCallReply& reply);

// The constants the page scripts name: a string, or a number.
struct ScriptConstant {
  std::string_view name;
  std::string_view text;
  std::optional<std::size_t> number;
};
inline constexpr std::array<ScriptConstant, 25> kScriptConstants{{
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
    {"TEXT_KIND", kTextKind, {}},
    {"JSON_TAG", kJsonTag, {}},
    {"HELD_TAG", kHeldTag, {}},
    {"BYTES_TAG", kBytesTag, {}},
    {"DROPPED_REPLY", platform::kWorldReplyDropped, {}},
    {"FILE_DROP_GLOBAL", platform::kFileDropWorldGlobal, {}},
    {"FILE_DROP_PATH", platform::kFileDropPath, {}},
    {"MAX_MESSAGE_BYTES", {}, kMaxMessageBytes},
}};

}  // namespace mervo::bridge::wire
