/*
 * Checks the two steps from a key press to a menu item. The first table parses a combination and
 * asks matches() whether one press fits it, with most of the rows about Shift and the base key.
 * The last test builds a small menu from the helpers item, submenu and standard, then asks
 * item_for_key which node answers a press.
 */
#include "menu/key_matching.h"

#include <gtest/gtest.h>

namespace mervo::menu {
namespace {

// The order of the modifier letters does not matter, since each is searched for separately.
// Without a third argument the press has no base key at all.
KeyPress press(std::string key, std::string_view modifiers = "", std::optional<std::string> base = {}) {
  return KeyPress{.control = modifiers.find('c') != std::string_view::npos,
                  .shift = modifiers.find('s') != std::string_view::npos,
                  .alt = modifiers.find('a') != std::string_view::npos,
                  .super = modifiers.find('w') != std::string_view::npos,
                  .key = std::move(key),
                  .base_key = std::move(base)};
}

struct MatchCase {
  const char* combination;
  KeyPress press;
  bool matches;
};

class KeyMatchingTest : public testing::TestWithParam<MatchCase> {};

// Shift and the 1 key arrive as key "!" with base "1". That fits CmdOrCtrl+Shift+1 through the
// base key, but not CmdOrCtrl+1, because Shift still counts when the base key decides. With "+" as
// the typed key, Shift may be held or not.
TEST_P(KeyMatchingTest, MatchesExactlyItsCombination) {
  const MatchCase& c = GetParam();
  auto combination = parse_accelerator(c.combination);
  ASSERT_TRUE(combination.ok()) << c.combination;
  EXPECT_EQ(matches(*combination, c.press), c.matches)
      << c.combination << " against " << c.press.key << " (base " << c.press.base_key.value_or("none") << ")";
}

// Modifiers in press(): c Control, s Shift, a Alt, w Super.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyMatchingTest,
    testing::Values(
        MatchCase{"CmdOrCtrl+R", press("R", "c"), true}, MatchCase{"CmdOrCtrl+R", press("R", "cs"), false},
        MatchCase{"CmdOrCtrl+R", press("R"), false}, MatchCase{"CmdOrCtrl+R", press("R", "ca"), false},
        MatchCase{"CmdOrCtrl+Shift+R", press("R", "cs"), true},
        MatchCase{"CmdOrCtrl+Shift+R", press("R", "c"), false},
        // A letter with Shift is another combination; a symbol typed with
        // Shift is the combination written without it.
        MatchCase{"CmdOrCtrl+A", press("A", "cs"), false},
        MatchCase{"CmdOrCtrl+Plus", press("+", "cs"), true},
        MatchCase{"CmdOrCtrl+Plus", press("+", "c"), true},
        MatchCase{"CmdOrCtrl+Shift+Plus", press("+", "cs"), true},
        MatchCase{"CmdOrCtrl+Plus", press("+", "csa"), false},
        MatchCase{"CmdOrCtrl+Plus", press("=", "c"), false},
        // The key's base symbol: shifted digits and layouts without Latin letters.
        MatchCase{"CmdOrCtrl+Shift+1", press("!", "cs", "1"), true},
        MatchCase{"CmdOrCtrl+1", press("!", "cs", "1"), false},
        MatchCase{"CmdOrCtrl+K", press("", "c", "K"), true},
        MatchCase{"CmdOrCtrl+K", press("", "cs", "K"), false},
        MatchCase{"CmdOrCtrl+K", press("", "c"), false}, MatchCase{"Alt+F5", press("F5", "a"), true},
        MatchCase{"Alt+F5", press("F5"), false}, MatchCase{"F11", press("F11"), true},
        MatchCase{"F11", press("F1"), false}, MatchCase{"Super+Space", press("Space", "w"), true},
        MatchCase{"Super+Space", press("Space", "c"), false},
        MatchCase{"Shift+Tab", press("", "s", "Tab"), true}, MatchCase{"Enter", press("Enter"), true}));

// The parse result is used unchecked, so keys must be a valid combination. Passing no keys leaves
// the item without an accelerator.
MenuNodePtr item(std::string id, std::optional<std::string> keys, bool enabled = true) {
  MenuNodePtr node = MenuNode::create(ItemKind::menu_item, std::move(id));
  if (keys) node->set_accelerator(*parse_accelerator(*keys));
  node->set_enabled(enabled);
  return node;
}

// Children are appended in the order given, which matters because the lookup takes the first
// match.
MenuNodePtr submenu(std::vector<MenuNodePtr> items, bool enabled = true) {
  MenuNodePtr node = MenuNode::create(ItemKind::submenu);
  for (MenuNodePtr& child : items) node->append(std::move(child));
  node->set_enabled(enabled);
  return node;
}

// own_keys puts an accelerator on a standard item so that a test can show the lookup passing over
// it.
MenuNodePtr standard(PredefinedItem which, std::optional<std::string> own_keys = {}) {
  MenuNodePtr node = MenuNode::create(ItemKind::predefined);
  node->set_predefined(which);
  if (own_keys) node->set_accelerator(*parse_accelerator(*own_keys));
  return node;
}

// Two combinations occur twice on purpose. CmdOrCtrl+J is on "plain" and later on "late", and
// Control+C belongs to the standard copy item and then to "copy twin"; in both cases the earlier
// node must win.
TEST(ItemForKeyTest, TheFirstEnabledItemWithTheCombinationDepthFirst) {
  MenuNodePtr menu = MenuNode::create(ItemKind::menu);
  menu->append(submenu({item("off", "CmdOrCtrl+U", false), item("plain", "CmdOrCtrl+J")}));
  menu->append(submenu({item("inside", "CmdOrCtrl+L")}, false));
  menu->append(submenu({standard(PredefinedItem::copy), item("copy twin", "CmdOrCtrl+C"),
                        standard(PredefinedItem::fullscreen, "CmdOrCtrl+F"), item("late", "CmdOrCtrl+J")}));
  menu->append(item("top", "Alt+F5"));
  // Standard items are created here without an id, so they are picked by position: entries 0 and 2
  // of the third submenu. Reordering that submenu means changing these indexes too.
  const MenuNodePtr copy = menu->children()[2]->children()[0];
  const MenuNodePtr fullscreen = menu->children()[2]->children()[2];

  struct Case {
    KeyPress press;
    MenuNodePtr expected;
  };
  // "inside" is itself enabled, so the null for L comes from its submenu alone. Control+F is null
  // because the fullscreen item answers F11 and not the accelerator set on it.
  const Case cases[] = {
      {press("J", "c"), menu->find("plain")},
      {press("U", "c"), nullptr},  // disabled item
      {press("L", "c"), nullptr},  // in a disabled submenu
      {press("C", "c"), copy},     // a standard item's own keys
      {press("F", "c"), nullptr},  // a standard item answers only those
      {press("F11"), fullscreen},
      {press("F5", "a"), menu->find("top")},
      {press("X", "c"), nullptr},
  };
  for (const Case& c : cases) {
    // Compares node pointers, so another item with the same keys would not pass.
    EXPECT_EQ(item_for_key(menu, c.press), c.expected) << c.press.key;
  }
}

}  // namespace
}  // namespace mervo::menu
