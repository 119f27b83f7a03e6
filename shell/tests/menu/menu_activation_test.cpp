// Choosing items: what each standard item asks of the window shell, and
// the order of an item's own action and observers.

#include <gtest/gtest.h>

#include "menu/menu_model.h"
#include "menu/standard_items.h"
#include "support/fake_menu_host.h"

namespace mervo::menu {
namespace {

using testing_support::FakeMenuHost;

// The calls the host must have recorded, in order; an empty list means that activating the item
// asks nothing of the window shell.
struct StandardCase {
  PredefinedItem item;
  std::vector<std::string> calls;
};

class StandardItemTest : public testing::TestWithParam<StandardCase> {};

// An action is attached only to prove that a standard item does not run it: own_action must still
// be false after activate. The name put in the AboutRecord comes back in the recorded call "about
// Mervo", which shows that the record reaches the host.
TEST_P(StandardItemTest, AsksTheWindowShellForItsOneThing) {
  const StandardCase& c = GetParam();
  AboutRecord about;
  about.name = "Mervo";
  MenuNodePtr node = make_standard_item(c.item, about);
  // Standard items act whatever their own state says.
  node->set_enabled(false);
  bool own_action = false;
  node->set_action([&] { own_action = true; });
  FakeMenuHost host;
  node->activate(host);
  EXPECT_EQ(host.calls, c.calls);
  EXPECT_FALSE(own_action);
}

// Some items share a call: show_all and bring_all_to_front both restore all windows, while hide
// minimizes them all. Separator, services and hide_others must leave the list empty.
INSTANTIATE_TEST_SUITE_P(
    EveryItem, StandardItemTest,
    testing::Values(StandardCase{PredefinedItem::quit, {"quit"}},
                    StandardCase{PredefinedItem::close_window, {"close_window"}},
                    StandardCase{PredefinedItem::minimize, {"minimize_window"}},
                    StandardCase{PredefinedItem::maximize, {"toggle_maximized"}},
                    StandardCase{PredefinedItem::fullscreen, {"toggle_fullscreen"}},
                    StandardCase{PredefinedItem::about, {"about Mervo"}},
                    StandardCase{PredefinedItem::hide, {"minimize_all_windows"}},
                    StandardCase{PredefinedItem::show_all, {"restore_all_windows"}},
                    StandardCase{PredefinedItem::bring_all_to_front, {"restore_all_windows"}},
                    StandardCase{PredefinedItem::copy, {"edit copy"}},
                    StandardCase{PredefinedItem::cut, {"edit cut"}},
                    StandardCase{PredefinedItem::paste, {"edit paste"}},
                    StandardCase{PredefinedItem::select_all, {"edit select_all"}},
                    StandardCase{PredefinedItem::undo, {"edit undo"}},
                    StandardCase{PredefinedItem::redo, {"edit redo"}},
                    StandardCase{PredefinedItem::separator, {}}, StandardCase{PredefinedItem::services, {}},
                    StandardCase{PredefinedItem::hide_others, {}}));

// The accelerator shown for a standard item is its built-in one, so redo still shows
// Control+Shift+Z after being given Alt+R, and hide shows none. The label works the other way
// round: text set on the item replaces the built-in "Quit".
TEST(StandardItemTest, KeysAndLabelsShown) {
  MenuNodePtr redo = make_standard_item(PredefinedItem::redo);
  redo->set_accelerator(parse_accelerator("Alt+R").value());
  EXPECT_EQ(shown_accelerator(*redo), (Accelerator{.control = true, .shift = true, .key = "Z"}));
  EXPECT_EQ(shown_accelerator(*make_standard_item(PredefinedItem::fullscreen)), Accelerator{.key = "F11"});
  EXPECT_FALSE(shown_accelerator(*make_standard_item(PredefinedItem::hide)));
  // Created directly rather than through make_standard_item, so that the node has no text yet and
  // the built-in label is what shows.
  MenuNodePtr quit = MenuNode::create(ItemKind::predefined);
  quit->set_predefined(PredefinedItem::quit);
  EXPECT_EQ(shown_label(*quit), "Quit");
  quit->set_text("Quit Mervo");
  EXPECT_EQ(shown_label(*quit), "Quit Mervo");
  EXPECT_FALSE(shown_on_this_desktop(PredefinedItem::services));
  EXPECT_FALSE(shown_on_this_desktop(PredefinedItem::hide_others));
  EXPECT_TRUE(shown_on_this_desktop(PredefinedItem::hide));
}

// The action was set first and the observers run in the order they were added. Removing the middle
// one by its id must not disturb the other two.
TEST(ItemActivationTest, TheActionRunsThenEachObserverInOrder) {
  MenuNodePtr node = MenuNode::create(ItemKind::menu_item, "save");
  std::vector<std::string> heard;
  node->set_action([&] { heard.push_back("action"); });
  node->add_observer([&](const MenuNode& item) { heard.push_back("first " + item.id()); });
  const ObserverId removed = node->add_observer([&](const MenuNode&) { heard.push_back("removed"); });
  node->add_observer([&](const MenuNode& item) { heard.push_back("second " + item.id()); });
  node->remove_observer(removed);
  FakeMenuHost host;
  node->activate(host);
  EXPECT_EQ(heard, (std::vector<std::string>{"action", "first save", "second save"}));
  // An ordinary item does its work through its action and observers, and asks nothing of the host.
  EXPECT_TRUE(host.calls.empty());

  // Emptied so that whatever is heard next can only come from the disabled activation.
  heard.clear();
  node->set_enabled(false);
  node->activate(host);
  EXPECT_TRUE(heard.empty()) << "a disabled item does nothing";
}

// The action reads checked() while it runs, so it must already see the new state. The item starts
// unchecked, so two activations record true and then false.
TEST(ItemActivationTest, ACheckItemTogglesBeforeItsActionRuns) {
  MenuNodePtr node = MenuNode::create(ItemKind::check);
  std::vector<bool> seen;
  node->set_action([&] { seen.push_back(node->checked()); });
  FakeMenuHost host;
  node->activate(host);
  node->activate(host);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  // Each toggle also tells the host that the menus changed, once per activation. The test does not
  // fix whether that comes before or after the action.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"menus_changed", "menus_changed"}));
}

}  // namespace
}  // namespace mervo::menu
