/*
 * Runs the menu plugin's commands as a page would, with JSON going in and JSON coming out, and
 * checks the effect on the menu nodes, the page's resource table and the fake backend. Making a
 * menu or item answers a pair of resource id and item id, and later calls pass the resource id
 * back as `rid`. ok() and failure() wrap a call and record a test failure when it ends the other
 * way, while node() reaches the live node behind an id. The tests look up resources under the web
 * view "main", and its window receives the channel scripts they count.
 */
#include "bridge/commands/menu_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "bridge/commands/image_commands.h"
#include "plugin_test_call.h"
#include "support/fake_backend.h"
#include "support/fake_menu_host.h"

namespace mervo::bridge {
namespace {

using menu::ItemKind;
using menu::MenuNodePtr;

class MenuCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The label has to match the "main" used for the resource table lookups below.
    window_ = backend_.add_window("main");
    // The default menu builds its first title and its About text from this name.
    state_->app_name = "Mervo";
    add_menu_commands(menu_plugin_, state_);
    // Both plugins work on one resource table, so an image made by the image plugin can be named
    // by its id in a menu command.
    add_image_commands(image_plugin_, state_->resources);
  }

  PageCallReply call(const Plugin& plugin, const std::string& command, Json body = Json::object()) {
    // A new channel data store for each call, so nothing left in one can be picked up by the next.
    return testing::run_plugin_command(plugin, command, std::move(body), &backend_,
                                       std::make_shared<ChannelDataStore>());
  }

  // The result of a menu command that must succeed.
  Json ok(const std::string& command, Json body = Json::object()) {
    // The body is passed as a copy because the failure message still prints it.
    PageCallReply reply = call(menu_plugin_, command, body);
    EXPECT_TRUE(reply.ok()) << command << " " << body.dump() << ": " << reply.json_text();
    // After an unexpected failure the test goes on with a null value, so later checks may fail as
    // a consequence of the first.
    return reply.ok() ? Json::parse(reply.json_text()) : Json();
  }
  // The failure text of a menu command that must fail.
  std::string failure(const std::string& command, Json body = Json::object()) {
    PageCallReply reply = call(menu_plugin_, command, body);
    EXPECT_FALSE(reply.ok()) << command << " " << body.dump() << ": " << reply.json_text();
    // The failure text travels as a JSON string, so it is parsed to lose its quotes and escapes.
    return reply.ok() ? std::string() : Json::parse(reply.json_text()).get<std::string>();
  }

  // Null when the page holds no menu resource under this id. The pointer compares equal for the
  // same node, which tests use to tell a node from a copy of it.
  MenuNodePtr node(ResourceId rid) {
    auto resource = state_->resources->webview("main")->get_as<MenuResource>(rid);
    return resource ? resource->node : nullptr;
  }

  Json new_menu(Json items = Json::array()) {
    return ok("new", Json{{"kind", "Menu"}, {"options", {{"items", items}}}});
  }

  testing_support::FakeBackend backend_;
  testing_support::FakeMenuHost host_;
  std::shared_ptr<testing_support::FakeWindow> window_;
  std::shared_ptr<MenuGroupState> state_ = std::make_shared<MenuGroupState>();
  Plugin menu_plugin_{"menu"};
  Plugin image_plugin_{"image"};
};

TEST_F(MenuCommandsTest, EveryCommandIsRegistered) {
  for (const char* command : {"append",
                              "create_default",
                              "get",
                              "insert",
                              "is_checked",
                              "is_enabled",
                              "items",
                              "new",
                              "popup",
                              "prepend",
                              "remove",
                              "remove_at",
                              "set_accelerator",
                              "set_as_app_menu",
                              "set_as_help_menu_for_nsapp",
                              "set_as_window_menu",
                              "set_as_windows_menu_for_nsapp",
                              "set_checked",
                              "set_enabled",
                              "set_icon",
                              "set_text",
                              "text"}) {
    EXPECT_NE(menu_plugin_.find(command), nullptr) << command;
  }
}

// Most payloads fit several forms at once, so the resulting kind shows which form wins: an id and
// kind pair, then `item`, `checked`, `icon`, `items`, and last a plain item. For example,
// `checked` beside `icon` gives a check item, while `icon` beside `items` gives an icon item. A
// null `checked` counts as absent, and an unknown field is ignored.
TEST_F(MenuCommandsTest, PayloadFormsAreTriedInOrder) {
  const Json existing = ok("new", Json{{"kind", "MenuItem"}, {"options", {{"text", "Earlier"}}}});
  struct Case {
    Json payload;
    ItemKind kind;
  };
  const Case cases[] = {
      {Json::array({existing[0], "MenuItem"}), ItemKind::menu_item},
      {Json{{"item", "Copy"}, {"text", "Copy it"}, {"checked", true}}, ItemKind::predefined},
      {Json{{"item", {{"About", {{"name", "Mervo"}, {"version", "0.0.1"}}}}}}, ItemKind::predefined},
      {Json{{"text", "t"}, {"checked", true}, {"icon", "Add"}}, ItemKind::check},
      {Json{{"text", "t"}, {"icon", "Add"}, {"items", Json::array()}}, ItemKind::icon},
      {Json{{"text", "t"}, {"items", Json::array({{{"text", "inner"}}})}}, ItemKind::submenu},
      {Json{{"text", "t"}, {"unknown", 1}, {"checked", nullptr}}, ItemKind::menu_item},
  };
  for (const Case& c : cases) {
    // The payload goes in as the one entry of a new menu and comes back through `items`, whose
    // third value is the kind's name.
    const Json menu = new_menu(Json::array({c.payload}));
    const Json items = ok("items", Json{{"rid", menu[0]}, {"kind", "Menu"}});
    ASSERT_EQ(items.size(), 1u) << c.payload.dump();
    EXPECT_EQ(items[0][2], menu::item_kind_name(c.kind)) << c.payload.dump();
  }
  // The loop compared kinds alone. This asks for the id as well, which shows that the pair put the
  // earlier item itself into the menu and not a new one.
  EXPECT_EQ(ok("items", Json{{"rid", new_menu(Json::array({Json::array({existing[0], "MenuItem"})}))[0]},
                             {"kind", "Menu"}})[0][0],
            existing[0])
      << "an existing item keeps its resource";
}

