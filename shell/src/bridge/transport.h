#pragma once
// The shell's side of the page transport. Calls arrive as messages to the
// message handler of the shell's isolated script world of the top frame,
// answered directly: one call, or the calls a page made in one turn as one
// batch, whose answers ready at once go back together; in a page where
// that handler failed once, as POST requests on the private scheme; and
// texts that page script posts to the global `ipc` object arrive through
// the same world. Large bytes travel over the scheme straight between the
// page and the shell: bytes results are collected with a capability, bytes
// payloads uploaded with a ticket. The formats are those of wire.h. Every
// call's invoke key is admitted by the dispatcher before anything else of
// the call is read, and every input is bounded before it is parsed.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "bridge/dispatcher.h"
#include "bridge/wire.h"
#include "platform/backend.h"

namespace mervo::bridge {

class IpcTransport {
 public:
  // Requests dropped for a wrong invoke key stay unanswered; at most this
  // many are held, the oldest is let go (as a failed request) beyond it.
  static constexpr std::size_t kMaxHeldRequests = 16;

  IpcTransport(std::shared_ptr<Dispatcher> dispatcher, std::string window_label, std::string webview_label);

  void handle_request(platform::SchemeRequest request, platform::SchemeResponder respond);
  void handle_world_message(const platform::WorldMessage& message, platform::WorldReplier reply);

  std::size_t held_requests() const;

 private:
  void hold(platform::SchemeResponder respond);
  void handle_call_request(platform::SchemeRequest request, const std::string* origin,
                           platform::SchemeResponder respond);
  void handle_upload(platform::SchemeRequest request, const std::string& origin,
                     platform::SchemeResponder respond);
  void handle_held_request(const platform::SchemeRequest& request, const std::string& origin,
                           const platform::SchemeResponder& respond);
  // The call of a world message, admitted by its key and read, with this
  // window's labels; nothing when the key is not admitted, and nothing
  // after answering the failure when the call does not read.
  std::optional<std::pair<KeyAdmission, PageCall>> admit_world_call(const wire::WorldMessageParts& parts,
                                                                    const std::string& webview_label,
                                                                    const platform::WorldReplier& reply);
  void handle_world_call(const wire::WorldMessageParts& parts, const std::string& webview_label,
                         platform::WorldReplier reply);
  void handle_world_batch(const wire::WorldMessageParts& parts, const std::string& webview_label,
                          const platform::WorldReplier& reply);
  void handle_world_bytes_call(const wire::WorldMessageParts& parts, const std::string& webview_label,
                               const platform::WorldReplier& reply);
  void handle_world_text(const wire::WorldMessageParts& parts, const std::string& webview_label,
                         platform::WorldReplier reply);

  std::shared_ptr<Dispatcher> dispatcher_;
  std::string window_label_;
  std::string webview_label_;
  mutable std::mutex held_mutex_;
  std::deque<platform::SchemeResponder> held_;
};

}  // namespace mervo::bridge
