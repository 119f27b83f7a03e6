#pragma once
// Channels: streams of messages from a command to one page callback. Small
// messages are delivered inline by script; large ones are held in a shared
// store and collected by the page through the channel-data fetch command.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <map>

#include "bridge/arguments.h"
#include "bridge/page_call.h"
#include "common/result.h"

namespace mervo::bridge {

inline constexpr std::string_view kChannelPlugin = "__MERVO_CHANNEL__";
inline constexpr std::string_view kFetchChannelDataCommand = "plugin:__MERVO_CHANNEL__|fetch";
inline constexpr std::string_view kChannelDataIdHeader = "Mervo-Channel-Id";
// Messages whose JSON text or bytes exceed this are fetched by the page.
inline constexpr std::size_t kInlineChannelMessageLimit = 8 * 1024;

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

// Large channel messages waiting for the page to collect them, shared by
// every web view. A page that goes away before collecting leaves its
// messages behind, so the store keeps at most kCapacity of them and lets
// the oldest go first.
class ChannelDataStore {
 public:
  static constexpr std::size_t kCapacity = 1024;

  std::uint32_t hold(PageCallReply message);
  // Removes and returns the message held under id.
  std::optional<PageCallReply> take(std::uint32_t id);
  std::size_t size() const;

 private:
  std::atomic<std::uint32_t> next_id_{0};
  mutable std::mutex mutex_;
  std::map<std::uint32_t, PageCallReply> messages_;  // by data id, oldest first
};

// Evaluates a script in the page that opened the channel.
using ScriptSink = std::function<void(std::string script)>;

// A handle on one channel. Copies share the channel; when the last copy
// goes, the page receives the end message.
class Channel {
 public:
  Channel(ChannelId id, ScriptSink sink, std::shared_ptr<ChannelDataStore> store);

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

// The channel-data fetch command: answers the message held under the id in
// the Mervo-Channel-Id header.
PageCallReply fetch_channel_data(ChannelDataStore& store, const platform::HeaderList& headers);

}  // namespace mervo::bridge