TEST_F(MenuCommandsTest, ItemsAndFieldsReadBack) {
  const Json menu = new_menu(Json::array({
      {{"id", "reload"}, {"text", "Reload"}, {"accelerator", "CmdOrCtrl+R"}},
      {{"item", "Separator"}},
      {{"id", "sub"},
       {"text", "More"},
       {"enabled", false},
       {"items", Json::array({{{"id", "deep"}, {"text", "Deep"}}})}},
      {{"id", "check"}, {"text", "Check"}, {"checked", true}},
  }));
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_TRUE(menu[0].is_number_unsigned());
  const Json items = ok("items", Json{{"rid", menu[0]}, {"kind", "Menu"}});
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0][1], "reload");
  // An entry read back is resource id, item id and kind. The resource id isn't known beforehand,
  // so it is compared with itself.
  EXPECT_EQ(items[2], Json::array({items[2][0], "sub", "Submenu"}));
  // Asking twice names the same resources.
  EXPECT_EQ(ok("items", Json{{"rid", menu[0]}, {"kind", "Menu"}}), items);

  EXPECT_EQ(ok("text", Json{{"rid", items[0][0]}, {"kind", "MenuItem"}}), "Reload");
  EXPECT_EQ(ok("text", Json{{"rid", items[2][0]}, {"kind", "Submenu"}}), "More");
  EXPECT_EQ(ok("is_enabled", Json{{"rid", items[2][0]}, {"kind", "Submenu"}}), false);
  EXPECT_EQ(ok("is_checked", Json{{"rid", items[3][0]}}), true);
  // Read from the node, as the test reads no accelerator by command. Just the key is compared, not
  // the modifier.
  ASSERT_TRUE(node(items[0][0])->accelerator());
  EXPECT_EQ(node(items[0][0])->accelerator()->key, "R");

  // "deep" sits inside "sub", yet the search starts at the top menu, so `get` has to descend into
  // submenus.
  const Json deep = ok("get", Json{{"rid", menu[0]}, {"kind", "Menu"}, {"id", "deep"}});
  EXPECT_EQ(deep[1], "deep");
  EXPECT_EQ(ok("text", Json{{"rid", deep[0]}, {"kind", "MenuItem"}}), "Deep");
  // An id that isn't found is an answer of null, not a failure.
  EXPECT_EQ(ok("get", Json{{"rid", menu[0]}, {"kind", "Menu"}, {"id", "absent"}}), nullptr);

  ok("set_text", Json{{"rid", items[0][0]}, {"kind", "MenuItem"}, {"text", "Again"}});
  ok("set_checked", Json{{"rid", items[3][0]}, {"checked", false}});
  // Leaving out `accelerator` removes the one the item had.
  ok("set_accelerator", Json{{"rid", items[0][0]}, {"kind", "MenuItem"}});
  EXPECT_EQ(node(items[0][0])->text(), "Again");
  EXPECT_FALSE(node(items[3][0])->checked());
  EXPECT_FALSE(node(items[0][0])->accelerator());
  // Three edits were made, and each must tell the backend that menus changed. The exact number of
  // notices is left open.
  EXPECT_GE(backend_.menu_changes(), 3);
}

