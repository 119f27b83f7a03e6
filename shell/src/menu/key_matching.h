#pragma once
// Which item of a menu tree a pressed key chooses. The toolkit describes
// the key in the names of Accelerator; the rules of matching live here.

#include <optional>
#include <string>

#include "menu/menu_model.h"

namespace mervo::menu {

// A key as pressed, with the modifiers held.
struct KeyPress {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  // The key's symbol in Accelerator's names ("R" for r and R, "+", "F5",
  // "Enter"); empty when it has none there.
  std::string key;
  // The symbol of the same physical key without modifiers in the first
  // keyboard layout (the "1" of a shifted "!", the Latin letter on a
  // Cyrillic layout), when the toolkit could tell; empty when it has none.
  std::optional<std::string> base_key;
};

// Whether press is the key combination: the same key with exactly the same
// modifiers. A symbol typed with Shift ("+" on most layouts) also matches
// the combination written without Shift (with a letter, Shift counts); and
// the key's base symbol matches with exactly the combination's modifiers.
bool matches(const Accelerator& combination, const KeyPress& press);

// The first item below menu, depth first, whose key combination press is.
// Disabled items and submenus are skipped, and so are standard items not
// shown on this desktop; a standard item answers its standard combination.
// Only entries within the bounds of menu_bounds.h are looked at, and a menu
// inside itself is not entered again.
MenuNodePtr item_for_key(const MenuNodePtr& menu, const KeyPress& press);

}  // namespace mervo::menu
