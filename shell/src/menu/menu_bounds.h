#pragma once
// How large a menu tree may grow. Items may sit in several menus at once,
// so a few items can stand for an enormous tree: a submenu that holds the
// one below it twice, forty levels down, shows 2^40 entries. Every tree is
// checked against these bounds before it is attached or shown, and the
// walks over trees (key lookup, rendering) stop at them too.

#include <cstddef>

#include "common/result.h"
#include "menu/menu_model.h"

namespace mervo::menu {

// Levels of menus below a root.
inline constexpr std::size_t kMaxMenuDepth = 64;
// Entries of a whole tree, each item counted every time it appears. A real
// application menu has a few hundred.
inline constexpr std::size_t kMaxMenuEntries = 10000;

// Fails when the tree below root nests deeper than kMaxMenuDepth, has more
// than kMaxMenuEntries entries, or holds one of its own menus; the error's
// text is the reason alone. Stops at the first bound crossed, so its work
// never exceeds the bounds, however large the tree.
Status check_menu_bounds(const MenuNodePtr& root);

}  // namespace mervo::menu