TEST_F(MenuCommandsTest, AppendPrependInsertRemove) {
  const Json menu = new_menu(Json::array({{{"id", "b"}, {"text", "B"}}}));
  const Json rid = menu[0];
  ok("append", Json{{"rid", rid}, {"kind", "Menu"}, {"items", {{{"id", "d"}, {"text", "D"}}}}});
  ok("prepend", Json{{"rid", rid}, {"kind", "Menu"}, {"items", {{{"id", "a"}, {"text", "A"}}}}});
  // The menu is a, b, d by now, so position 2 puts c before d.
  ok("insert",
     Json{{"rid", rid}, {"kind", "Menu"}, {"position", 2}, {"items", {{{"id", "c"}, {"text", "C"}}}}});
  // A position past the end isn't an error: the item goes last.
  ok("insert",
     Json{{"rid", rid}, {"kind", "Menu"}, {"position", 99}, {"items", {{{"id", "e"}, {"text", "E"}}}}});
  // Asks for the items anew whenever it is called, so it also shows the menu after the removals.
  auto ids = [&] {
    std::string joined;
    for (const Json& item : ok("items", Json{{"rid", rid}, {"kind", "Menu"}}))
      joined += item[1].get<std::string>();
    return joined;
  };
  EXPECT_EQ(ids(), "abcde");

  const Json removed = ok("remove_at", Json{{"rid", rid}, {"kind", "Menu"}, {"position", 0}});
  EXPECT_EQ(removed[1], "a");
  // Four items are left, so position 10 names none. The answer is null and nothing is removed.
  EXPECT_EQ(ok("remove_at", Json{{"rid", rid}, {"kind", "Menu"}, {"position", 10}}), nullptr);
  const Json c = ok("get", Json{{"rid", rid}, {"kind", "Menu"}, {"id", "c"}});
  ok("remove", Json{{"rid", rid}, {"kind", "Menu"}, {"item", {c[0], "MenuItem"}}});
  EXPECT_EQ(ids(), "bde");
  // The complaint comes from the menu, not about the resource id: taking an item out of a menu
  // leaves its resource in the page's table. The text is compared at its start only.
  EXPECT_EQ(failure("remove", Json{{"rid", rid}, {"kind", "Menu"}, {"item", {c[0], "MenuItem"}}})
                .rfind("menu error: ", 0),
            0u);
}

// Two checks on `kind` give different texts. A kind that the command doesn't serve is an
// unexpected kind, even when the id is good. A kind that the command serves but the resource isn't
// of makes the id invalid, as when `text` names a plain item as Check.
TEST_F(MenuCommandsTest, FailureTexts) {
  const Json menu = new_menu(Json::array({{{"text", "Plain"}}}));
  const Json item = ok("items", Json{{"rid", menu[0]}, {"kind", "Menu"}})[0];
  // The same words are used for an id of the wrong kind and for one that doesn't exist, as 12345
  // below.
  const std::string invalid_item = "The resource id " + item[0].dump() + " is invalid.";
  struct Case {
    const char* command;
    Json body;
    std::string failure;
  };
  // An empty expected text stands for a refusal of an argument whose full wording isn't fixed
  // here. It doesn't mean an empty failure.
  const Case cases[] = {
      {"text", Json{{"rid", menu[0]}, {"kind", "Menu"}}, "unexpected menu item kind"},
      {"set_accelerator", Json{{"rid", item[0]}, {"kind", "Predefined"}}, "unexpected menu item kind"},
      {"set_icon", Json{{"rid", item[0]}, {"kind", "MenuItem"}}, "unexpected menu item kind"},
      {"items", Json{{"rid", item[0]}, {"kind", "MenuItem"}}, "unexpected menu item kind"},
      {"append", Json{{"rid", menu[0]}, {"kind", "Menu"}, {"items", {Json::array({menu[0], "Menu"})}}},
       "unexpected menu item kind"},
      {"text", Json{{"rid", item[0]}, {"kind", "Check"}}, invalid_item},
      {"is_checked", Json{{"rid", item[0]}}, invalid_item},
      {"text", Json{{"rid", 12345}, {"kind", "MenuItem"}}, "The resource id 12345 is invalid."},
      {"text", Json{{"rid", item[0]}, {"kind", "Thing"}},
       "invalid args `kind` for command `text`: invalid value: string \"Thing\", expected one of `Menu`, "
       "`MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`"},
      {"set_accelerator", Json{{"rid", item[0]}, {"kind", "MenuItem"}, {"accelerator", "CmdOrCtrl+Bogus"}},
       "menu error: \"Bogus\" is not a key name"},
      {"new", Json{{"kind", "Predefined"}}, "menu error: a Predefined item needs `item` in its options"},
      {"new", Json{{"kind", "Predefined"}, {"options", {{"item", "Sparkle"}}}}, ""},
      {"append", Json{{"rid", menu[0]}, {"kind", "Menu"}, {"items", {Json::object()}}}, ""},
      {"append", Json{{"rid", menu[0]}, {"kind", "Menu"}, {"items", {{{"text", "x"}, {"checked", "yes"}}}}},
       "invalid args `items` for command `append`: `checked`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"set_icon", Json{{"rid", menu[0]}, {"kind", "Submenu"}},
       "The resource id " + menu[0].dump() + " is invalid."},
      {"popup", Json{{"rid", menu[0]}, {"kind", "Menu"}, {"window", "nowhere"}}, "window not found"},
      {"popup", Json{{"rid", menu[0]}, {"kind", "Menu"}, {"at", {{"Somewhere", {{"x", 1}, {"y", 2}}}}}}, ""},
  };
  for (const Case& c : cases) {
    const std::string text = failure(c.command, c.body);
    if (c.failure.empty()) {
      // Any argument of the command may be the one named, so the comparison ends at the opening
      // backquote.
      EXPECT_EQ(text.rfind("invalid args `", 0), 0u) << c.command << " " << c.body.dump() << ": " << text;
    } else {
      EXPECT_EQ(text, c.failure) << c.command << " " << c.body.dump();
    }
  }
  // A failed append adds nothing, not even the items built before the bad one.
  const std::size_t held = state_->resources->webview("main")->size();
  // The first item is good, so it could be built before the second one fails on its accelerator.
  failure("append", Json{{"rid", menu[0]},
                         {"kind", "Menu"},
                         {"items", {{{"text", "fine"}}, {{"text", "bad"}, {"accelerator", "Nope+"}}}}});
  EXPECT_EQ(state_->resources->webview("main")->size(), held);
  // The one entry is the item made at the top, so the failing appends in the table left nothing
  // behind either.
  EXPECT_EQ(ok("items", Json{{"rid", menu[0]}, {"kind", "Menu"}}).size(), 1u);
}

