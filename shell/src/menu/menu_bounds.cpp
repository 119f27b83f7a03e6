/*
 * Checks a menu tree before use: it must not contain itself, nest too deep or hold too many
 * entries. The walk is depth first on an explicit stack, and the first broken rule ends it with an
 * error.
 */
#include "menu/menu_bounds.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace mervo::menu {

Status check_menu_bounds(const MenuNodePtr& root) {
  // One entry per menu on the way down to the item being counted.
  struct Level {
    const MenuNode* menu;
    std::vector<MenuNodePtr> children;
    std::size_t next = 0;
  };
  std::vector<Level> path;
  path.push_back({root.get(), root->children()});
  std::size_t entries = 0;
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next == level.children.size()) {
      path.pop_back();
      continue;
    }
    MenuNodePtr item = level.children[level.next++];
    // Only menus on the current path are compared, so an item may appear in two separate branches.
    if (std::any_of(path.begin(), path.end(), [&](const Level& above) { return above.menu == item.get(); })) {
      return make_error("a menu cannot hold itself");
    }
    // The path length is the item's depth: 1 for the root's direct children.
    if (path.size() > kMaxMenuDepth) {
      return make_error("menus may nest at most " + std::to_string(kMaxMenuDepth) + " levels deep");
    }
    if (++entries > kMaxMenuEntries) {
      return make_error("a menu may have at most " + std::to_string(kMaxMenuEntries) +
                        " entries, counting an item once for every place it appears");
    }
    std::vector<MenuNodePtr> below = item->children();
    if (!below.empty()) path.push_back({item.get(), std::move(below)});
  }
  return {};
}

}  // namespace mervo::menu
