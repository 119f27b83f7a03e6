#pragma once
// The shell's side of the page transport. Calls arrive as POST requests on
// the private "ipc" scheme (ipc://localhost/ + the percent-encoded command
// identifier) or, in a page whose request failed once, as JSON texts posted
// to the "ipc" script message handler. Both end in the dispatcher.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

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

// The command identifier named by an ipc address.
Result<std::string> command_from_ipc_url(std::string_view url);
// The call carried by an ipc request; an error names what is missing or
// malformed.
Result<PageCall> read_ipc_request(const platform::SchemeRequest& request);
// The call carried by a message-channel text.
Result<PageCall> read_ipc_message(std::string_view text, std::string page_url);
// The script that answers a message-channel call in the page.
std::string reply_script(const PageCall& call, const PageCallReply& reply);

class IpcTransport {
 public:
  // Requests dropped for a wrong invoke key stay unanswered; at most this
  // many are held, the oldest is let go (as a failed request) beyond it.
  static constexpr std::size_t kMaxHeldRequests = 16;

  IpcTransport(std::shared_ptr<Dispatcher> dispatcher, std::string window_label,
               std::string webview_label);

  void handle_request(platform::SchemeRequest request, platform::SchemeResponder respond);
  void handle_message(platform::ScriptMessage message);

  std::size_t held_requests() const;

 private:
  void hold(platform::SchemeResponder respond);

  std::shared_ptr<Dispatcher> dispatcher_;
  std::string window_label_;
  std::string webview_label_;
  mutable std::mutex held_mutex_;
  std::deque<platform::SchemeResponder> held_;
};

}  // namespace mervo::bridge
