/*
 * Holds the state of menu trees and runs what a chosen item does. Each node keeps its fields
 * behind its own mutex, and the getters hand out copies, so no lock is held while a caller uses
 * the result. A backend passes the chosen node to activate(), which either hands a standard item
 * to perform_standard_item or toggles, acts and notifies from the node's own state. The mutex is
 * not recursive, so code here that holds it must not call the node's public accessors.
 */
#include "menu/menu_model.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <unordered_set>
#include <utility>

#include "menu/standard_items.h"

namespace mervo::menu {
namespace {

// One table serves both directions of the name lookup, so a new kind needs a row here and a larger
// array size.
constexpr std::array<std::pair<ItemKind, std::string_view>, 6> kKindNames{{
    {ItemKind::menu, "Menu"},
    {ItemKind::menu_item, "MenuItem"},
    {ItemKind::predefined, "Predefined"},
    {ItemKind::submenu, "Submenu"},
    {ItemKind::check, "Check"},
    {ItemKind::icon, "Icon"},
}};

// Gives "1", "2", "3" and so on. The atomic increment hands each call a different number even when
// threads race, and relaxed order is enough because no other data depends on it.
std::string fresh_id() {
  static std::atomic<std::uint64_t> next{1};
  return std::to_string(next.fetch_add(1, std::memory_order_relaxed));
}

}  // namespace

// The match is exact and case-sensitive: "Check" is found, "check" gives nothing.
std::optional<ItemKind> item_kind_from_name(std::string_view name) {
  for (const auto& [kind, text] : kKindNames) {
    if (text == name) return kind;
  }
  return std::nullopt;
}

std::string_view item_kind_name(ItemKind kind) {
  for (const auto& [known, text] : kKindNames) {
    if (known == kind) return text;
  }
  // Reached only for a value without a row in the table; callers get an empty view.
  return {};
}

MenuNodePtr MenuNode::create(ItemKind kind, std::string id) {
  if (id.empty()) id = fresh_id();
  // The constructor is private, which rules out std::make_shared; the shared pointer takes over
  // the new node directly.
  return MenuNodePtr(new MenuNode(kind, std::move(id)));
}

std::string MenuNode::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}
void MenuNode::set_text(std::string text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
}
bool MenuNode::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}
void MenuNode::set_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}
bool MenuNode::checked() const {
  std::lock_guard lock(mutex_);
  return checked_;
}
void MenuNode::set_checked(bool checked) {
  std::lock_guard lock(mutex_);
  checked_ = checked;
}
std::optional<Accelerator> MenuNode::accelerator() const {
  std::lock_guard lock(mutex_);
  return accelerator_;
}
void MenuNode::set_accelerator(std::optional<Accelerator> accelerator) {
  std::lock_guard lock(mutex_);
  accelerator_ = std::move(accelerator);
}
std::optional<Icon> MenuNode::icon() const {
  std::lock_guard lock(mutex_);
  return icon_;
}
void MenuNode::set_icon(std::optional<Icon> icon) {
  std::lock_guard lock(mutex_);
  icon_ = std::move(icon);
}
std::optional<PredefinedItem> MenuNode::predefined() const {
  std::lock_guard lock(mutex_);
  return predefined_;
}
// Both fields change under one lock. Leaving about out clears a record set earlier.
void MenuNode::set_predefined(PredefinedItem item, std::optional<AboutRecord> about) {
  std::lock_guard lock(mutex_);
  predefined_ = item;
  about_ = std::move(about);
}
std::optional<AboutRecord> MenuNode::about() const {
  std::lock_guard lock(mutex_);
  return about_;
}