TEST_F(MenuCommandsTest, AMenuCannotHoldItself) {
  // The same id on both: the check goes by the items themselves.
  const Json outer = ok("new", Json{{"kind", "Submenu"}, {"options", {{"id", "same"}, {"text", "Outer"}}}});
  const Json inner = ok("new", Json{{"kind", "Submenu"}, {"options", {{"id", "same"}, {"text", "Inner"}}}});
  // Allowed, since inner doesn't hold outer yet. The next append would close the circle.
  ok("append", Json{{"rid", outer[0]}, {"kind", "Submenu"}, {"items", {Json::array({inner[0], "Submenu"})}}});
  // A circle through another menu: outer already holds inner.
  EXPECT_EQ(
      failure("append",
              Json{{"rid", inner[0]}, {"kind", "Submenu"}, {"items", {Json::array({outer[0], "Submenu"})}}}),
      "menu error: a menu cannot hold itself");
  // The shortest circle, a submenu put straight into itself.
  EXPECT_EQ(
      failure("append",
              Json{{"rid", inner[0]}, {"kind", "Submenu"}, {"items", {Json::array({inner[0], "Submenu"})}}}),
      "menu error: a menu cannot hold itself");
}

TEST_F(MenuCommandsTest, DeepNestingIsRefusedBeforeBuilding) {
  Json payload = {{"text", "leaf"}};
  // Each pass wraps what is there in one more submenu, so the leaf ends up under 200 of them, far
  // past the limit of 64.
  for (int i = 0; i < 200; ++i) payload = Json{{"text", "level"}, {"items", Json::array({payload})}};
  const std::size_t held = state_->resources->webview("main")->size();
  const std::string text = failure("new", Json{{"kind", "Menu"}, {"options", {{"items", {payload}}}}});
  EXPECT_NE(text.find("nest deeper"), std::string::npos) << text;
  // An unchanged count shows that no resource stayed behind for any level of the refused tree.
  EXPECT_EQ(state_->resources->webview("main")->size(), held);
}

TEST_F(MenuCommandsTest, TreesBuiltOneCallAtATimeStayShallow) {
  // Each call adds one level below the last; past the limit the call fails
  // and leaves the menu as it was.
  Json deepest = ok("new", Json{{"kind", "Submenu"}, {"options", {{"text", "0"}}}});
  // The submenu goes in by its id, so `deepest` and the menu's entry are one node, and appending
  // to it deepens this tree.
  const Json root = new_menu(Json::array({Json::array({deepest[0], "Submenu"})}));
  // The menu is attached before it grows. The levels above the submenu have to count too, as each
  // append by itself brings just one new level.
  ok("set_as_app_menu", Json{{"rid", root[0]}});
  std::string refused;
  // The 80 ends the loop if no limit applies. `refused` then stays empty and the last check fails.
  for (int level = 1; level <= 80 && refused.empty(); ++level) {
    const Json next = ok("new", Json{{"kind", "Submenu"}, {"options", {{"text", std::to_string(level)}}}});
    PageCallReply reply =
        call(menu_plugin_, "append",
             Json{{"rid", deepest[0]}, {"kind", "Submenu"}, {"items", {Json::array({next[0], "Submenu"})}}});
    if (!reply.ok()) {
      refused = Json::parse(reply.json_text()).get<std::string>();
      // The submenu that should have received the new level still has no items.
      EXPECT_TRUE(ok("items", Json{{"rid", deepest[0]}, {"kind", "Submenu"}}).empty());
    }
    deepest = next;
  }
  // Fixes the text but not the level at which it first comes.
  EXPECT_EQ(refused, "menu error: menus may nest at most 64 levels deep");
}

// Compared whole, so a change to the bound or the wording in the menu code has to be made here as
// well.
constexpr const char* kTooManyEntries =
    "menu error: a menu may have at most 10000 entries, counting an item once for every place it appears";

