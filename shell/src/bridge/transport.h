#pragma once
// The shell's side of the page transport. Calls arrive as messages to the
// "ipc" message handler of the shell's isolated script world of the top
// frame, answered directly; in a page where that handler failed once, as
// POST requests on the private "ipc" scheme (ipc://localhost/ + the
// percent-encoded command identifier); and texts that page script posts to
// the global `ipc` object arrive through the same world. All end in the
// dispatcher. Every input is bounded before it is read, and the invoke key
// is compared before anything else of a call is looked at.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/channel.h"
#include "bridge/dispatcher.h"
#include "bridge/page_call.h"
#include "common/result.h"
#include "platform/backend.h"

namespace mervo::bridge {

inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kIpcMessageHandler = "ipc";
inline constexpr std::string_view kCallbackHeader = "Mervo-Callback";
inline constexpr std::string_view kErrorHeader = "Mervo-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Mervo-Invoke-Key";
inline constexpr std::string_view kResponseHeader = "Mervo-Response";
inline constexpr std::string_view kPageTokenHeader = "Mervo-Page-Token";
// The script world that holds the transport's key, and the document events
// between it and the page's transport.
inline constexpr std::string_view kScriptWorld = "mervo-bridge";
inline constexpr std::string_view kCallEvent = "mervo-ipc-call";
inline constexpr std::string_view kReplyEvent = "mervo-ipc-reply";

// Limits applied before a call is parsed.
inline constexpr std::size_t kMaxCommandLength = 1024;
inline constexpr std::size_t kMaxPageTokenLength = 64;
inline constexpr std::size_t kMaxPageAddressLength = 64 * 1024;
inline constexpr std::size_t kMaxOptionsLength = 64 * 1024;
inline constexpr std::size_t kMaxJsonNesting = 128;

// The deepest nesting of arrays and objects in a JSON text, counted without
// parsing (and without recursion); stops counting past limit.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit);
// Parses JSON text no deeper than kMaxJsonNesting; what says what is wrong.
Result<Json> parse_bounded_json(std::string_view text, std::string_view what);

// The command identifier named by an ipc address.
Result<std::string> command_from_ipc_url(std::string_view url);
// The call carried by an ipc request; an error names what is missing or
// malformed.
Result<PageCall> read_ipc_request(const platform::SchemeRequest& request);
// The call carried by a text posted to the global `ipc` object.
Result<PageCall> read_ipc_message(std::string_view text, std::string page_url);
// The call carried by a message of the world's transport (see
// transport_world.js): its invoke key has been compared already.
Result<PageCall> read_world_call(const platform::WorldMessage& message);
// The direct answer to a world call: "J" or "E" and the JSON text of the
// result or failure; for a bytes result, "H" and the data id under which
// the bytes are held for the calling page, which fetches them over the
// ipc scheme (the message handler carries no bytes).
platform::WorldReply world_reply(const PageCallReply& reply, ChannelDataStore& store,
                                 const std::string& page_token);
// The answer to a text posted to the global `ipc` object: the id of the
// callback it is for, a newline, then "J" and JSON text or "B" and base64.
std::string text_reply(const PageCall& call, const PageCallReply& reply);

class IpcTransport {
 public:
  // Requests dropped for a wrong invoke key stay unanswered; at most this
  // many are held, the oldest is let go (as a failed request) beyond it.
  static constexpr std::size_t kMaxHeldRequests = 16;

  IpcTransport(std::shared_ptr<Dispatcher> dispatcher, std::string window_label, std::string webview_label);

  void handle_request(platform::SchemeRequest request, platform::SchemeResponder respond);
  void handle_world_message(platform::WorldMessage message, platform::WorldReplier reply);

  std::size_t held_requests() const;

 private:
  void hold(platform::SchemeResponder respond);
  void handle_world_call(platform::WorldMessage message, platform::WorldReplier reply);
  void handle_world_text(platform::WorldMessage message, platform::WorldReplier reply);

  std::shared_ptr<Dispatcher> dispatcher_;
  std::string window_label_;
  std::string webview_label_;
  mutable std::mutex held_mutex_;
  std::deque<platform::SchemeResponder> held_;
};

}  // namespace mervo::bridge
