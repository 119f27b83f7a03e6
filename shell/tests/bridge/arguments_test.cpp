/*
 * Checks how a command's arguments are read out of a page call's body: which values convert to the
 * requested C++ type, and which message comes back when one does not. Each test builds an
 * `Arguments` from a body and a command name, then asks it for a key through `required` or
 * `optional`. The answer holds either the value or an error. Messages are compared whole, so
 * rewording one in the reader means changing it here too.
 */
#include "bridge/arguments.h"

#include <gtest/gtest.h>

#include "bridge/channel.h"

namespace mervo::bridge {
namespace {

struct RequiredStringCase {
  const char* name;
  // Takes either a `Json` value or raw `Bytes`, so one table can cover both kinds of payload.
  PageCallBody body;
  const char* key;
  const char* expected;  // value, or the full failure text
  bool ok;
};

class RequiredString : public ::testing::TestWithParam<RequiredStringCase> {};

// The order of the reader's checks shows in the messages. An empty key is reported as an argument
// with no name, not as a missing key, although the body is an empty object. A body that is an
// array or null counts as lacking the key, while a key that is present with null is a type error.
TEST_P(RequiredString, ReadsOrFailsWithTheExactMessage) {
  const RequiredStringCase& c = GetParam();
  Arguments arguments(c.body, "listen");
  auto value = arguments.required<std::string>(c.key);
  if (c.ok) {
    // ASSERT rather than EXPECT, because the next line dereferences the value and must not run on
    // a failed result.
    ASSERT_TRUE(value.ok()) << value.error().message;
    EXPECT_EQ(*value, c.expected);
  } else {
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error().message, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequiredString,
    ::testing::Values(
        RequiredStringCase{"present", Json{{"event", "x"}}, "event", "x", true},
        RequiredStringCase{"empty_key_required", Json::object(), "",
                           "invalid args `` for command `listen`: command listen has an argument with "
                           "no name with a non-optional value",
                           false},
        RequiredStringCase{"bytes_payload", Bytes{1, 2, 3}, "event",
                           "invalid args `event` for command `listen`: command listen expected a value "
                           "for key event but the IPC call used a bytes payload",
                           false},
        RequiredStringCase{
            "missing", Json{{"other", 1}}, "event",
            "invalid args `event` for command `listen`: command listen missing required key event", false},
        RequiredStringCase{
            "body_not_object", Json::array({1, 2}), "event",
            "invalid args `event` for command `listen`: command listen missing required key event", false},
        RequiredStringCase{
            "null_body", Json(nullptr), "event",
            "invalid args `event` for command `listen`: command listen missing required key event", false},
        RequiredStringCase{
            "wrong_type", Json{{"event", 5}}, "event",
            "invalid args `event` for command `listen`: invalid type: integer `5`, expected a string", false},
        RequiredStringCase{"null_value", Json{{"event", nullptr}}, "event",
                           "invalid args `event` for command `listen`: invalid type: null, expected a string",
                           false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Arguments, OptionalIsAbsentWhenMissingOrNullAndEmptyBodyCountsAsObject) {
  const PageCallBody empty = Json::object();
  const PageCallBody null_member = Json{{"label", nullptr}};
  const PageCallBody present = Json{{"label", "main"}};
  // The outer `*` unwraps the result, which must have succeeded; what is compared is the inner
  // `std::optional`. Absence is therefore a success holding `nullopt`, not an error.
  EXPECT_EQ(*Arguments(empty, "title").optional<std::string>("label"), std::nullopt);
  EXPECT_EQ(*Arguments(null_member, "title").optional<std::string>("label"), std::nullopt);
  EXPECT_EQ(*Arguments(present, "title").optional<std::string>("label"), std::optional<std::string>("main"));
  // A bytes payload fails even for an optional argument.
  const PageCallBody bytes = Bytes{1};
  EXPECT_FALSE(Arguments(bytes, "title").optional<std::string>("label").ok());
  // An optional argument with no name is absent rather than an error.
  EXPECT_EQ(*Arguments(empty, "title").optional<std::string>(""), std::nullopt);
}

TEST(Arguments, ConversionsTable) {
  // The u32 values sit on both sides of the limit: 4294967295 is the largest that fits and
  // 4294967296 is one too many. Likewise 255 and 256 for the u8 lists.
  const PageCallBody body = Json{{"u", 4294967295u},
                                 {"big", 4294967296u},
                                 {"neg", -1},
                                 {"f", 1.5},
                                 {"i", -7},
                                 {"b", true},
                                 {"list", {"a", "b"}},
                                 {"mixed", {"a", 1}},
                                 {"bytes", {1, 2, 255}},
                                 {"overflow", {256}},
                                 {"chan", "__CHANNEL__:42"}};
  Arguments a(body, "c");
  EXPECT_EQ(*a.required<std::uint32_t>("u"), 4294967295u);
  // A number of the right kind but out of range is an "invalid value"; a number of the wrong kind,
  // such as 1.5 below, is an "invalid type".
  EXPECT_EQ(a.required<std::uint32_t>("big").error().message,
            "invalid args `big` for command `c`: invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(a.required<std::uint32_t>("neg").error().message,
            "invalid args `neg` for command `c`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(a.required<std::uint32_t>("f").error().message,
            "invalid args `f` for command `c`: invalid type: floating point `1.5`, expected u32");
  EXPECT_EQ(*a.required<std::int32_t>("i"), -7);
  EXPECT_DOUBLE_EQ(*a.required<double>("f"), 1.5);
  // An integer is accepted where a double is wanted, so -7 reads as -7.0. The reverse does not
  // hold, as the 1.5 case above shows.
  EXPECT_DOUBLE_EQ(*a.required<double>("i"), -7.0);
  EXPECT_TRUE(*a.required<bool>("b"));
  EXPECT_EQ(a.required<bool>("i").error().message,
            "invalid args `i` for command `c`: invalid type: integer `-7`, expected a boolean");
  EXPECT_EQ(*a.required<std::vector<std::string>>("list"), (std::vector<std::string>{"a", "b"}));
  // One bad element fails the whole list. The message gives the key of the list and the offending
  // element, but not its position.
  EXPECT_EQ(a.required<std::vector<std::string>>("mixed").error().message,
            "invalid args `mixed` for command `c`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(*a.required<std::vector<std::uint8_t>>("bytes"), (std::vector<std::uint8_t>{1, 2, 255}));
  EXPECT_EQ(a.required<std::vector<std::uint8_t>>("overflow").error().message,
            "invalid args `overflow` for command `c`: invalid value: integer `256`, expected u8");
  // The string goes through the channel format, so `__CHANNEL__:42` yields callback 42.
  EXPECT_EQ(a.required<ChannelId>("chan")->callback, 42u);
  // A value that is not a string fails on its type, before the channel format matters, so the
  // message speaks of a string and not of `__CHANNEL__:ID`.
  EXPECT_EQ(a.required<ChannelId>("b").error().message,
            "invalid args `b` for command `c`: invalid type: boolean `true`, expected a string");
  // A list is described just as "sequence", without its contents, unlike the scalars above, which
  // are quoted.
  EXPECT_EQ(a.required<ChannelId>("list").error().message,
            "invalid args `list` for command `c`: invalid type: sequence, expected a string");
}

}  // namespace
}  // namespace mervo::bridge