TEST_F(MenuCommandsTest, SharedItemsCountForEveryPlaceTheyAppear) {
  // Each new submenu holds the one before twice, so level k shows 2^(k+1) - 2
  // entries: level 12 is the last within the bound. The refused call keeps
  // nothing it built.
  Json below = ok("new", Json{{"kind", "MenuItem"}, {"options", {{"text", "leaf"}}}});
  // A pair must name the kind its id really has: the leaf is a plain item, and what is built on it
  // is a submenu.
  std::string kind = "MenuItem";
  int accepted = 0;
  std::string refused;
  // The 40 is a stop in case nothing is refused. The bound should end the loop long before.
  while (accepted < 40 && refused.empty()) {
    const std::size_t held = state_->resources->webview("main")->size();
    // One level counts each of its two places and everything below them: 2 * (0 + 1) = 2, then 2 *
    // (2 + 1) = 6, then 14. Level 12 has 8190 entries and level 13 would have 16382, above 10000.
    // Counting distinct items would find only a handful and miss this.
    const Json twice = Json::array({Json::array({below[0], kind}), Json::array({below[0], kind})});
    PageCallReply reply = call(menu_plugin_, "new",
                               Json{{"kind", "Submenu"}, {"options", {{"text", "level"}, {"items", twice}}}});
    if (!reply.ok()) {
      refused = Json::parse(reply.json_text()).get<std::string>();
      EXPECT_EQ(state_->resources->webview("main")->size(), held);
    } else {
      // Moves up only after a success, so the next level always builds on one that exists.
      below = Json::parse(reply.json_text());
      kind = "Submenu";
      ++accepted;
    }
  }
  EXPECT_EQ(refused, kTooManyEntries);
  EXPECT_EQ(accepted, 12);
}

TEST_F(MenuCommandsTest, TreesPastTheBoundsAreNeitherAttachedNorShown) {
  // A menu attached nowhere may grow past the bound through a submenu it
  // shares: 100 places of a submenu that then gets 100 items.
  const Json inner = ok("new", Json{{"kind", "Submenu"}, {"options", {{"text", "inner"}}}});
  Json places = Json::array();
  // These are 100 places of one submenu, not 100 submenus. The menu has 100 entries at this point
  // and is well within the bound.
  for (int i = 0; i < 100; ++i) places.push_back(Json::array({inner[0], "Submenu"}));
  const Json grown = new_menu(places);
  Json items = Json::array();
  for (int i = 0; i < 100; ++i) items.push_back(Json{{"text", "item"}});
  // Each of the 100 places now shows 100 items, so the menu has 100 + 100 * 100 = 10100 entries.
  // The append succeeds because no attached menu is affected, and the check comes when the menu is
  // put to use.
  ok("append", Json{{"rid", inner[0]}, {"kind", "Submenu"}, {"items", items}});

  // Taken before the refusals, to show afterwards that the application menu wasn't replaced.
  const MenuNodePtr app_menu = backend_.application_menu();
  const std::pair<const char*, Json> refusals[] = {
      {"set_as_app_menu", Json{{"rid", grown[0]}}},
      {"set_as_window_menu", Json{{"rid", grown[0]}}},
      {"popup", Json{{"rid", grown[0]}, {"kind", "Menu"}}},
  };
  for (const auto& [command, body] : refusals) EXPECT_EQ(failure(command, body), kTooManyEntries) << command;
  EXPECT_EQ(backend_.application_menu(), app_menu);
  // A refused menu must not be recorded for a window, nor reach the backend as a popup.
  EXPECT_TRUE(state_->window_menus.empty());
  EXPECT_TRUE(backend_.popups().empty());
}

TEST_F(MenuCommandsTest, AttachedMenusCannotGrowPastTheBounds) {
  // The same growth inside the application menu, and inside a window's menu,
  // is refused and leaves the submenu as it was.
  Json items = Json::array();
  for (int i = 0; i < 100; ++i) items.push_back(Json{{"text", "item"}});
  // Each round builds its own submenu and menu, so the menu still attached from the first round
  // doesn't hold the submenu tested in the second.
  for (const char* attach : {"set_as_app_menu", "set_as_window_menu"}) {
    const Json inner = ok("new", Json{{"kind", "Submenu"}, {"options", {{"text", "inner"}}}});
    Json places = Json::array();
    for (int i = 0; i < 100; ++i) places.push_back(Json::array({inner[0], "Submenu"}));
    const Json attached = new_menu(places);
    ok(attach, Json{{"rid", attached[0]}});
    // The call names only the submenu, whose own 100 items are few. It is refused because the
    // attached menu around it would reach 100 + 100 * 100 = 10100 entries.
    EXPECT_EQ(failure("append", Json{{"rid", inner[0]}, {"kind", "Submenu"}, {"items", items}}),
              kTooManyEntries)
        << attach;
    EXPECT_TRUE(ok("items", Json{{"rid", inner[0]}, {"kind", "Submenu"}}).empty()) << attach;
  }
}

TEST_F(MenuCommandsTest, PageAboutItemsOpenTheirLinksOnlyThroughTheGroupsOpener) {
  const Json about = Json{{"About", {{"name", "Page"}, {"website", "file:///home/user/run.desktop"}}}};
  // Without an opener, links open nothing.
  const Json unopened = ok("new", Json{{"kind", "Predefined"}, {"options", {{"item", about}}}});
  // The About record is there, but its function for opening links is empty, so a caller has to
  // test it first.
  EXPECT_FALSE(node(unopened[0])->about()->open_link);

  std::vector<std::string> opened;
  // Set before the next items are made. It refers to a local list while state_ outlives the test's
  // body, so nothing may call it after the body ends.
  state_->open_link = [&opened](const std::string& link) { opened.push_back(link); };
  const Json item = ok("new", Json{{"kind", "Predefined"}, {"options", {{"item", about}}}});
  // Holds one About item written in place and one made earlier by `new`, so both ways of making it
  // are covered.
  const Json menu = new_menu(Json::array({{{"item", about}}, Json::array({item[0], "Predefined"})}));
  for (const MenuNodePtr& child : node(menu[0])->children()) {
    auto record = child->about();
    // The record, its function and the website are optional, so they are checked before use. The
    // website needs no check, as the payload gave one.
    ASSERT_TRUE(record && record->open_link);
    record->open_link(*record->website);
  }
  // One link per item, passed to the opener exactly as the page wrote it.
  EXPECT_EQ(opened,
            (std::vector<std::string>{"file:///home/user/run.desktop", "file:///home/user/run.desktop"}));
}

