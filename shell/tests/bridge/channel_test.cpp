/*
 * Exercises how the shell pushes messages to a page through a numbered channel. A Channel turns
 * each message into script text and hands it to a callback, which the tests collect in a vector; a
 * message over the inline limit goes into a ChannelDataStore instead, and its script carries only
 * the data id and capability needed to collect it. An entry can be taken by data id and page token
 * or by capability and web view label, and either way removes it for both. The store also drops
 * entries when it is full or when a web view is released.
 */
#include "bridge/channel.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string_view>

namespace mervo::bridge {
namespace {

struct ChannelIdCase {
  const char* text;
  // std::nullopt marks a text that must be refused.
  std::optional<std::uint32_t> callback;
};

class ChannelIdParsing : public ::testing::TestWithParam<ChannelIdCase> {};

TEST_P(ChannelIdParsing, AcceptsOnlyThePrefixAndAnUnsigned32BitNumber) {
  const ChannelIdCase& c = GetParam();
  auto id = parse_channel_id(c.text);
  if (c.callback) {
    // ASSERT leaves the test here on failure, so the value below is read only from a successful
    // result.
    ASSERT_TRUE(id.ok()) << id.error().message;
    EXPECT_EQ(id->callback, *c.callback);
  } else {
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error().message, std::string("invalid channel value `") + c.text +
                                      "`, expected a string in the `__CHANNEL__:ID` format");
  }
}

// The rows sit on the edges of the range: 4294967295 is the largest unsigned 32-bit number and
// 4294967296 is one too many. A leading plus is accepted, but a minus, a blank, a trailing letter
// or a prefix in another case is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelIdParsing,
    ::testing::Values(
        ChannelIdCase{"__CHANNEL__:0", 0u}, ChannelIdCase{"__CHANNEL__:4294967295", 4294967295u},
        ChannelIdCase{"__CHANNEL__:+17", 17u}, ChannelIdCase{"__CHANNEL__:4294967296", std::nullopt},
        ChannelIdCase{"__CHANNEL__:", std::nullopt}, ChannelIdCase{"__CHANNEL__:+", std::nullopt},
        ChannelIdCase{"__CHANNEL__:-1", std::nullopt}, ChannelIdCase{"__CHANNEL__:12a", std::nullopt},
        ChannelIdCase{"__CHANNEL__: 1", std::nullopt}, ChannelIdCase{"__channel__:1", std::nullopt},
        ChannelIdCase{"short", std::nullopt}, ChannelIdCase{"", std::nullopt}),
    [](const auto& info) {
      // GoogleTest needs unique names made of letters, digits and underscores. The index keeps
      // them unique, because "__CHANNEL__:-1" and "__CHANNEL__: 1" both turn into
      // "__CHANNEL____1".
      std::string name = std::to_string(info.index) + "_";
      for (const char c : std::string_view(info.param.text)) {
        // The cast matters where char is signed: isalnum is undefined for negative values other
        // than EOF.
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

TEST(Channel, NumbersMessagesFromZeroAndEndsOnceWhenDropped) {
  std::vector<std::string> scripts;
  auto store = std::make_shared<ChannelDataStore>();
  {
    Channel channel(
        ChannelId{7}, [&](std::string script) { scripts.push_back(std::move(script)); }, store, "tok");
    // A copy shares the numbering and the end of its original: its message gets index 1 between
    // the original's 0 and 2, and the two objects leaving the block produce a single end script,
    // with index 3.
    Channel copy = channel;
    channel.send(Json{{"a", 1}});
    copy.send("two");
    channel.send_bytes(Bytes{1, 2, 250});
  }
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0], "window.__MERVO_IPC__.deliver(\"tok\", 7, {message: {\"a\":1}, index: 0})");
  EXPECT_EQ(scripts[1], "window.__MERVO_IPC__.deliver(\"tok\", 7, {message: \"two\", index: 1})");
  EXPECT_EQ(scripts[2], "window.__MERVO_IPC__.deliverBytes(\"tok\", 7, \"AQL6\", 2)");
  EXPECT_EQ(scripts[3], "window.__MERVO_IPC__.deliver(\"tok\", 7, {end: true, index: 3})");
}

// "<callback>" NUL "C<index> <data id> <capability>" inside the answer
// script, whose second argument is the JSON text of the entries.
struct ChannelEntry {
  std::string callback, index, data_id, capability;
};
ChannelEntry channel_entry(const std::string& script, std::string_view prefix) {
  EXPECT_TRUE(script.starts_with(prefix)) << script;
  // EXPECT records a failure without leaving the function, so this return keeps the slicing below
  // from working on a script of another shape.
  if (!script.starts_with(prefix)) return {};
  // The length leaves out the prefix and the closing parenthesis, so one JSON string literal
  // remains; parsing it turns its escaped NUL into a real one.
  const std::string entries = Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1));
  ChannelEntry entry;
  const std::size_t nul = entries.find('\0');
  entry.callback = entries.substr(0, nul);
  EXPECT_EQ(entries[nul + 1], 'C');
  // Reading starts two characters after the NUL separator's position, past the NUL itself and the
  // "C".
  std::istringstream values(entries.substr(nul + 2));
  values >> entry.index >> entry.data_id >> entry.capability;
  return entry;
}

