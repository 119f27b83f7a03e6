// Reading what pages send to the menu group, before anything is built.

#include "bridge/commands/menu_payload.h"

#include <gtest/gtest.h>

namespace mervo::bridge::menu_payload {
namespace {

// The entry has a handler as well as `items`, and `items` is what makes it a submenu. Its children
// use two shapes: the pair [42, "Check"] refers to an item that already exists by id and kind,
// while {"item": "Quit"} asks for a predefined one.
TEST(MenuPayloadTest, ItemFieldsAreReadWithoutBuildingAnything) {
  auto payload = read_payload(Json{{"id", "sub"},
                                   {"text", "More"},
                                   {"enabled", false},
                                   {"handler", "__CHANNEL__:7"},
                                   {"items", Json::array({Json::array({42, "Check"}), {{"item", "Quit"}}})}},
                              0);
  ASSERT_TRUE(payload.ok()) << payload.error().message;
  EXPECT_EQ(payload->form, ItemPayload::Form::submenu);
  EXPECT_EQ(payload->id, "sub");
  EXPECT_EQ(payload->text, "More");
  EXPECT_EQ(payload->enabled, false);
  // The number after `__CHANNEL__:` becomes the id. A bare "7" is not accepted as a channel, as
  // the failure table below shows.
  EXPECT_EQ(payload->handler, ChannelId{7});
  EXPECT_FALSE(payload->icon);
  // Asserted, not expected, because the lines below index both children and would read past the
  // end of a shorter vector.
  ASSERT_EQ(payload->items.size(), 2u);
  EXPECT_EQ(payload->items[0].form, ItemPayload::Form::existing);
  EXPECT_EQ(payload->items[0].rid, 42u);
  EXPECT_EQ(payload->items[0].kind, ItemKind::check);
  EXPECT_EQ(payload->items[1].form, ItemPayload::Form::predefined);
  EXPECT_EQ(payload->items[1].predefined->item, PredefinedItem::quit);
  // text_given tells a label the page left out from one it sent; the About test below sees the
  // other value.
  EXPECT_FALSE(payload->items[1].text_given);
}

// Here `item` is an object with the single key "About" holding a record, where Quit above was a
// plain string.
TEST(MenuPayloadTest, AboutRecordsKeepTheirTextsAndIcon) {
  auto payload = read_payload(Json{{"item",
                                    {{"About",
                                      {{"name", "Page App"},
                                       {"shortVersion", "1.2"},
                                       {"authors", {"A", "B"}},
                                       {"icon", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}}}}}},
                                   {"text", "About it"}},
                              0);
  ASSERT_TRUE(payload.ok()) << payload.error().message;
  const PredefinedValue& about = *payload->predefined;
  EXPECT_EQ(about.item, PredefinedItem::about);
  EXPECT_EQ(about.about->name, "Page App");
  EXPECT_EQ(about.about->short_version, "1.2");
  EXPECT_EQ(about.about->authors, (std::vector<std::string>{"A", "B"}));
  // std::get throws unless the icon was read as raw pixels, so the width check also proves the
  // form. A 1 by 1 image takes the four rgba values given.
  ASSERT_TRUE(about.about_icon);
  EXPECT_EQ(std::get<RgbaImage>(about.about_icon->form).width, 1u);
  EXPECT_TRUE(payload->text_given);
  EXPECT_EQ(payload->text, "About it");
}

TEST(MenuPayloadTest, UnreadableValuesFailNamingWhatWasExpected) {
  struct Case {
    Json value;
    std::string failure;  // the start of the text
  };
  // A failure inside a field starts with that field's name in backquotes, while a value that fails
  // as a whole has no such prefix. The array [1] lacks the second half of the id and kind pair.
  const Case cases[] = {
      {Json{{"nothing", 1}}, "data did not match any of the menu item forms"},
      {Json::array({1}), "invalid value"},
      {Json{{"item", "Sparkle"}}, "`item`: invalid value: string \"Sparkle\", expected a predefined item"},
      {Json{{"text", "x"}, {"handler", "7"}}, "`handler`: invalid channel value `7`"},
      {Json{{"text", "x"}, {"icon", {{"width", 1}}}}, "`icon`: data did not match any of the image forms"},
      {Json{{"text", "x"}, {"items", "none"}}, "`items`: invalid type: string \"none\", expected a sequence"},
  };
  for (const Case& c : cases) {
    auto payload = read_payload(c.value, 0);
    ASSERT_FALSE(payload.ok()) << c.value.dump();
    // rfind with position 0 can match only at the very start, so the result is 0 for a message
    // that begins with the expected text and npos otherwise.
    EXPECT_EQ(payload.error().message.rfind(c.failure, 0), 0u)
        << c.value.dump() << ": " << payload.error().message;
  }
}

TEST(MenuPayloadTest, NestingDeeperThanTheLimitIsRefused) {
  // Wraps a leaf in the given number of submenus: nested(2) is a level holding a level holding the
  // leaf, inside the outer array that read_payloads takes.
  auto nested = [](int levels) {
    Json payload = {{"text", "leaf"}};
    for (int i = 0; i < levels; ++i) payload = Json{{"text", "level"}, {"items", Json::array({payload})}};
    return Json::array({payload});
  };
  // Both sides of the limit are tried, so a comparison that is off by one fails here. The 32 in
  // the message is written out and has to follow any change of the limit.
  EXPECT_TRUE(read_payloads(nested(kMaxNesting), 0).ok());
  auto refused = read_payloads(nested(kMaxNesting + 1), 0);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("submenus nest deeper than 32 levels"), std::string::npos)
      << refused.error().message;
}

TEST(MenuPayloadTest, Positions) {
  auto physical = read_position(Json{{"Physical", {{"x", 4}, {"y", 2.5}}}});
  ASSERT_TRUE(physical.ok());
  EXPECT_TRUE(physical->physical);
  EXPECT_DOUBLE_EQ(physical->y, 2.5);
  auto logical = read_position(Json{{"Logical", {{"x", 1}, {"y", 2}}}});
  ASSERT_TRUE(logical.ok());
  EXPECT_FALSE(logical->physical);
  // In turn: a missing y, a key that is neither Physical nor Logical, and a coordinate sent as
  // text, which is not converted to a number.
  for (const Json& value : {Json{{"Logical", {{"x", 1}}}}, Json{{"Elsewhere", {{"x", 1}, {"y", 2}}}},
                            Json{{"Logical", {{"x", "1"}, {"y", 2}}}}}) {
    EXPECT_FALSE(read_position(value).ok()) << value.dump();
  }
}

}  // namespace
}  // namespace mervo::bridge::menu_payload
