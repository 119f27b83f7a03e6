/*
 * Covers how resources held for a page are numbered, limited, owned and closed, and the image
 * commands built on them. The ResourceTable tests work on a single table, with ids from a scripted
 * source or from the default one. The ResourceTables tests use the separate tables for web views,
 * windows and the application, and follow lifetimes through weak pointers. The command tests share
 * one ResourceTables between two plugins, so an image made through one can be closed through the
 * other.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "bridge/commands/image_commands.h"
#include "bridge/resource_table.h"
#include "bridge/wire.h"
#include "support/fake_backend.h"

namespace mervo::bridge {
namespace {

// The first byte marks the image, so a test can tell which one an id leads to.
std::shared_ptr<Resource> image(std::uint8_t first_byte) {
  return std::make_shared<ImageResource>(RgbaImage{{first_byte, 0, 0, 0}, 1, 1});
}

TEST(ResourceTable, RedrawsAnIdAlreadyInUse) {
  // The first add takes 7. The second draws 7 twice, finds it in use both times and settles on 9.
  // An empty queue afterwards shows that exactly four draws were made.
  std::deque<ResourceId> draws{7, 7, 7, 9};
  ResourceTable table([&] {
    ResourceId next = draws.front();
    draws.pop_front();
    return next;
  });
  EXPECT_EQ(table.add(image(1)).value(), 7u);
  EXPECT_EQ(table.add(image(2)).value(), 9u);
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(table.get_as<ImageResource>(7)->image.rgba[0], 1);
  EXPECT_EQ(table.get_as<ImageResource>(9)->image.rgba[0], 2);
  // The id exists but holds an image, so asking for another type gives null instead of a wrongly
  // typed pointer.
  EXPECT_EQ(table.get_as<MenuResource>(9), nullptr);
}

TEST(ResourceTable, OperatingSystemIdsDiffer) {
  ResourceTable table;
  // A set drops repeats, so 64 entries mean 64 different ids.
  std::set<ResourceId> ids;
  for (int i = 0; i < 64; ++i) ids.insert(table.add(image(0)).value());
  EXPECT_EQ(ids.size(), 64u);
  EXPECT_EQ(table.size(), 64u);
}

// Width and height stay 1 whatever the buffer's length, since the tests below need only the byte
// count to vary. The table charges for the length of the buffer.
std::shared_ptr<Resource> image_of(std::size_t bytes) {
  return std::make_shared<ImageResource>(RgbaImage{std::vector<std::uint8_t>(bytes), 1, 1});
}

TEST(ResourceTable, HoldsAtMostItsCountAndBytesAndRefusesWithoutChanging) {
  constexpr std::size_t kBytes = wire::kMaxPageResourceBytes;
  // `fill` brings an empty table to its starting state, `adding` is the byte size of one further
  // image, and `admitted` says whether the table must accept it.
  struct Case {
    const char* name;
    std::function<void(ResourceTable&)> fill;
    std::size_t adding;
    bool admitted;
  };
  // Both limits are tried at their edge. With all but 10 bytes used, adding 10 reaches the
  // allowance exactly and is accepted, while 11 is one too many. The count case uses images of no
  // bytes, so the byte limit cannot be what refuses them. The last case takes out a resource that
  // used the whole allowance and expects all of it to be free again.
  const Case cases[] = {
      {"a whole allowance at once", [](ResourceTable&) {}, kBytes, true},
      {"a byte past the allowance", [](ResourceTable&) {}, kBytes + 1, false},
      {"the rest of the allowance", [](ResourceTable& t) { ASSERT_TRUE(t.add(image_of(kBytes - 10)).ok()); },
       10, true},
      {"a byte past what is held", [](ResourceTable& t) { ASSERT_TRUE(t.add(image_of(kBytes - 10)).ok()); },
       11, false},
      {"one resource past the count",
       [](ResourceTable& t) {
         for (std::size_t i = 0; i < wire::kMaxPageResources; ++i) ASSERT_TRUE(t.add(image_of(0)).ok());
       },
       0, false},
      {"room a closed resource left",
       [](ResourceTable& t) {
         auto id = t.add(image_of(kBytes));
         ASSERT_TRUE(id.ok());
         ASSERT_NE(t.take(*id), nullptr);
       },
       kBytes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResourceTable table;
    c.fill(table);
    // Read before the add, so that success can be checked as exactly one more resource and
    // `adding` more bytes, and refusal as no change at all.
    const std::size_t count = table.size();
    const std::size_t bytes = table.bytes();
    auto added = table.add(image_of(c.adding));
    EXPECT_EQ(added.ok(), c.admitted);
    if (c.admitted) {
      EXPECT_EQ(table.size(), count + 1);
      EXPECT_EQ(table.bytes(), bytes + c.adding);
    } else {
      // The error is built from the count and bytes held before the refused add. The next check
      // writes the limits out as numbers, so changing either constant means changing this text.
      EXPECT_EQ(added.error().message, resource_limit_error(count, bytes).message);
      EXPECT_TRUE(
          added.error().message.starts_with("too many resources: a page may hold at most 10000 "
                                            "resources of 67108864 bytes in all"))
          << added.error().message;
      EXPECT_EQ(table.size(), count);
      EXPECT_EQ(table.bytes(), bytes);
    }
  }
}

TEST(ResourceTable, RechargingStaysWithinTheAllowance) {
  ResourceTable table;
  // The small image starts at 10 bytes and the large one leaves 100 free. Recharging to 100
  // replaces the old 10 instead of adding to it, which fills the allowance exactly. Recharging to
  // 101 is refused and the charge of 100 stays; recharging to 0 gives all 100 back.
  const ResourceId small = table.add(image_of(10)).value();
  ASSERT_TRUE(table.add(image_of(wire::kMaxPageResourceBytes - 100)).ok());
  EXPECT_TRUE(table.recharge(small, 100).ok());
  EXPECT_EQ(table.bytes(), wire::kMaxPageResourceBytes);
  EXPECT_FALSE(table.recharge(small, 101).ok());
  EXPECT_EQ(table.bytes(), wire::kMaxPageResourceBytes);
  EXPECT_TRUE(table.recharge(small, 0).ok());
  EXPECT_EQ(table.bytes(), wire::kMaxPageResourceBytes - 100);
  EXPECT_EQ(table.recharge(12345, 0).error().message, "The resource id 12345 is invalid.");
}

TEST(ResourceTables, CloseSearchesWebviewThenWindowThenApplication) {
  // A source that returns 42 each time puts the same id in all three tables, which works because
  // an id has to be unique only within its own table. The order in which close() searches then
  // decides which image goes.
  ResourceTables tables([] { return ResourceId{42}; });
  ASSERT_TRUE(tables.webview("main")->add(image(1)).ok());
  ASSERT_TRUE(tables.window("main")->add(image(2)).ok());
  ASSERT_TRUE(tables.app().add(image(3)).ok());
  // A weak pointer watches the window's image without keeping it alive: it must survive the first
  // close, which takes the web view's, and expire with the second.
  std::weak_ptr<Resource> in_window = tables.window("main")->get(42);

  ASSERT_TRUE(tables.close("main", "main", 42).ok());
  EXPECT_EQ(tables.webview("main")->get(42), nullptr);
  EXPECT_FALSE(in_window.expired());
  ASSERT_TRUE(tables.close("main", "main", 42).ok());
  EXPECT_TRUE(in_window.expired());
  EXPECT_NE(tables.app().get(42), nullptr);
  ASSERT_TRUE(tables.close("main", "main", 42).ok());
  EXPECT_EQ(tables.app().get(42), nullptr);

  // No table has the id any more, so the same call that worked three times now fails.
  Status fourth = tables.close("main", "main", 42);
  ASSERT_FALSE(fourth.ok());
  EXPECT_EQ(fourth.error().message, "The resource id 42 is invalid.");
}

// close() looks in the tables of the labels it is given and in the application's, so an id held by
// "other" is not found from "main" and its resource stays.
TEST(ResourceTables, AnotherWebviewsResourcesAreOutOfReach) {
  ResourceTables tables;
  const ResourceId id = tables.webview("other")->add(image(1)).value();
  EXPECT_FALSE(tables.close("main", "main", id).ok());
  EXPECT_NE(tables.webview("other")->get(id), nullptr);
}

TEST(ResourceTables, DroppingAnOwnerReleasesItsResources) {
  ResourceTables tables;
  const ResourceId in_webview = tables.webview("main")->add(image(1)).value();
  const ResourceId in_window = tables.window("main")->add(image(2)).value();
  // The temporary shared pointers end with these statements, leaving the tables as the owners.
  // Dropping a table must therefore destroy its image.
  std::weak_ptr<Resource> webview_image = tables.webview("main")->get(in_webview);
  std::weak_ptr<Resource> window_image = tables.window("main")->get(in_window);
  tables.drop_webview("main");
  tables.drop_window("main");
  EXPECT_TRUE(webview_image.expired());
  EXPECT_TRUE(window_image.expired());
  // Asking for a dropped web view's table gives an empty one, not null.
  EXPECT_EQ(tables.webview("main")->size(), 0u);
}

class ImageCommandsTest : public ::testing::Test {
 protected:
  // Both plugins get the same tables; with separate ones, `close` could not find what `new` had
  // stored.
  void SetUp() override {
    backend_.add_window("main");
    add_image_commands(image_plugin_, tables_);
    add_resources_commands(resources_plugin_, tables_);
  }

  // One label is used for both window and web view, so passing "other" makes a call that shares
  // neither table with "main".
  PageCallReply run(const Plugin& plugin, const std::string& command, Json body = Json::object(),
                    std::string webview = "main") {
    PageCall call;
    call.command = "plugin:" + plugin.name() + "|" + command;
    call.body = std::move(body);
    call.window_label = webview;
    call.webview_label = webview;
    Invocation invocation(std::move(call), command, &backend_, nullptr);
    const Command* found = plugin.find(command);
    EXPECT_NE(found, nullptr) << command;
    return found->run(invocation);
  }

  std::shared_ptr<ResourceTables> tables_ = std::make_shared<ResourceTables>();
  testing_support::FakeBackend backend_;
  Plugin image_plugin_{"image"};
  Plugin resources_plugin_{"resources"};
};

TEST_F(ImageCommandsTest, NewRgbaSizeAndCloseTwice) {
  PageCallReply made = run(image_plugin_, "new", Json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  ASSERT_TRUE(made.ok()) << made.json_text();
  // The id is not known beforehand, so it is taken from the reply and sent back in the later
  // calls.
  const Json rid = Json::parse(made.json_text());
  ASSERT_TRUE(rid.is_number_unsigned());

  EXPECT_EQ(run(image_plugin_, "rgba", Json{{"rid", rid}}).json_text(), "[1,2,3,4]");
  EXPECT_EQ(run(image_plugin_, "size", Json{{"rid", rid}}).json_text(), "{\"width\":1,\"height\":1}");
  // Another web view cannot read it.
  EXPECT_EQ(run(image_plugin_, "rgba", Json{{"rid", rid}}, "other").json_text(),
            Json("The resource id " + rid.dump() + " is invalid.").dump());

  // Closing answers null. The second close fails because the first removed the id, and the size
  // call at the end fails for the same reason.
  EXPECT_EQ(run(resources_plugin_, "close", Json{{"rid", rid}}).json_text(), "null");
  PageCallReply again = run(resources_plugin_, "close", Json{{"rid", rid}});
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(again.json_text(), Json("The resource id " + rid.dump() + " is invalid.").dump());
  EXPECT_FALSE(run(image_plugin_, "size", Json{{"rid", rid}}).ok());
}

TEST_F(ImageCommandsTest, RefusalsAndArgumentErrors) {
  struct Case {
    const char* command;
    Json body;
    std::string failure;
  };
  // from_path is refused even with no arguments, so the refusal does not wait for them to be read.
  // Values of the wrong type or range, such as 256 for a u8, name the argument and the command.
  // The number 5 is a valid id by type, so that call gets as far as the table and fails there with
  // a different message.
  const Case cases[] = {
      {"from_bytes", Json{{"bytes", {1, 2}}}, std::string(kImageFromBytesRefusal)},
      {"from_path", Json::object(), std::string(kImageFromPathRefusal)},
      {"new", Json{{"rgba", {1, 256}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8"},
      {"new", Json{{"rgba", {1}}, {"width", -1}, {"height", 1}},
       "invalid args `width` for command `new`: invalid value: integer `-1`, expected u32"},
      {"rgba", Json{{"rid", "1"}},
       "invalid args `rid` for command `rgba`: invalid type: string \"1\", expected u32"},
      {"size", Json{{"rid", 5}}, "The resource id 5 is invalid."},
  };
  for (const Case& c : cases) {
    PageCallReply reply = run(image_plugin_, c.command, c.body);
    EXPECT_FALSE(reply.ok()) << c.command;
    EXPECT_EQ(reply.json_text(), Json(c.failure).dump()) << c.command << " " << c.body.dump();
  }
}

}  // namespace
}  // namespace mervo::bridge
