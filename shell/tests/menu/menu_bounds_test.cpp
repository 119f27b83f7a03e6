#include "menu/menu_bounds.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "menu/key_matching.h"

namespace mervo::menu {
namespace {

MenuNodePtr item(const std::string& text = "item") {
  MenuNodePtr node = MenuNode::create(ItemKind::menu_item);
  node->set_text(text);
  return node;
}

MenuNodePtr submenu_of(std::initializer_list<MenuNodePtr> children) {
  MenuNodePtr node = MenuNode::create(ItemKind::submenu);
  for (const MenuNodePtr& child : children) node->append(child);
  return node;
}

MenuNodePtr menu_of(const MenuNodePtr& child) {
  MenuNodePtr root = MenuNode::create(ItemKind::menu);
  root->append(child);
  return root;
}

// A menu whose one submenu holds the next `levels` deep, each in its own submenu.
MenuNodePtr chain(std::size_t levels) {
  MenuNodePtr below = item();
  for (std::size_t i = 0; i < levels; ++i) below = submenu_of({below});
  return menu_of(below);
}

// Each level holds the level below twice: 2^(levels+1) - 1 entries from
// levels + 1 distinct items.
MenuNodePtr doubling(std::size_t levels) {
  MenuNodePtr below = item();
  for (std::size_t i = 0; i < levels; ++i) below = submenu_of({below, below});
  return menu_of(below);
}

// One submenu holding `width` items, shown `copies` times.
MenuNodePtr shared(std::size_t width, std::size_t copies) {
  MenuNodePtr inner = MenuNode::create(ItemKind::submenu);
  for (std::size_t i = 0; i < width; ++i) inner->append(item());
  MenuNodePtr root = MenuNode::create(ItemKind::menu);
  for (std::size_t i = 0; i < copies; ++i) root->append(inner);
  return root;
}

// A submenu inside itself, one level down or `around` levels around.
MenuNodePtr cycle(std::size_t around) {
  MenuNodePtr top = MenuNode::create(ItemKind::submenu);
  MenuNodePtr bottom = top;
  for (std::size_t i = 1; i < around; ++i) {
    MenuNodePtr next = MenuNode::create(ItemKind::submenu);
    bottom->append(next);
    bottom = next;
  }
  bottom->append(top);
  return menu_of(top);
}

// Empties every menu of the tree, so that menus inside themselves are freed.
void take_apart(const MenuNodePtr& root) {
  std::vector<MenuNodePtr> pending{root};
  std::unordered_set<const MenuNode*> seen;
  while (!pending.empty()) {
    MenuNodePtr node = std::move(pending.back());
    pending.pop_back();
    if (!seen.insert(node.get()).second) continue;
    for (MenuNodePtr& child : node->children()) pending.push_back(std::move(child));
    while (node->remove_at(0)) {
    }
  }
}

struct BoundCase {
  const char* name;
  std::function<MenuNodePtr()> make;
  const char* error;  // empty when within the bounds
};

void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

constexpr const char* kTooDeep = "menus may nest at most 64 levels deep";
constexpr const char* kTooLarge =
    "a menu may have at most 10000 entries, counting an item once for every place it appears";
constexpr const char* kHoldsItself = "a menu cannot hold itself";

class MenuBoundsTest : public testing::TestWithParam<BoundCase> {};

TEST_P(MenuBoundsTest, ChecksDepthEntriesAndCycles) {
  const BoundCase& c = GetParam();
  MenuNodePtr root = c.make();
  Status checked = check_menu_bounds(root);
  if (std::string(c.error).empty()) {
    EXPECT_TRUE(checked.ok()) << checked.error().message;
  } else {
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().message, c.error);
  }
  take_apart(root);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, MenuBoundsTest,
    testing::Values(BoundCase{"EmptyMenu", [] { return MenuNode::create(ItemKind::menu); }, ""},
                    // 63 submenus and the item: 64 levels below the root.
                    BoundCase{"ChainAtTheDepthLimit", [] { return chain(63); }, ""},
                    BoundCase{"ChainOneLevelTooDeep", [] { return chain(64); }, kTooDeep},
                    BoundCase{"ChainOfAThousand", [] { return chain(1000); }, kTooDeep},
                    // 2^13 - 1 = 8191 entries, then 16383.
                    BoundCase{"DoublingWithinTheLimit", [] { return doubling(12); }, ""},
                    BoundCase{"DoublingPastTheLimit", [] { return doubling(13); }, kTooLarge},
                    BoundCase{"DoublingFortyLevels", [] { return doubling(40); }, kTooLarge},
                    // Counted for every place: 100 copies of 99 items and their submenu.
                    BoundCase{"SharedWithinTheLimit", [] { return shared(99, 100); }, ""},
                    BoundCase{"SharedPastTheLimit", [] { return shared(100, 100); }, kTooLarge},
                    BoundCase{"WideMenuPastTheLimit", [] { return shared(10000, 1); }, kTooLarge},
                    BoundCase{"SubmenuInsideItself", [] { return cycle(1); }, kHoldsItself},
                    BoundCase{"SubmenuInsideItsOwnDescendant", [] { return cycle(5); }, kHoldsItself}),
    [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

// Key lookup keeps within the same bounds, and finds what they leave in reach.
TEST(MenuBoundsKeysTest, KeyLookupStopsAtTheBoundsOfEveryTree) {
  const KeyPress control_k{.control = true, .key = "K"};
  for (const auto& make : std::initializer_list<std::function<MenuNodePtr()>>{
           [] { return chain(1000); }, [] { return doubling(40); }, [] { return cycle(3); }}) {
    MenuNodePtr root = make();
    EXPECT_EQ(item_for_key(root, control_k), nullptr);
    take_apart(root);
  }

  MenuNodePtr wanted = item("wanted");
  wanted->set_accelerator(parse_accelerator("CmdOrCtrl+K").value());
  MenuNodePtr in_reach = menu_of(submenu_of({doubling(40), wanted}));
  // The lookup stops at the bound: an item after 2^41 entries is out of reach.
  EXPECT_EQ(item_for_key(in_reach, control_k), nullptr);
  MenuNodePtr ahead = menu_of(submenu_of({wanted, doubling(40)}));
  EXPECT_EQ(item_for_key(ahead, control_k), wanted);
}

}  // namespace
}  // namespace mervo::menu
