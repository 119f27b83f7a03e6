#include "bridge/channel.h"

#include <charconv>

namespace mervo::bridge {

Result<ChannelId> parse_channel_id(std::string_view text) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  const auto invalid = [&] {
    return Error{"invalid channel value `" + std::string(text) +
                 "`, expected a string in the `__CHANNEL__:ID` format"};
  };
  if (text.size() < prefix.size() || !text.starts_with(prefix)) return invalid();
  std::string_view digits = text.substr(prefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return invalid();
  std::uint32_t callback = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), callback);
  if (error != std::errc() || end != digits.data() + digits.size()) return invalid();
  return ChannelId{callback};
}

std::uint32_t ChannelDataStore::hold(PageCallReply message) {
  const std::uint32_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  messages_.insert_or_assign(id, std::move(message));
  if (messages_.size() > kCapacity) messages_.erase(messages_.begin());
  return id;
}

std::optional<PageCallReply> ChannelDataStore::take(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  const auto found = messages_.find(id);
  if (found == messages_.end()) return std::nullopt;
  PageCallReply message = std::move(found->second);
  messages_.erase(found);
  return message;
}

std::size_t ChannelDataStore::size() const {
  std::lock_guard lock(mutex_);
  return messages_.size();
}

std::string run_callback_script(std::uint32_t callback, std::string_view value_script) {
  std::string script = "window.__MERVO_BRIDGE__.runCallback(";
  script += std::to_string(callback);
  script += ", ";
  script += value_script;
  script += ")";
  return script;
}

std::string array_buffer_script(const Bytes& bytes) {
  std::string script = "new Uint8Array([";
  script.reserve(script.size() + bytes.size() * 4 + 16);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) script += ',';
    script += std::to_string(bytes[i]);
  }
  script += "]).buffer";
  return script;
}

struct Channel::State {
  ChannelId id;
  ScriptSink sink;
  std::shared_ptr<ChannelDataStore> store;
  std::atomic<std::uint32_t> next_index{0};

  ~State() {
    const std::uint32_t count = next_index.load();
    sink(run_callback_script(id.callback,
                             "{end: true, index: " + std::to_string(count) + "}"));
  }

  void deliver(PageCallReply message, std::size_t size) {
    const std::uint32_t index = next_index.fetch_add(1);
    const std::string index_text = std::to_string(index);
    if (size <= kInlineChannelMessageLimit) {
      const std::string value = message.kind() == PageCallReply::Kind::bytes
                                    ? array_buffer_script(message.bytes())
                                    : message.json_text();
      sink(run_callback_script(id.callback, "{message: " + value + ", index: " + index_text + "}"));
      return;
    }
    const std::uint32_t data_id = store->hold(std::move(message));
    sink("window.__MERVO_BRIDGE__.invoke(" + to_json_text(std::string(kFetchChannelDataCommand)) +
         ", {}, {headers: {" + to_json_text(std::string(kChannelDataIdHeader)) + ": \"" +
         std::to_string(data_id) +
         "\"}}).then((message) => " +
         run_callback_script(id.callback, "{message, index: " + index_text + "}") +
         ").catch(console.error)");
  }
};

Channel::Channel(ChannelId id, ScriptSink sink, std::shared_ptr<ChannelDataStore> store)
    : state_(std::make_shared<State>()) {
  state_->id = id;
  state_->sink = std::move(sink);
  state_->store = std::move(store);
}

std::uint32_t Channel::id() const { return state_->id.callback; }

void Channel::send(const Json& message) {
  PageCallReply reply = PageCallReply::success(message);
  const std::size_t size = reply.json_text().size();
  state_->deliver(std::move(reply), size);
}

void Channel::send_bytes(Bytes message) {
  const std::size_t size = message.size();
  state_->deliver(PageCallReply::success_bytes(std::move(message)), size);
}

PageCallReply fetch_channel_data(ChannelDataStore& store, const platform::HeaderList& headers) {
  const std::string* header = find_header(headers, kChannelDataIdHeader);
  std::uint32_t id = 0;
  if (header == nullptr) return PageCallReply::failure("missing channel id header");
  const auto [end, error] = std::from_chars(header->data(), header->data() + header->size(), id);
  if (header->empty() || error != std::errc() || end != header->data() + header->size()) {
    return PageCallReply::failure("missing channel id header");
  }
  std::optional<PageCallReply> message = store.take(id);
  if (!message) return PageCallReply::failure("data not found");
  return std::move(*message);
}

}  // namespace mervo::bridge
