#include "bridge/channel.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string_view>

namespace mervo::bridge {
namespace {

struct ChannelIdCase {
  const char* text;
  std::optional<std::uint32_t> callback;
};

class ChannelIdParsing : public ::testing::TestWithParam<ChannelIdCase> {};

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

INSTANTIATE_TEST_SUITE_P(Cases, ChannelIdParsing,
                         ::testing::Values(ChannelIdCase{"__CHANNEL__:0", 0u},
                                           ChannelIdCase{"__CHANNEL__:4294967295", 4294967295u},
                                           ChannelIdCase{"__CHANNEL__:+17", 17u},
                                           ChannelIdCase{"__CHANNEL__:4294967296", std::nullopt},
                                           ChannelIdCase{"__CHANNEL__:", std::nullopt},
                                           ChannelIdCase{"__CHANNEL__:+", std::nullopt},
                                           ChannelIdCase{"__CHANNEL__:-1", std::nullopt},
                                           ChannelIdCase{"__CHANNEL__:12a", std::nullopt},
                                           ChannelIdCase{"__CHANNEL__: 1", std::nullopt},
                                           ChannelIdCase{"__channel__:1", std::nullopt},
                                           ChannelIdCase{"short", std::nullopt},
                                           ChannelIdCase{"", std::nullopt}),
                         [](const auto& info) {
                           std::string name = std::to_string(info.index) + "_";
                           for (const char c : std::string_view(info.param.text)) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

TEST(Channel, NumbersMessagesFromZeroAndEndsOnceWhenDropped) {
  std::vector<std::string> scripts;
  auto store = std::make_shared<ChannelDataStore>();
  {
    Channel channel(ChannelId{7}, [&](std::string script) { scripts.push_back(std::move(script)); }, store);
    Channel copy = channel;
    channel.send(Json{{"a", 1}});
    copy.send("two");
    channel.send_bytes(Bytes{1, 2});
  }
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0], "window.__MERVO_BRIDGE__.runCallback(7, {message: {\"a\":1}, index: 0})");
  EXPECT_EQ(scripts[1], "window.__MERVO_BRIDGE__.runCallback(7, {message: \"two\", index: 1})");
  EXPECT_EQ(scripts[2],
            "window.__MERVO_BRIDGE__.runCallback(7, {message: new Uint8Array([1,2]).buffer, index: 2})");
  EXPECT_EQ(scripts[3], "window.__MERVO_BRIDGE__.runCallback(7, {end: true, index: 3})");
}

TEST(Channel, LargeMessagesWaitInTheStoreForTheFetchCommand) {
  std::vector<std::string> scripts;
  auto store = std::make_shared<ChannelDataStore>();
  const std::string large(kInlineChannelMessageLimit + 1, 'x');
  {
    Channel channel(ChannelId{9}, [&](std::string script) { scripts.push_back(std::move(script)); }, store);
    channel.send(large);
  }
  ASSERT_EQ(store->size(), 1u);
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find("plugin:__MERVO_CHANNEL__|fetch"), std::string::npos);
  EXPECT_NE(scripts[0].find("\"Mervo-Channel-Id\": \"0\""), std::string::npos);
  EXPECT_NE(scripts[0].find("runCallback(9, {message, index: 0})"), std::string::npos);

  struct FetchCase {
    platform::HeaderList headers;
    const char* failure;  // nullptr: success
  };
  const FetchCase cases[] = {
      {{}, "missing channel id header"},
      {{{"mervo-channel-id", "x1"}}, "missing channel id header"},
      {{{"Mervo-Channel-Id", ""}}, "missing channel id header"},
      {{{"Mervo-Channel-Id", "5"}}, "data not found"},
      {{{"MERVO-CHANNEL-ID", "0"}}, nullptr},
      {{{"Mervo-Channel-Id", "0"}}, "data not found"},  // taken once only
  };
  for (const FetchCase& c : cases) {
    PageCallReply reply = fetch_channel_data(*store, c.headers);
    if (c.failure == nullptr) {
      ASSERT_TRUE(reply.ok());
      EXPECT_EQ(reply.json_text(), Json(large).dump());
    } else {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.json_text(), Json(c.failure).dump());
    }
  }
}

TEST(ChannelDataStore, KeepsAtMostItsCapacityDroppingTheOldest) {
  ChannelDataStore store;
  for (std::size_t i = 0; i < ChannelDataStore::kCapacity + 2; ++i) {
    store.hold(PageCallReply::success(static_cast<int>(i)));
  }
  EXPECT_EQ(store.size(), ChannelDataStore::kCapacity);
  EXPECT_FALSE(store.take(0).has_value());
  EXPECT_FALSE(store.take(1).has_value());
  EXPECT_EQ(store.take(2)->json_text(), "2");
}

}  // namespace
}  // namespace mervo::bridge
