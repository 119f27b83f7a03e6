/*
 * Checks channels, which carry numbered messages from the shell to a page as script text, and the
 * store where large messages wait until the page fetches them. A small message travels inside its
 * script; a large one is held in a `ChannelDataStore` and the script carries just an id, which the
 * page hands back in a header to `fetch_channel_data`. Held entries are tied to a page and a web
 * view, and the store bounds their number. Channel id parsing and base64 encoding are covered as
 * well.
 */
#include "bridge/channel.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string_view>

namespace mervo::bridge {
namespace {

struct ChannelIdCase {
  const char* text;
  // `nullopt` marks a text that must be refused.
  std::optional<std::uint32_t> callback;
};

class ChannelIdParsing : public ::testing::TestWithParam<ChannelIdCase> {};

// A leading `+` is allowed, so `+17` gives 17, but a bare `+`, a minus sign, a space or trailing
// letters are refused. The prefix is case-sensitive, and 4294967296 fails because it no longer
// fits 32 bits.
TEST_P(ChannelIdParsing, AcceptsOnlyThePrefixAndAnUnsigned32BitNumber) {
  const ChannelIdCase& c = GetParam();
  auto id = parse_channel_id(c.text);
  if (c.callback) {
    ASSERT_TRUE(id.ok()) << id.error().message;
    EXPECT_EQ(id->callback, *c.callback);
  } else {
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error().message, std::string("invalid channel value `") + c.text +
                                      "`, expected a string in the `__CHANNEL__:ID` format");
  }
}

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
      // GoogleTest wants unique test names made of letters, digits and underscores. The index
      // keeps them apart: the texts ending in `:-1` and `: 1` both turn into `__CHANNEL____1`, and
      // the empty text would leave no name at all.
      std::string name = std::to_string(info.index) + "_";
      for (const char c : std::string_view(info.param.text)) {
        // The cast matters because `std::isalnum` is undefined for negative values, which a plain
        // `char` may hold.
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
    // Copies share one counter and one ending: the copy's message gets index 1, between the
    // original's 0 and 2, and the two objects going out of scope produce a single end script.
    Channel copy = channel;
    channel.send(Json{{"a", 1}});
    copy.send("two");
    channel.send_bytes(Bytes{1, 2, 250});
  }
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0], "window.__MERVO_IPC__.deliver(\"tok\", 7, {message: {\"a\":1}, index: 0})");
  EXPECT_EQ(scripts[1], "window.__MERVO_IPC__.deliver(\"tok\", 7, {message: \"two\", index: 1})");
  // Bytes 1, 2, 250 are 01 02 FA in hex; cut into groups of six bits they are 0, 16, 11, 58, which
  // base64 writes as `AQL6`.
  EXPECT_EQ(scripts[2], "window.__MERVO_IPC__.deliverBytes(\"tok\", 7, \"AQL6\", 2)");
  // The end takes the next free index, 3, which equals the number of messages sent before it.
  EXPECT_EQ(scripts[3], "window.__MERVO_IPC__.deliver(\"tok\", 7, {end: true, index: 3})");
}

TEST(Channel, LargeMessagesWaitInTheStoreForTheirPageOnly) {
  std::vector<std::string> scripts;
  auto store = std::make_shared<ChannelDataStore>();
  // One character over the inline limit, so the message must go through the store.
  const std::string large(kInlineChannelMessageLimit + 1, 'x');
  {
    Channel channel(
        ChannelId{9}, [&](std::string script) { scripts.push_back(std::move(script)); }, store, "page-a");
    channel.send(large);
  }
  ASSERT_EQ(store->size(), 1u);
  // One script tells the page to collect the message, the other is the end sent when the channel
  // goes out of scope.
  ASSERT_EQ(scripts.size(), 2u);
  const std::string prefix = "window.__MERVO_IPC__.collect(\"page-a\", 9, \"";
  ASSERT_TRUE(scripts[0].starts_with(prefix)) << scripts[0];
  // The id cannot be known in advance, so it is cut out of the script: the text from the end of
  // the prefix up to the next quote.
  const std::string id =
      scripts[0].substr(prefix.size(), scripts[0].find('"', prefix.size()) - prefix.size());
  EXPECT_EQ(scripts[0], prefix + id + "\", 0)");

  struct FetchCase {
    platform::HeaderList headers;
    const char* page;
    const char* failure;  // nullptr: success
  };
  // The rows run in order against one store, and the order matters. The attempts from another page
  // must leave the entry in place, so that the row with the upper-case header can still take it;
  // the last row then finds it gone. That row also shows that header names ignore case. An id that
  // is not a number is treated like a missing header.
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
}