TEST_F(MenuCommandsTest, IconValues) {
  // The answer is the image's resource id, a plain number that can be given as an `icon` value.
  const Json image = Json::parse(
      call(image_plugin_, "new", Json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}).json_text());
  const Json icon_item = ok("new", Json{{"kind", "Icon"}, {"options", {{"text", "I"}, {"icon", "Add"}}}});
  const Json rid = icon_item[0];
  ASSERT_TRUE(node(rid)->icon());
  // The icon holds one of several types, and std::get throws for the wrong one. A misread form
  // therefore fails the test even before the comparison.
  EXPECT_EQ(std::get<menu::NamedIcon>(*node(rid)->icon()).name, "Add");

  // A number is taken as an image's resource id, and the pixels are found through the shared
  // table.
  ok("set_icon", Json{{"rid", rid}, {"kind", "Icon"}, {"icon", image}});
  EXPECT_EQ(std::get<RgbaImage>(*node(rid)->icon()).rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  // Image data may also be given in place: one pixel of four bytes.
  ok("set_icon",
     Json{{"rid", rid}, {"kind", "Icon"}, {"icon", {{"rgba", {9, 9, 9, 9}}, {"width", 1}, {"height", 1}}}});
  EXPECT_EQ(std::get<RgbaImage>(*node(rid)->icon()).rgba[0], 9);
  // Leaving out `icon` removes the icon.
  ok("set_icon", Json{{"rid", rid}, {"kind", "Icon"}});
  EXPECT_FALSE(node(rid)->icon());

  // A text that isn't an icon name, such as a path, is recognised but refused: this command takes
  // image data and loads no files.
  EXPECT_EQ(failure("set_icon", Json{{"rid", rid}, {"kind", "Icon"}, {"icon", "/tmp/icon.png"}}),
            "expected RGBA image data, found a file path");
  // An array of numbers is read as the bytes of an image file, and is refused just like a path.
  EXPECT_EQ(failure("set_icon", Json{{"rid", rid}, {"kind", "Icon"}, {"icon", {137, 80, 78, 71}}}),
            "expected RGBA image data, found raw bytes");
  // A number again means a resource id, so the failure speaks of a missing resource and not of a
  // wrong type.
  EXPECT_EQ(failure("set_icon", Json{{"rid", rid}, {"kind", "Icon"}, {"icon", 7}}),
            "The resource id 7 is invalid.");
  EXPECT_EQ(
      failure("set_icon", Json{{"rid", rid}, {"kind", "Icon"}, {"icon", {{"width", 1}}}})
          .rfind("invalid args `icon` for command `set_icon`: data did not match any of the image forms", 0),
      0u);
}

TEST_F(MenuCommandsTest, AppMenuAnswersTheMenuItReplaced) {
  // Created outside the page's commands, so it has no resource id in the page's table yet.
  const MenuNodePtr shell_menu = menu::MenuNode::create(ItemKind::menu, "shell");
  ASSERT_TRUE(backend_.set_application_menu(shell_menu).ok());

  const Json page_menu = new_menu(Json::array({{{"text", "Mine"}}}));
  const Json replaced = ok("set_as_app_menu", Json{{"rid", page_menu[0]}});
  EXPECT_EQ(backend_.application_menu(), node(page_menu[0]));
  ASSERT_EQ(replaced.size(), 2u);
  EXPECT_EQ(replaced[1], "shell");
  // The replaced menu was given a resource so that the page can name it. The node behind it is the
  // shell's own, not a copy.
  EXPECT_EQ(node(replaced[0]), shell_menu);

  const Json restored = ok("set_as_app_menu", Json{{"rid", replaced[0]}});
  EXPECT_EQ(backend_.application_menu(), shell_menu);
  // The page's menu comes back under the id it had before. A node that already has a resource
  // isn't given a second one.
  EXPECT_EQ(restored, page_menu);

  const Json submenu = ok("new", Json{{"kind", "Submenu"}, {"options", {{"text", "S"}}}});
  // Only a Menu can be the application menu. A submenu's id is reported as invalid although the
  // resource exists.
  EXPECT_EQ(failure("set_as_app_menu", Json{{"rid", submenu[0]}}),
            "The resource id " + submenu[0].dump() + " is invalid.");
}

TEST_F(MenuCommandsTest, WindowMenuIsRecordedPerWindow) {
  const Json first = new_menu();
  const Json second = new_menu();
  // Without `window` the call applies to the calling page's own window. The answer is null because
  // that window had no menu before.
  EXPECT_EQ(ok("set_as_window_menu", Json{{"rid", first[0]}}), nullptr);
  // Naming "main" answers the first menu, which shows that the call without a name used the same
  // window.
  EXPECT_EQ(ok("set_as_window_menu", Json{{"rid", second[0]}, {"window", "main"}}), first);
  EXPECT_EQ(failure("set_as_window_menu", Json{{"rid", first[0]}, {"window", "other"}}), "window not found");
}

