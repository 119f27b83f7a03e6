#include "menu/key_matching.h"

#include "menu/standard_items.h"

namespace mervo::menu {
namespace {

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
  if (!is_letter(combination.key) && press.shift && !combination.shift && press.key == combination.key &&
      same_modifiers(combination, press, false)) {
    return true;
  }
  return press.base_key && *press.base_key == combination.key &&
         same_modifiers(combination, press, press.shift);
}

MenuNodePtr item_for_key(const MenuNodePtr& menu, const KeyPress& press) {
  for (const MenuNodePtr& child : menu->children()) {
    const ItemKind kind = child->kind();
    if (kind == ItemKind::predefined) {
      if (!shown_on_this_desktop(*child->predefined())) continue;
    } else if (!child->enabled()) {
      continue;
    }
    if (kind == ItemKind::menu || kind == ItemKind::submenu) {
      if (MenuNodePtr found = item_for_key(child, press)) return found;
      continue;
    }
    auto combination = shown_accelerator(*child);
    if (combination && matches(*combination, press)) return child;
  }
  return nullptr;
}

}  // namespace mervo::menu