TEST(ChannelDataStore, KeepsAtMostItsCapacityDroppingTheOldestUnderUnguessableIds) {
  ChannelDataStore store;
  std::vector<std::uint64_t> ids;
  // Two more than fit, so the first two entries are pushed out and the third, holding 2, is the
  // oldest left.
  for (std::size_t i = 0; i < ChannelDataStore::kCapacity + 2; ++i) {
    ids.push_back(store.hold(PageCallReply::success(static_cast<int>(i)), "p"));
  }
  EXPECT_EQ(store.size(), ChannelDataStore::kCapacity);
  EXPECT_FALSE(store.take(ids[0], "p").has_value());
  EXPECT_FALSE(store.take(ids[1], "p").has_value());
  EXPECT_EQ(store.take(ids[2], "p")->json_text(), "2");
  // Not a sequence: ids spread over 53 bits.
  std::uint64_t largest = 0;
  for (std::uint64_t id : ids) largest = std::max(largest, id);
  // A counter starting near zero would stay far below 2^40, whereas a number drawn evenly from 53
  // bits falls that low about once in 8192 draws, and here the largest of many is taken.
  EXPECT_GT(largest, std::uint64_t{1} << 40);
  EXPECT_NE(ids[1], ids[0] + 1);
}

TEST(ChannelDataStore, LetsGoOfWhatAWebviewsPagesLeftThere) {
  auto store = std::make_shared<ChannelDataStore>();
  const std::string large(kInlineChannelMessageLimit + 1, 'x');
  {
    // The last argument names the web view that owns the channel's held messages. The send
    // function drops its scripts because the test looks at the store alone.
    Channel channel(
        ChannelId{3}, [](std::string) {}, store, "page-a", "main");
    channel.send(large);
  }
  const std::uint64_t reloaded = store->hold(PageCallReply::success(1), "page-b", "main");
  const std::uint64_t elsewhere = store->hold(PageCallReply::success(22), "page-c", "other");
  ASSERT_EQ(store->size(), 3u);
  // Release goes by web view, not by page: both `page-a` and `page-b` belonged to `main`, so both
  // entries go, while the one held for `other` stays.
  store->release_webview("main");
  EXPECT_EQ(store->size(), 1u);
  // The store counts the bytes of the held reply text: what is left is `22`, two characters.
  // Taking it below brings the count back to zero.
  EXPECT_EQ(store->bytes(), 2u);
  EXPECT_FALSE(store->take(reloaded, "page-b").has_value());
  EXPECT_EQ(store->take(elsewhere, "page-c")->json_text(), "22");
  EXPECT_EQ(store->bytes(), 0u);
}

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(base64_encode({}), "");
  EXPECT_EQ(base64_encode({'f'}), "Zg==");
  EXPECT_EQ(base64_encode({'f', 'o'}), "Zm8=");
  // Covers a full group of three followed by a lone byte: 0xFF splits into 63 and 48, written
  // `/w`, and two padding signs complete the group.
  EXPECT_EQ(base64_encode({'f', 'o', 'o', 0xFF}), "Zm9v/w==");
}

}  // namespace
}  // namespace mervo::bridge
