#pragma once
// Channels: streams of messages from a command to one page callback. Small
// messages are delivered inline by script; large ones are held in a shared
// store and collected by the page, with the capability it is given, or
// through the channel-data fetch command.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/arguments.h"
#include "bridge/page_call.h"
#include "common/result.h"

namespace mervo::bridge {

inline constexpr std::string_view kChannelPlugin = "__MERVO_CHANNEL__";
inline constexpr std::string_view kFetchChannelDataCommand = "plugin:__MERVO_CHANNEL__|fetch";
inline constexpr std::string_view kChannelDataIdHeader = "Mervo-Channel-Id";
// Messages whose JSON text or bytes exceed this are fetched by the page.
inline constexpr std::size_t kInlineChannelMessageLimit = std::size_t{8} * 1024;

// "__CHANNEL__:" followed by the decimal callback id of the page function.
struct ChannelId {
  std::uint32_t callback = 0;
  friend bool operator==(const ChannelId&, const ChannelId&) = default;
};

// Fails with "invalid channel value `text`, expected a string in the
// `__CHANNEL__:ID` format".
Result<ChannelId> parse_channel_id(std::string_view text);

template <>
struct ArgumentType<ChannelId> {
  static Result<ChannelId> from_json(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return parse_channel_id(value.get_ref<const std::string&>());
  }
};

// Large channel messages and bytes results waiting for the page to collect
// them, shared by every web view. Each is held for one page (its page token)
// under a random data id, and only that page can take it; or, once, by a
// request of its web view that names its capability, a random text that
// only the page it was made for is told. A page that goes away before
// collecting leaves its messages behind, so the store keeps at most
// kCapacity of them, and kMaxBytes in all, and lets the oldest go first;
// what was held for a web view's document goes when the document does.
class ChannelDataStore {
 public:
  static constexpr std::size_t kCapacity = 1024;
  static constexpr std::size_t kMaxBytes = 512u << 20;

  struct Ticket {
    std::uint64_t data_id = 0;
    std::string capability;  // 32 hexadecimal digits: 128 random bits
  };
  Ticket hold(PageCallReply message, std::string page_token = {}, std::string webview_label = {});
  // Removes and returns the message held under id for this page.
  std::optional<PageCallReply> take(std::uint64_t id, std::string_view page_token = {});
  // Removes and returns the message held with this capability for a page
  // of this web view.
  std::optional<PageCallReply> take_by_capability(std::string_view capability,
                                                  std::string_view webview_label);
  // Lets go of every message held for pages of this web view.
  void release_webview(std::string_view webview_label);
  std::size_t size() const;
  // The bytes of the messages held.
  std::size_t bytes() const;

 private:
  struct Held {
    std::uint64_t order;
    std::string page_token;
    std::string webview_label;
    std::string capability;
    PageCallReply message;
  };
  static std::size_t size_of(const PageCallReply& message);
  // Under the lock: removes one held message.
  PageCallReply remove(std::map<std::uint64_t, Held>::iterator held);

  mutable std::mutex mutex_;
  std::uint64_t next_order_ = 0;
  std::size_t bytes_ = 0;
  std::map<std::uint64_t, Held> messages_;           // by data id
  std::map<std::uint64_t, std::uint64_t> by_order_;  // order -> data id, oldest first
  std::map<std::string, std::uint64_t, std::less<>> by_capability_;
};

// Evaluates a script in the shell's isolated world of the page that opened
// the channel.
using ScriptSink = std::function<void(std::string script)>;

// A handle on one channel. Copies share the channel; when the last copy
// goes, the page receives the end message. Messages reach the page through
// the transport's world, which drops them in any page but the one named by
// page_token.
class Channel {
 public:
  Channel(ChannelId id, ScriptSink sink, std::shared_ptr<ChannelDataStore> store, std::string page_token = {},
          std::string webview_label = {});

  std::uint32_t id() const;
  void send(const Json& message);
  void send_bytes(Bytes message);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The script that hands a value to a page callback.
std::string run_callback_script(std::uint32_t callback, std::string_view value_script);
// A JavaScript expression for an ArrayBuffer holding bytes.
std::string array_buffer_script(const Bytes& bytes);
// RFC 4648 base64, with padding.
std::string base64_encode(const Bytes& bytes);
// 128 bits of the operating system's random source, as 32 hexadecimal digits.
std::string random_capability();

// The channel-data fetch command: answers the message held for the calling
// page under the id in the Mervo-Channel-Id header.
PageCallReply fetch_channel_data(ChannelDataStore& store, const platform::HeaderList& headers,
                                 std::string_view page_token = {});

}  // namespace mervo::bridge
