/*
 * Decides whether a key press is a given combination and finds the menu item it chooses.
 * item_for_key walks the tree depth first on an explicit stack, passes over what cannot be chosen,
 * and asks matches() about each remaining item's accelerator. The first match ends the walk.
 */
#include "menu/key_matching.h"

#include <algorithm>
#include <vector>

#include "menu/menu_bounds.h"
#include "menu/standard_items.h"

namespace mervo::menu {
namespace {

// Shift is handed in separately so that matches() can compare as if it were not held.
bool same_modifiers(const Accelerator& combination, const KeyPress& press, bool shift) {
  return combination.control == press.control && combination.shift == shift && combination.alt == press.alt &&
         combination.super == press.super;
}

bool is_letter(const std::string& key) {
  return key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= 'a' && key[0] <= 'z'));
}

}  // namespace

bool matches(const Accelerator& combination, const KeyPress& press) {
  if (combination.key.empty()) return false;
  if (press.key == combination.key && same_modifiers(combination, press, press.shift)) return true;
  // Control+Shift with the symbol "+" matches a combination of Control and "+" here, but
  // Control+Shift+R never matches Control+R.
  if (!is_letter(combination.key) && press.shift && !combination.shift && press.key == combination.key &&
      same_modifiers(combination, press, false)) {
    return true;
  }
  // Shift+1 may arrive as "!" with base "1": it matches Shift+1, not plain 1.
  return press.base_key && *press.base_key == combination.key &&
         same_modifiers(combination, press, press.shift);
}

MenuNodePtr item_for_key(const MenuNodePtr& menu, const KeyPress& press) {
  // Walked with a stack of its own and within the bounds that every shown
  // tree keeps, so that no tree a page built can exhaust the stack or hold
  // the key press for long.
  struct Level {
    const MenuNode* menu;
    std::vector<MenuNodePtr> children;
    std::size_t next = 0;
  };
  std::vector<Level> path;
  path.push_back({menu.get(), menu->children()});
  std::size_t entries = 0;
  while (!path.empty() && entries < kMaxMenuEntries) {
    Level& level = path.back();
    if (level.next == level.children.size()) {
      path.pop_back();
      continue;
    }
    MenuNodePtr child = level.children[level.next++];
    // Skipped items count too, so the limit bounds the work done.
    ++entries;
    const ItemKind kind = child->kind();
    if (kind == ItemKind::predefined) {
      if (!shown_on_this_desktop(*child->predefined())) continue;
    } else if (!child->enabled()) {
      continue;
    }
    if (kind == ItemKind::menu || kind == ItemKind::submenu) {
      const bool inside_itself = std::any_of(path.begin(), path.end(),
                                             [&](const Level& above) { return above.menu == child.get(); });
      // The push may move the stored levels, so the reference level must not be used after it.
      if (!inside_itself && path.size() < kMaxMenuDepth) path.push_back({child.get(), child->children()});
      continue;
    }
    auto combination = shown_accelerator(*child);
    if (combination && matches(*combination, press)) return child;
  }
  return nullptr;
}

}  // namespace mervo::menu