TEST_F(MenuCommandsTest, PopupConvertsPhysicalPositionsByTheScaleFactor) {
  // A factor other than 1 is needed to tell the two forms apart: physical 40, 10 becomes 20, 5,
  // while logical 40, 10 stays as it is.
  window_->set_scale_factor(2);
  const Json menu = new_menu(Json::array({{{"text", "A"}}}));
  ok("popup", Json{{"rid", menu[0]}, {"kind", "Menu"}, {"at", {{"Physical", {{"x", 40}, {"y", 10}}}}}});
  ok("popup", Json{{"rid", menu[0]}, {"kind", "Menu"}, {"at", {{"Logical", {{"x", 40}, {"y", 10}}}}}});
  ok("popup", Json{{"rid", menu[0]}, {"kind", "Menu"}, {"window", "main"}});
  const auto popups = backend_.popups();
  ASSERT_EQ(popups.size(), 3u);
  EXPECT_EQ(popups[0].window_label, "main");
  EXPECT_EQ(popups[0].menu, node(menu[0]));
  // Checked before the positions are read, since reading an empty optional is undefined.
  ASSERT_TRUE(popups[0].at && popups[1].at);
  EXPECT_DOUBLE_EQ(popups[0].at->x, 20);
  EXPECT_DOUBLE_EQ(popups[0].at->y, 5);
  EXPECT_DOUBLE_EQ(popups[1].at->x, 40);
  // Without `at` the backend gets no position at all, not one of 0, 0.
  EXPECT_FALSE(popups[2].at);
}

