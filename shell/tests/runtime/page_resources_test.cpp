/*
 * Checks when the objects that pages leave with the shell are released. Images and menu handles
 * sit in resource tables, one kind per webview and one per window, both found by label. Each test
 * builds the windows main and other through App, then fires the callbacks kept in backend.specs by
 * hand, as a toolkit would. Destroying a window clears both of its tables, while replacing its
 * document clears only the webview's; weak pointers show what was really freed.
 */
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
  // The build order fixes the indexes used later: specs[0] belongs to main and specs[1] to other.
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
  // Makes a new image on each call, one pixel of four bytes, and keeps no reference, so the table
  // it is added to is its only owner.
  auto image = [] { return std::make_shared<bridge::ImageResource>(RgbaImage{{1, 2, 3, 4}, 1, 1}); };
  const auto in_webview = menus.resources->webview("main")->add(image()).value();
  const auto in_window = menus.resources->window("main")->add(image()).value();
  const auto elsewhere = menus.resources->webview("other")->add(image()).value();
  // Weak on purpose: a shared pointer held by the test would keep the image alive, and expired()
  // could not become true.
  std::weak_ptr<bridge::Resource> webview_image = menus.resources->webview("main")->get(in_webview);
  std::weak_ptr<bridge::Resource> window_image = menus.resources->window("main")->get(in_window);
  menus.window_menus["main"] = menu::MenuNode::create(menu::ItemKind::menu);

  platform::WindowEvent destroyed;
  destroyed.kind = platform::WindowEvent::Kind::destroyed;
  ASSERT_EQ(backend.specs.size(), 2u);
  // The test set no handler itself, so this one was installed by build_window on the options it
  // passed to the backend.
  backend.specs[0].on_window_event(destroyed);

  EXPECT_TRUE(webview_image.expired());
  EXPECT_TRUE(window_image.expired());
  EXPECT_FALSE(menus.window_menus.contains("main"));
  // Resources of the other window must outlive the event, so the cleanup has to go by label and
  // not empty everything.
  EXPECT_NE(menus.resources->webview("other")->get(elsewhere), nullptr);
}

TEST(PageResources, ReleasedWhenTheirDocumentGoesExceptTheMenusTheAppKeeps) {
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
  bridge::ChannelDataStore& held = *(*page_bridge)->dispatcher().channel_data();
  auto image = [] { return std::make_shared<bridge::ImageResource>(RgbaImage{{1, 2, 3, 4}, 1, 1}); };
  auto table = menus.resources->webview("main");
  const auto page_image = table->add(image()).value();
  const auto window_image = menus.resources->window("main")->add(image()).value();
  const auto elsewhere = menus.resources->webview("other")->add(image()).value();
  std::weak_ptr<bridge::Resource> released_image = table->get(page_image);
  menu::MenuNodePtr app_menu = menu::MenuNode::create(menu::ItemKind::menu);
  menu::MenuNodePtr app_item = menu::MenuNode::create(menu::ItemKind::menu_item);
  // The item gets two holders, its parent menu and, below, the page's table. Releasing the table
  // must therefore leave it alive inside the menu.
  app_menu->append(app_item);
  ASSERT_TRUE(table->add(std::make_shared<bridge::MenuResource>(app_menu)).ok());
  ASSERT_TRUE(table->add(std::make_shared<bridge::MenuResource>(app_item)).ok());
  ASSERT_TRUE(backend.set_application_menu(app_menu).ok());
  menu::MenuNodePtr window_menu = menu::MenuNode::create(menu::ItemKind::menu);
  menus.window_menus["main"] = window_menu;
  // Each reply is held for one webview label, so the commit on main should drop the first and keep
  // the second.
  held.hold(bridge::PageCallReply::success(1), "page", "main");
  held.hold(bridge::PageCallReply::success(2), "page", "other");
  std::weak_ptr<menu::MenuNode> kept_item = app_item;
  // Drops the test's own references, so that from here the item depends on its menu and the page's
  // table, and the window menu on the window_menus entry.
  app_item.reset();
  window_menu.reset();

  // Only a committed navigation replaces the document; the others leave
  // it where it is.
  using platform::PageLoadKind;
  for (PageLoadKind kind : {PageLoadKind::started, PageLoadKind::finished, PageLoadKind::failed}) {
    backend.specs[0].webview.on_page_load(platform::PageLoadEvent{"https://app.mervo.io/", kind});
  }
  // Three entries: the image and the two menu resources. The window's image is in another table
  // and is not counted.
  EXPECT_EQ(table->size(), 3u);
  EXPECT_EQ(held.size(), 2u);

  backend.specs[0].webview.on_page_load(
      platform::PageLoadEvent{"https://app.mervo.io/", PageLoadKind::committed});
  EXPECT_TRUE(released_image.expired());
  // Looks the table up again by label, so the check holds whether the commit emptied the old table
  // or put a new one in its place.
  EXPECT_EQ(menus.resources->webview("main")->size(), 0u);
  EXPECT_EQ(held.size(), 1u);
  // The window outlives its document, so its own table is kept, unlike in the test where the
  // window is destroyed.
  EXPECT_NE(menus.resources->window("main")->get(window_image), nullptr);
  EXPECT_NE(menus.resources->webview("other")->get(elsewhere), nullptr);
  EXPECT_EQ(backend.application_menu(), app_menu);
  EXPECT_FALSE(kept_item.expired());
  // operator[] inserts a null entry for a missing key, so this one check fails both for a removed
  // menu and for a null one.
  EXPECT_NE(menus.window_menus["main"], nullptr);
}

}  // namespace
}  // namespace mervo::runtime