TEST(Channel, LargeMessagesWaitInTheStoreForTheirPageOnly) {
  std::vector<std::string> scripts;
  auto store = std::make_shared<ChannelDataStore>();
  // One character over the limit is enough to send the message to the store.
  const std::string large(kInlineChannelMessageLimit + 1, 'x');
  {
    Channel channel(
        ChannelId{9}, [&](std::string script) { scripts.push_back(std::move(script)); }, store, "page-a",
        "main");
    channel.send(large);
    channel.send(large);
  }
  ASSERT_EQ(store->size(), 2u);
  // Two announcements of held messages, then the end script from the channel leaving its block.
  ASSERT_EQ(scripts.size(), 3u);
  const std::string prefix = "window.__MERVO_IPC__.answer(\"page-a\", ";
  const ChannelEntry first = channel_entry(scripts[0], prefix);
  const ChannelEntry second = channel_entry(scripts[1], prefix);
  EXPECT_EQ(first.callback, "9");
  EXPECT_EQ(first.index, "0");
  EXPECT_EQ(second.index, "1");
  EXPECT_EQ(first.capability.size(), 32u);
  EXPECT_NE(first.capability, second.capability);
  const std::string id = first.data_id;

  // Through the fetch command: by data id, for the page it was held for.
  struct FetchCase {
    platform::HeaderList headers;
    const char* page;
    const char* failure;  // nullptr: success
  };
  // The order of the rows matters. The refused attempts come first and must leave the entry in
  // place, the row with nullptr takes it, and the last row finds it gone. The header name matches
  // in any case, as "MERVO-CHANNEL-ID" shows.
  const FetchCase cases[] = {
      {{}, "page-a", "missing channel id header"},
      {{{"mervo-channel-id", "x1"}}, "page-a", "missing channel id header"},
      {{{"Mervo-Channel-Id", ""}}, "page-a", "missing channel id header"},
      {{{"Mervo-Channel-Id", "5"}}, "page-a", "data not found"},
      {{{"Mervo-Channel-Id", id}}, "page-b", "data not found"},  // another page
      {{{"Mervo-Channel-Id", id}}, "", "data not found"},
      {{{"MERVO-CHANNEL-ID", id}}, "page-a", nullptr},
      {{{"Mervo-Channel-Id", id}}, "page-a", "data not found"},  // taken once only
  };
  for (const FetchCase& c : cases) {
    PageCallReply reply = fetch_channel_data(*store, c.headers, c.page);
    if (c.failure == nullptr) {
      ASSERT_TRUE(reply.ok());
      EXPECT_EQ(reply.json_text(), Json(large).dump());
    } else {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.json_text(), Json(c.failure).dump());
    }
  }
  // Taken by the fetch command, the first is gone for its capability too.
  EXPECT_FALSE(store->take_by_capability(first.capability, "main").has_value());

  // By capability: for a request of its web view, once.
  EXPECT_FALSE(store->take_by_capability(second.capability, "other").has_value());
  // A capability lacking its first character, like an empty one, matches nothing, and these misses
  // do not use up the entry that is taken next.
  EXPECT_FALSE(store->take_by_capability(second.capability.substr(1), "main").has_value());
  EXPECT_FALSE(store->take_by_capability("", "main").has_value());
  auto taken = store->take_by_capability(second.capability, "main");
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->json_text(), Json(large).dump());
  EXPECT_FALSE(store->take_by_capability(second.capability, "main").has_value());
  PageCallReply by_id = fetch_channel_data(*store, {{"Mervo-Channel-Id", second.data_id}}, "page-a");
  EXPECT_EQ(by_id.json_text(), Json("data not found").dump());
  EXPECT_EQ(store->size(), 0u);
  EXPECT_EQ(store->bytes(), 0u);
}