// The copy is a snapshot of the list, but the nodes in it are shared: later appends do not show in
// it, while changes to a child do.
std::vector<MenuNodePtr> MenuNode::children() const {
  std::lock_guard lock(mutex_);
  return children_;
}
void MenuNode::append(MenuNodePtr child) {
  std::lock_guard lock(mutex_);
  children_.push_back(std::move(child));
}
void MenuNode::prepend(MenuNodePtr child) {
  std::lock_guard lock(mutex_);
  children_.insert(children_.begin(), std::move(child));
}
void MenuNode::insert(std::size_t position, MenuNodePtr child) {
  std::lock_guard lock(mutex_);
  // With three children, position 9 becomes 3, which is the end; without the clamp the iterator
  // would lie outside the vector.
  position = std::min(position, children_.size());
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), std::move(child));
}
// Compares addresses, not ids, and takes out the first match only, so a child appended twice stays
// in the menu once.
Status MenuNode::remove(const MenuNode& child) {
  std::lock_guard lock(mutex_);
  auto found = std::find_if(children_.begin(), children_.end(),
                            [&](const MenuNodePtr& node) { return node.get() == &child; });
  if (found == children_.end()) return make_error("the item is not a child of this menu");
  children_.erase(found);
  return {};
}
MenuNodePtr MenuNode::remove_at(std::size_t position) {
  std::lock_guard lock(mutex_);
  if (position >= children_.size()) return nullptr;
  // Moved out before the erase so that ownership passes to the caller.
  MenuNodePtr removed = std::move(children_[position]);
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
  return removed;
}

MenuNodePtr MenuNode::find(std::string_view id) const {
  // Iterative so that a deep tree built by a page cannot exhaust the stack;
  // a node reached twice (shared between menus, or a cycle) is walked once.
  std::vector<MenuNodePtr> pending = children();
  // The stack is popped from the back, so children go on it in reverse. For children A (holding B)
  // and C, the stack starts as C, A, and the visits run A, B, C.
  std::reverse(pending.begin(), pending.end());
  // Starting with this node in the set means it is never returned itself, even when a cycle leads
  // back to it.
  std::unordered_set<const MenuNode*> seen{this};
  while (!pending.empty()) {
    MenuNodePtr node = std::move(pending.back());
    pending.pop_back();
    if (!seen.insert(node.get()).second) continue;
    if (node->id() == id) return node;
    std::vector<MenuNodePtr> below = node->children();
    pending.insert(pending.end(), below.rbegin(), below.rend());
  }
  return nullptr;
}

void MenuNode::set_action(ItemAction action) {
  std::lock_guard lock(mutex_);
  action_ = std::move(action);
}

ObserverId MenuNode::add_observer(ItemObserver observer) {
  std::lock_guard lock(mutex_);
  // Ids count up from 1 per node and are not reused after a removal, so they mean something only
  // together with the node that gave them.
  const ObserverId id = next_observer_++;
  observers_.emplace_back(id, std::move(observer));
  return id;
}

void MenuNode::remove_observer(ObserverId id) {
  ItemObserver removed;  // released after the lock: it may hold a page's channel
  std::lock_guard lock(mutex_);
  auto found = std::find_if(observers_.begin(), observers_.end(),
                            [id](const auto& entry) { return entry.first == id; });
  // An unknown or already removed id is ignored.
  if (found == observers_.end()) return;
  removed = std::move(found->second);
  observers_.erase(found);
}

void MenuNode::activate(MenuHost& host) {
  // A set predefined value, not the kind, selects this branch. It returns before the enabled flag,
  // the action and the observers are looked at.
  if (auto item = predefined()) {
    perform_standard_item(*item, about(), host);
    return;
  }
  if (!enabled()) return;
  if (kind_ == ItemKind::check) {
    set_checked(!checked());
    // The host hears of the new check mark before the action runs, and the action already reads
    // the toggled state.
    host.menus_changed();
  }
  // Copies: an action or observer may change this node.
  ItemAction action;
  std::vector<ItemObserver> observers;
  {
    // The lock covers just the copying. A callback that called set_text on this node under it
    // would lock the same mutex twice. An observer added by the action is first told at the next
    // activation.
    std::lock_guard lock(mutex_);
    action = action_;
    for (const auto& [id, observer] : observers_) observers.push_back(observer);
  }
  if (action) action();
  for (const ItemObserver& observer : observers) observer(*this);
}

}  // namespace mervo::menu
