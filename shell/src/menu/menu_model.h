#pragma once
// Native menus as plain data: menus, submenus and items with their ids,
// labels, state, key combinations, icons and what choosing them does. The
// application menu and every menu a page builds are trees of MenuNode; a
// backend only renders a tree and calls activate() on the item chosen.
// Nothing here includes toolkit headers.
//
// Threads: a node may be read and changed from any thread; each node guards
// its own fields. After changing a node that may be on screen, tell the
// backend (Backend::menus_changed) so it renders the tree again. Items are
// activated, and their actions and observers run, on the UI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"
#include "common/rgba_image.h"

namespace mervo::menu {

// The kind of a node, as pages name it: "Menu", "MenuItem", "Predefined",
// "Submenu", "Check", "Icon".
enum class ItemKind { menu, menu_item, predefined, submenu, check, icon };

std::optional<ItemKind> item_kind_from_name(std::string_view name);
std::string_view item_kind_name(ItemKind kind);

// A standard item: what it does is fixed (standard_items.h) and carried out
// through the window shell (MenuHost); it has no action or observers of its
// own.
enum class PredefinedItem {
  separator,
  copy,
  cut,
  paste,
  select_all,
  undo,
  redo,
  minimize,
  maximize,
  fullscreen,
  hide,
  hide_others,
  show_all,
  close_window,
  quit,
  services,
  bring_all_to_front,
  about,
};

// What the standard About dialog shows; absent members are not shown.
struct AboutRecord {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> short_version;
  std::vector<std::string> authors;
  std::optional<std::string> comments;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> website;
  std::optional<std::string> website_label;
  std::optional<std::string> credits;
  std::optional<RgbaImage> icon;
  // Where the dialog's links (the website, addresses in the credits) go:
  // each one is handed here, and the dialog opens nothing by itself.
  // Without it, links open nothing.
  std::function<void(const std::string& link)> open_link;
};

// A key combination. `key` is one of: "A".."Z", "0".."9", "F1".."F24",
// "Space", "Tab", "Enter", "Backspace", "Delete", "Insert", "Escape", "Up",
// "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown", or a single
// printable ASCII character that is not a letter or digit ("=", "-", ",",
// ".", "/", ";", "'", "[", "]", "\\", "`", "+").
struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;  // the Command/Super/Windows key
  std::string key;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Reads the toolkit's key-combination syntax ("CmdOrCtrl+Shift+R"): modifiers
// and one key joined by "+"; CmdOrCtrl/CommandOrControl mean Control on this
// platform. The error's text is the reason alone; commands put
// "menu error: " in front of it.
Result<Accelerator> parse_accelerator(std::string_view text);

// One of the system's named icons (the page-facing names, "Add", "Folder",
// ...), or pixels.
struct NamedIcon {
  std::string name;
  friend bool operator==(const NamedIcon&, const NamedIcon&) = default;
};
using Icon = std::variant<NamedIcon, RgbaImage>;

// The editing commands of the standard Edit items, carried out in the
// focused page.
enum class EditingCommand { copy, cut, paste, select_all, undo, redo };

// The window shell as a chosen item sees it: what the standard items ask of
// the window whose menu they were chosen in (or of every window), and a new
// rendering after an item changed.
class MenuHost {
 public:
  virtual ~MenuHost() = default;
  // Every window is closed and the application ends with status 0.
  virtual void quit() = 0;
  // The window the menu served; nothing when it is gone.
  virtual void close_window() = 0;
  virtual void minimize_window() = 0;
  virtual void toggle_maximized() = 0;
  virtual void toggle_fullscreen() = 0;
  virtual void edit(EditingCommand command) = 0;
  // The standard About dialog, over the window when there is one.
  virtual void show_about(const AboutRecord& about) = 0;
  // Every visible window of the application.
  virtual void minimize_all_windows() = 0;
  virtual void restore_all_windows() = 0;
  // A node changed; menus on screen are rendered again.
  virtual void menus_changed() = 0;
};

class MenuNode;
using MenuNodePtr = std::shared_ptr<MenuNode>;

// What choosing an item does. Runs on the UI thread.
using ItemAction = std::function<void()>;
// Told each time the item is chosen, after its action.
using ItemObserver = std::function<void(const MenuNode& item)>;
using ObserverId = std::uint64_t;

class MenuNode {
 public:
  // An empty id gets a fresh one that no other node of this process has.
  static MenuNodePtr create(ItemKind kind, std::string id = {});

  ItemKind kind() const { return kind_; }
  const std::string& id() const { return id_; }

  std::string text() const;
  void set_text(std::string text);
  bool enabled() const;
  void set_enabled(bool enabled);
  bool checked() const;  // check items only
  void set_checked(bool checked);
  std::optional<Accelerator> accelerator() const;
  void set_accelerator(std::optional<Accelerator> accelerator);
  std::optional<Icon> icon() const;  // icon items and submenus
  void set_icon(std::optional<Icon> icon);
  // Predefined items: which one, and for About what it shows.
  std::optional<PredefinedItem> predefined() const;
  void set_predefined(PredefinedItem item, std::optional<AboutRecord> about = std::nullopt);
  std::optional<AboutRecord> about() const;

  // Menus and submenus: the children in order. A node may sit in several
  // menus at once.
  std::vector<MenuNodePtr> children() const;
  void append(MenuNodePtr child);
  void prepend(MenuNodePtr child);
  // A position past the end appends.
  void insert(std::size_t position, MenuNodePtr child);
  // Fails when child is not a child of this menu.
  Status remove(const MenuNode& child);
  // The removed child, or null when position is past the end.
  MenuNodePtr remove_at(std::size_t position);
  // The first node with this id in the tree below this one, depth first.
  MenuNodePtr find(std::string_view id) const;

  // What choosing the node does; none by default, and a standard item
  // never runs one.
  void set_action(ItemAction action);
  // Observers are told in the order they were added.
  ObserverId add_observer(ItemObserver observer);
  void remove_observer(ObserverId id);

  // UI thread. The item was chosen in a menu that host shows. A standard
  // item does what it stands for (perform_standard_item). Any other item
  // does nothing when disabled; a check item toggles its checked state
  // first, then the action runs and the observers are told.
  void activate(MenuHost& host);

 private:
  MenuNode(ItemKind kind, std::string id) : kind_(kind), id_(std::move(id)) {}

  const ItemKind kind_;
  const std::string id_;
  mutable std::mutex mutex_;
  std::string text_;
  bool enabled_ = true;
  bool checked_ = false;
  std::optional<Accelerator> accelerator_;
  std::optional<Icon> icon_;
  std::optional<PredefinedItem> predefined_;
  std::optional<AboutRecord> about_;
  std::vector<MenuNodePtr> children_;
  ItemAction action_;
  ObserverId next_observer_ = 1;
  std::vector<std::pair<ObserverId, ItemObserver>> observers_;
};

}  // namespace mervo::menu