TEST(ChannelDataStore, KeepsAtMostItsCapacityDroppingTheOldestUnderUnguessableIds) {
  ChannelDataStore store;
  std::vector<std::uint64_t> ids;
  // Two more than fit, so the entries numbered 0 and 1 are pushed out and ids[2] becomes the
  // oldest one left, still answering "2".
  for (std::size_t i = 0; i < ChannelDataStore::kCapacity + 2; ++i) {
    ids.push_back(store.hold(PageCallReply::success(static_cast<int>(i)), "p").data_id);
  }
  EXPECT_EQ(store.size(), ChannelDataStore::kCapacity);
  EXPECT_FALSE(store.take(ids[0], "p").has_value());
  EXPECT_FALSE(store.take(ids[1], "p").has_value());
  EXPECT_EQ(store.take(ids[2], "p")->json_text(), "2");
  // Not a sequence: ids spread over 53 bits.
  std::uint64_t largest = 0;
  for (std::uint64_t id : ids) largest = std::max(largest, id);
  // An id drawn evenly from 53 bits stays at or below 2^40 about once in 8192 draws, so the
  // largest of them doing so by chance is very unlikely.
  EXPECT_GT(largest, std::uint64_t{1} << 40);
  EXPECT_NE(ids[1], ids[0] + 1);
}

TEST(ChannelDataStore, LetsGoOfWhatAWebviewsPagesLeftThere) {
  auto store = std::make_shared<ChannelDataStore>();
  const std::string large(kInlineChannelMessageLimit + 1, 'x');
  {
    Channel channel(
        ChannelId{3}, [](std::string) {}, store, "page-a", "main");
    channel.send(large);
  }
  const ChannelDataStore::Ticket reloaded = store->hold(PageCallReply::success(1), "page-b", "main");
  const std::uint64_t elsewhere = store->hold(PageCallReply::success(22), "page-c", "other").data_id;
  ASSERT_EQ(store->size(), 3u);
  // Releases by web view, not by page: the entries of both page-a and page-b go, because both were
  // held for "main".
  store->release_webview("main");
  EXPECT_EQ(store->size(), 1u);
  // What remains is the reply 22, whose JSON text is two bytes long.
  EXPECT_EQ(store->bytes(), 2u);
  EXPECT_FALSE(store->take(reloaded.data_id, "page-b").has_value());
  EXPECT_FALSE(store->take_by_capability(reloaded.capability, "main").has_value());
  EXPECT_EQ(store->take(elsewhere, "page-c")->json_text(), "22");
  EXPECT_EQ(store->bytes(), 0u);
}

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(base64_encode({}), "");
  EXPECT_EQ(base64_encode({'f'}), "Zg==");
  EXPECT_EQ(base64_encode({'f', 'o'}), "Zm8=");
  // The first three bytes fill one group, "Zm9v"; the single byte left over gives two characters
  // and two padding signs, "/w==".
  EXPECT_EQ(base64_encode({'f', 'o', 'o', 0xFF}), "Zm9v/w==");
}

}  // namespace
}  // namespace mervo::bridge
