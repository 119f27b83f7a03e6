#include <gtest/gtest.h>

#include "runtime/app.h"
#include "support/fake_backend.h"

namespace mervo::runtime {
namespace {

TEST(PageResources, ReleasedWhenTheirWindowIsDestroyed) {
  testing_support::FakeBackend backend;
  Assembly assembly;
  auto context = config::build_shell_context();
  ASSERT_TRUE(context.ok());
  App app(backend, assembly, *context);
  for (const char* label : {"main", "other"}) {
    platform::WindowOptions options;
    options.label = label;
    options.webview.label = label;
    options.webview.url = "https://app.mervo.io/";
    ASSERT_TRUE(app.build_window(std::move(options)).ok());
  }
  auto page_bridge = app.page_bridge();
  ASSERT_TRUE(page_bridge.ok());
  bridge::MenuGroupState& menus = (*page_bridge)->menus();
  auto image = [] { return std::make_shared<bridge::ImageResource>(RgbaImage{{1, 2, 3, 4}, 1, 1}); };
  const auto in_webview = menus.resources->webview("main")->add(image());
  const auto in_window = menus.resources->window("main")->add(image());
  const auto elsewhere = menus.resources->webview("other")->add(image());
  std::weak_ptr<bridge::Resource> webview_image = menus.resources->webview("main")->get(in_webview);
  std::weak_ptr<bridge::Resource> window_image = menus.resources->window("main")->get(in_window);
  menus.window_menus["main"] = menu::MenuNode::create(menu::ItemKind::menu);

  platform::WindowEvent destroyed;
  destroyed.kind = platform::WindowEvent::Kind::destroyed;
  ASSERT_EQ(backend.specs.size(), 2u);
  backend.specs[0].on_window_event(destroyed);

  EXPECT_TRUE(webview_image.expired());
  EXPECT_TRUE(window_image.expired());
  EXPECT_FALSE(menus.window_menus.contains("main"));
  EXPECT_NE(menus.resources->webview("other")->get(elsewhere), nullptr);
}

}  // namespace
}  // namespace mervo::runtime