TEST_F(MenuCommandsTest, ChosenItemsReachTheirChannels) {
  const Json menu = new_menu(Json::array(
      {{{"id", "nested"}, {"text", "N"}, {"handler", "__CHANNEL__:77"}}, {{"id", "nobody"}, {"text", "X"}}}));
  // For a single item the handler stands beside `options`. For an item inside a menu it is one of
  // that item's own fields.
  const Json top = ok(
      "new",
      Json{{"kind", "MenuItem"}, {"options", {{"id", "top"}, {"text", "T"}}}, {"handler", "__CHANNEL__:78"}});
  const Json items = ok("items", Json{{"rid", menu[0]}, {"kind", "Menu"}});
  // Four choices give three scripts: the last item has no handler and sends nothing.
  for (const Json& rid : {items[0][0], top[0], top[0], items[1][0]}) node(rid)->activate(host_);
  const auto scripts = window_->world_scripts();
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_NE(scripts[0].find("77"), std::string::npos);
  EXPECT_NE(scripts[0].find("\"nested\""), std::string::npos);
  EXPECT_NE(scripts[2].find("78"), std::string::npos) << scripts[2];
  // This is the third script overall but the second for channel 78, so index 1 shows that each
  // channel numbers its own messages from 0.
  EXPECT_NE(scripts[2].find("index: 1"), std::string::npos) << scripts[2];
  // Choosing these items asks nothing of the menu host.
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(MenuCommandsTest, AnItemsChannelGoesWithItsResource) {
  struct Case {
    const char* name;
    std::function<void(ResourceId item)> release;
  };
  // The first case closes the item's resource alone, the second releases all that the web view
  // holds. The first round's channel has ended by then, so the second round also adds a single
  // closing script.
  const Case cases[] = {
      {"closed", [&](ResourceId item) { state_->resources->webview("main")->take(item); }},
      {"web view gone", [&](ResourceId) { state_->release_window("main"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json menu = new_menu(Json::array({{{"id", "kept"}, {"text", "K"}, {"handler", "__CHANNEL__:5"}}}));
    const Json item = ok("items", Json{{"rid", menu[0]}, {"kind", "Menu"}})[0];
    // Keeps the node alive once its resource is gone, so that it can still be chosen.
    const MenuNodePtr kept = node(item[0]);
    ASSERT_NE(kept, nullptr);
    kept->activate(host_);
    const std::size_t heard = window_->world_scripts().size();
    c.release(item[0].get<ResourceId>());
    // The page hears its channel end, and nothing more when the item,
    // still in its menu, is chosen again.
    const std::size_t ended = window_->world_scripts().size();
    // Exactly one more script, the end of the channel. None would leave the page waiting, and two
    // would tell it twice.
    EXPECT_EQ(ended, heard + 1);
    kept->activate(host_);
    EXPECT_EQ(window_->world_scripts().size(), ended);
  }
}

TEST_F(MenuCommandsTest, TextsPastThePagesAllowanceAreRefusedAndChangeNothing) {
  // The limit in the text below is 64 of these: 64 * 1048576 = 67108864.
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::string refusal = "too many resources: a page may hold at most 10000 resources of 67108864 bytes";
  auto item = [](std::size_t bytes, const char* handler) {
    return Json{{"kind", "MenuItem"}, {"options", {{"text", std::string(bytes, 't')}}}, {"handler", handler}};
  };
  auto table = state_->resources->webview("main");
  const Json first = ok("new", item(40 * kMiB, "__CHANNEL__:1"));
  const std::size_t held = table->bytes();
  // More than the text alone is counted, so the check asks for above 40 MiB and not for an exact
  // size.
  EXPECT_GT(held, 40 * kMiB);

  struct Case {
    const char* name;
    const char* command;
    Json body;
  };
  // The first two fail on the sum, 40 + 30 = 70 MiB against 64. The last needs 70 MiB by itself,
  // so it fails even though the old 40 MiB text would be given up. In the menu case the small item
  // "a" would fit, but it must not stay behind when its neighbour is refused.
  const Case cases[] = {
      {"an item", "new", item(30 * kMiB, "__CHANNEL__:2")},
      {"a menu of items", "new",
       Json{{"kind", "Menu"},
            {"options",
             {{"items", Json::array({{{"text", "a"}}, {{"text", std::string(30 * kMiB, 'b')}}})}}}}},
      {"a longer text", "set_text",
       Json{{"rid", first[0]}, {"kind", "MenuItem"}, {"text", std::string(70 * kMiB, 'x')}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(failure(c.command, c.body).starts_with(refusal));
    // Only the first item is held, with its size unchanged: a refused call must give back what it
    // had counted.
    EXPECT_EQ(table->size(), 1u);
    EXPECT_EQ(table->bytes(), held);
  }
  EXPECT_EQ(node(first[0])->text().size(), 40 * kMiB);
  node(first[0])->activate(host_);
  EXPECT_EQ(window_->world_scripts().size(), 1u);  // only the first item's channel was opened

  // Room made by a shorter text is room for another item.
  ok("set_text", Json{{"rid", first[0]}, {"kind", "MenuItem"}, {"text", std::string(10 * kMiB, 'y')}});
  // After the shorter text about 10 MiB are in use, so 30 more fit. Against the earlier 40 this
  // same size was refused, so the release must have been counted.
  ok("new", item(30 * kMiB, "__CHANNEL__:3"));
  EXPECT_EQ(table->size(), 2u);
}

TEST_F(MenuCommandsTest, APageItemWithAShellIdAlsoDoesWhatTheShellsItemDoes) {
  std::vector<std::string> heard;
  // Set before the items are made. It answers an empty action for ids other than "reload", so
  // those have just their channel.
  state_->item_action = [&](std::string_view id) -> menu::ItemAction {
    if (id != "reload") return nullptr;
    // Notes how many scripts had been sent when the action ran, which shows its order against the
    // item's own channel message.
    return [&] { heard.push_back("reload after " + std::to_string(window_->world_scripts().size())); };
  };
  const Json menu = new_menu(Json::array({{{"id", "reload"}, {"text", "R"}, {"handler", "__CHANNEL__:9"}},
                                          {{"id", "other"}, {"text", "O"}, {"handler", "__CHANNEL__:9"}},
                                          {{"id", "reload"}, {"text", "Off"}, {"enabled", false}}}));
  // Belongs to no menu, is of another kind and has no handler, yet its id gives it the shell's
  // action as well.
  const Json single = ok("new", Json{{"kind", "Check"}, {"options", {{"id", "reload"}, {"text", "C"}}}});
  const Json items = ok("items", Json{{"rid", menu[0]}, {"kind", "Menu"}});
  // Traced in order: the first item runs the action at 0 scripts and then sends one, "other" sends
  // the second, the disabled item does neither, and the single item runs the action at 2.
  for (const Json& rid : {items[0][0], items[1][0], items[2][0], single[0]}) {
    node(rid)->activate(host_);
  }
  // The shell's action first, then the item's channel.
  EXPECT_EQ(heard, (std::vector<std::string>{"reload after 0", "reload after 2"}));
  EXPECT_EQ(window_->world_scripts().size(), 2u);
}

TEST_F(MenuCommandsTest, DefaultMenuAndMacOnlyCommands) {
  const Json menu = ok("create_default");
  const Json submenus = ok("items", Json{{"rid", menu[0]}, {"kind", "Menu"}});
  // The indexes below depend on this count and on the order of the default menu.
  ASSERT_EQ(submenus.size(), 6u);
  EXPECT_EQ(ok("text", Json{{"rid", submenus[0][0]}, {"kind", "Submenu"}}), "Mervo");
  const Json about = ok("items", Json{{"rid", submenus[0][0]}, {"kind", "Submenu"}})[0];
  EXPECT_EQ(ok("text", Json{{"rid", about[0]}, {"kind", "Predefined"}}), "About Mervo");
  // These two commands answer null for a submenu. The top menu's id is refused as invalid, since
  // it isn't a submenu.
  EXPECT_EQ(ok("set_as_help_menu_for_nsapp", Json{{"rid", submenus[5][0]}}), nullptr);
  EXPECT_EQ(ok("set_as_windows_menu_for_nsapp", Json{{"rid", submenus[4][0]}}), nullptr);
  EXPECT_EQ(failure("set_as_help_menu_for_nsapp", Json{{"rid", menu[0]}}),
            "The resource id " + menu[0].dump() + " is invalid.");
}

}  // namespace
}  // namespace mervo::bridge
