/*
 * Carries messages from commands to page callbacks. A Channel numbers each message and either
 * writes it into a script for its sink or, above the inline limit, leaves it in the
 * ChannelDataStore and sends the page a ticket. The page collects a held message once, by data id
 * with its page token or by capability with its web view label. The store's three maps change
 * together under one mutex, while the channel's counter is atomic.
 */
#include "bridge/channel.h"

#include "bridge/wire.h"

#include <sys/random.h>

#include <charconv>
#include <vector>

namespace mervo::bridge {

Result<ChannelId> parse_channel_id(std::string_view text) {
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  const auto invalid = [&] {
    return Error{"invalid channel value `" + std::string(text) +
                 "`, expected a string in the `__CHANNEL__:ID` format"};
  };
  if (text.size() < kPrefix.size() || !text.starts_with(kPrefix)) return invalid();
  std::string_view digits = text.substr(kPrefix.size());
  // from_chars takes no plus sign, so a single one is dropped here: `__CHANNEL__:+7` gives 7,
  // while `++7` fails below, as do trailing characters and values above 4294967295.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return invalid();
  std::uint32_t callback = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), callback);
  if (error != std::errc() || end != digits.data() + digits.size()) return invalid();
  return ChannelId{callback};
}

namespace {

void fill_random(std::uint8_t* bytes, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    // getrandom may return fewer bytes than asked, or -1 when a signal interrupts it. Only
    // positive counts advance, and the loop asks again for the remainder.
    const ssize_t got = getrandom(bytes + filled, size - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
}

// Data ids are drawn from the operating system's random source: a page
// cannot guess another page's, and they stay exact as JavaScript numbers.
std::uint64_t random_data_id() {
  std::uint64_t value = 0;
  fill_random(reinterpret_cast<std::uint8_t*>(&value), sizeof value);
  return value & ((std::uint64_t{1} << 53) - 1);
}

}  // namespace

std::string random_capability() {
  std::uint8_t bytes[16];
  fill_random(bytes, sizeof bytes);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * sizeof bytes);
  for (const std::uint8_t byte : bytes) {
    // High half first, so the byte 0xaf becomes "af" and 16 bytes give 32 digits.
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::size_t ChannelDataStore::size_of(const PageCallReply& message) {
  return message.bytes().size() + message.json_text().size();
}

ChannelDataStore::Ticket ChannelDataStore::hold(PageCallReply message, std::string page_token,
                                                std::string webview_label) {
  Ticket ticket{.data_id = 0, .capability = random_capability()};
  std::vector<PageCallReply> released;  // freed outside the lock
  std::lock_guard lock(mutex_);
  // Drawn again while the id is taken: emplace would leave the older message in place, and the
  // byte count and the other two maps would no longer agree with messages_.
  std::uint64_t id = random_data_id();
  while (messages_.contains(id)) id = random_data_id();
  ticket.data_id = id;
  const std::uint64_t order = next_order_++;
  // Counted before the message is moved into the map below.
  bytes_ += size_of(message);
  by_capability_.emplace(ticket.capability, id);
  messages_.emplace(id, Held{order, std::move(page_token), std::move(webview_label), ticket.capability,
                             std::move(message)});
  by_order_.emplace(order, id);
  // The oldest go first, and the message just added has the highest order, so it is never the one
  // dropped. With 1024 held, a further one pushes out one message. A single message larger than
  // kMaxBytes stays, because the byte limit applies only while more than one is held.
  while (messages_.size() > kCapacity || (bytes_ > kMaxBytes && messages_.size() > 1)) {
    released.push_back(remove(messages_.find(by_order_.begin()->second)));
  }
  return ticket;
}

// The caller holds mutex_ and passes a valid iterator, which is dead afterwards. The size is
// measured on the moved-out message, and the two index entries go before the map entry that stores
// their keys.
PageCallReply ChannelDataStore::remove(std::map<std::uint64_t, Held>::iterator held) {
  PageCallReply message = std::move(held->second.message);
  bytes_ -= size_of(message);
  by_order_.erase(held->second.order);
  by_capability_.erase(held->second.capability);
  messages_.erase(held);
  return message;
}

std::optional<PageCallReply> ChannelDataStore::take(std::uint64_t id, std::string_view page_token) {
  std::lock_guard lock(mutex_);
  const auto found = messages_.find(id);
  // A wrong page token gets the same answer as an unknown id, and the message stays held for its
  // own page.
  if (found == messages_.end() || found->second.page_token != page_token) return std::nullopt;
  return remove(found);
}

std::optional<PageCallReply> ChannelDataStore::take_by_capability(std::string_view capability,
                                                                  std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  const auto named = by_capability_.find(capability);
  if (named == by_capability_.end()) return std::nullopt;
  // Needs no check against end(): hold() and remove() keep by_capability_ and messages_ in step
  // under the lock. A request from another web view leaves the message held.
  const auto found = messages_.find(named->second);
  if (found->second.webview_label != webview_label) return std::nullopt;
  return remove(found);
}

void ChannelDataStore::release_webview(std::string_view webview_label) {
  std::vector<PageCallReply> released;  // freed outside the lock
  std::lock_guard lock(mutex_);
  for (auto held = messages_.begin(); held != messages_.end();) {
    // Taken before remove() erases held; erasing from a std::map leaves iterators to other entries
    // valid.
    const auto next = std::next(held);
    if (held->second.webview_label == webview_label) released.push_back(remove(held));
    held = next;
  }
}

std::size_t ChannelDataStore::size() const {
  std::lock_guard lock(mutex_);
  return messages_.size();
}

std::size_t ChannelDataStore::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

// value_script goes in unescaped as source text, so it must already be a JavaScript expression.
// Callback 7 with `null` gives `window.__MERVO_BRIDGE__.runCallback(7, null)`.
std::string run_callback_script(std::uint32_t callback, std::string_view value_script) {
  std::string script = "window.__MERVO_BRIDGE__.runCallback(";
  script += std::to_string(callback);
  script += ", ";
  script += value_script;
  script += ")";
  return script;
}

std::string base64_encode(const Bytes& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, read out as four 6-bit indexes from the top down.
    const std::uint32_t group =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes are left, and the missing ones count as zero bits. The single byte 0x4D
    // gives indexes 19 and 16, so "TQ==".
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::string array_buffer_script(const Bytes& bytes) {
  std::string script = "new Uint8Array([";
  // Up to three digits and a comma for each byte, plus room for the closing text.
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
  std::string page_token;
  std::string webview_label;
  std::atomic<std::uint32_t> next_index{0};

  // The start of a call of the world's delivery function: the page token
  // and the callback id.
  std::string call(std::string_view function) const {
    // The argument list is left open for callers to finish. The token passes through JSON so that
    // quotes or backslashes in it stay inside the string literal.
    return "window." + std::string(wire::kWorldGlobal) + "." + std::string(function) + "(" +
           to_json_text(Json(page_token)) + ", " + std::to_string(id.callback) + ", ";
  }

  // Runs when the last Channel copy goes. The end message carries the number of messages sent:
  // after indexes 0, 1 and 2 it says 3, so the page can tell whether some are still to arrive.
  ~State() {
    const std::uint32_t count = next_index.load();
    sink(call("deliver") + "{end: true, index: " + std::to_string(count) + "})");
  }

  void deliver(PageCallReply message, std::size_t size) {
    const std::uint32_t index = next_index.fetch_add(1);
    const std::string index_text = std::to_string(index);
    // Exactly 8192 bytes still go inline; 8193 are held. For bytes messages the raw size counts,
    // so 8192 of them travel as 10924 base64 characters. Holding comes before the script, so the
    // message is in the store by the time the page learns of its ticket.
    if (size > kInlineChannelMessageLimit) {
      const ChannelDataStore::Ticket held = store->hold(std::move(message), page_token, webview_label);
      std::string entries;
      wire::append_channel_entry(entries, id.callback, index, held.data_id, held.capability);
      sink(wire::answer_script(page_token, entries));
    } else if (message.kind() == PageCallReply::Kind::bytes) {
      sink(call("deliverBytes") + "\"" + base64_encode(message.bytes()) + "\", " + index_text + ")");
    } else {
      sink(call("deliver") + "{message: " + message.json_text() + ", index: " + index_text + "})");
    }
  }
};

Channel::Channel(ChannelId id, ScriptSink sink, std::shared_ptr<ChannelDataStore> store,
                 std::string page_token, std::string webview_label)
    : state_(std::make_shared<State>()) {
  state_->id = id;
  state_->sink = std::move(sink);
  state_->store = std::move(store);
  state_->page_token = std::move(page_token);
  state_->webview_label = std::move(webview_label);
}

std::uint32_t Channel::id() const { return state_->id.callback; }

void Channel::send(const Json& message) {
  PageCallReply reply = PageCallReply::success(message);
  const std::size_t size = reply.json_text().size();
  state_->deliver(std::move(reply), size);
}

void Channel::send_bytes(Bytes message) {
  // Read before the move below, which may leave message empty.
  const std::size_t size = message.size();
  state_->deliver(PageCallReply::success_bytes(std::move(message)), size);
}

PageCallReply fetch_channel_data(ChannelDataStore& store, const platform::HeaderList& headers,
                                 std::string_view page_token) {
  const std::string* header = find_header(headers, kChannelDataIdHeader);
  std::uint64_t id = 0;
  if (header == nullptr) return PageCallReply::failure("missing channel id header");
  // The whole header must be one decimal number. Empty, malformed and overflowing values get the
  // same failure as an absent header.
  const auto [end, error] = std::from_chars(header->data(), header->data() + header->size(), id);
  if (header->empty() || error != std::errc() || end != header->data() + header->size()) {
    return PageCallReply::failure("missing channel id header");
  }
  // take() removes the message, so a second fetch with the same id answers "data not found".
  std::optional<PageCallReply> message = store.take(id, page_token);
  if (!message) return PageCallReply::failure("data not found");
  return std::move(*message);
}

}  // namespace mervo::bridge
