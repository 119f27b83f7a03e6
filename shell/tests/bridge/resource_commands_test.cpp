#include <gtest/gtest.h>

#include <deque>

#include "bridge/commands/image_commands.h"
#include "bridge/resource_table.h"
#include "support/fake_backend.h"

namespace mervo::bridge {
namespace {

std::shared_ptr<Resource> image(std::uint8_t first_byte) {
  return std::make_shared<ImageResource>(RgbaImage{{first_byte, 0, 0, 0}, 1, 1});
}

TEST(ResourceTable, RedrawsAnIdAlreadyInUse) {
  std::deque<ResourceId> draws{7, 7, 7, 9};
  ResourceTable table([&] {
    ResourceId next = draws.front();
    draws.pop_front();
    return next;
  });
  EXPECT_EQ(table.add(image(1)), 7u);
  EXPECT_EQ(table.add(image(2)), 9u);
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(table.get_as<ImageResource>(7)->image.rgba[0], 1);
  EXPECT_EQ(table.get_as<ImageResource>(9)->image.rgba[0], 2);
  EXPECT_EQ(table.get_as<MenuResource>(9), nullptr);
}

TEST(ResourceTable, OperatingSystemIdsDiffer) {
  ResourceTable table;
  std::set<ResourceId> ids;
  for (int i = 0; i < 64; ++i) ids.insert(table.add(image(0)));
  EXPECT_EQ(ids.size(), 64u);
  EXPECT_EQ(table.size(), 64u);
}

TEST(ResourceTables, CloseSearchesWebviewThenWindowThenApplication) {
  ResourceTables tables([] { return ResourceId{42}; });
  tables.webview("main")->add(image(1));
  tables.window("main")->add(image(2));
  tables.app().add(image(3));
  std::weak_ptr<Resource> in_window = tables.window("main")->get(42);

  ASSERT_TRUE(tables.close("main", "main", 42).ok());
  EXPECT_EQ(tables.webview("main")->get(42), nullptr);
  EXPECT_FALSE(in_window.expired());
  ASSERT_TRUE(tables.close("main", "main", 42).ok());
  EXPECT_TRUE(in_window.expired());
  EXPECT_NE(tables.app().get(42), nullptr);
  ASSERT_TRUE(tables.close("main", "main", 42).ok());
  EXPECT_EQ(tables.app().get(42), nullptr);

  Status fourth = tables.close("main", "main", 42);
  ASSERT_FALSE(fourth.ok());
  EXPECT_EQ(fourth.error().message, "The resource id 42 is invalid.");
}

TEST(ResourceTables, AnotherWebviewsResourcesAreOutOfReach) {
  ResourceTables tables;
  const ResourceId id = tables.webview("other")->add(image(1));
  EXPECT_FALSE(tables.close("main", "main", id).ok());
  EXPECT_NE(tables.webview("other")->get(id), nullptr);
}

TEST(ResourceTables, DroppingAnOwnerReleasesItsResources) {
  ResourceTables tables;
  const ResourceId in_webview = tables.webview("main")->add(image(1));
  const ResourceId in_window = tables.window("main")->add(image(2));
  std::weak_ptr<Resource> webview_image = tables.webview("main")->get(in_webview);
  std::weak_ptr<Resource> window_image = tables.window("main")->get(in_window);
  tables.drop_webview("main");
  tables.drop_window("main");
  EXPECT_TRUE(webview_image.expired());
  EXPECT_TRUE(window_image.expired());
  EXPECT_EQ(tables.webview("main")->size(), 0u);
}

class ImageCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_.add_window("main");
    add_image_commands(image_plugin_, tables_);
    add_resources_commands(resources_plugin_, tables_);
  }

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
  const Json rid = Json::parse(made.json_text());
  ASSERT_TRUE(rid.is_number_unsigned());

  EXPECT_EQ(run(image_plugin_, "rgba", Json{{"rid", rid}}).json_text(), "[1,2,3,4]");
  EXPECT_EQ(run(image_plugin_, "size", Json{{"rid", rid}}).json_text(), "{\"width\":1,\"height\":1}");
  // Another web view cannot read it.
  EXPECT_EQ(run(image_plugin_, "rgba", Json{{"rid", rid}}, "other").json_text(),
            Json("The resource id " + rid.dump() + " is invalid.").dump());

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
