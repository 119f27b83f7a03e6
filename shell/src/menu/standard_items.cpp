/*
 * Defines the fixed behaviour of standard items and builds the default menu from them.
 * make_standard_item creates a node that carries its label and its predefined value. When it is
 * chosen, MenuNode::activate passes that value to perform_standard_item, which turns it into one
 * call on the host or none. The functions for shown labels and keys read the same value back from
 * a node, so a standard item needs neither an action nor an accelerator of its own. Nothing here
 * keeps state between calls.
 */
#include "menu/standard_items.h"

#include <initializer_list>
#include <utility>

namespace mervo::menu {

// Only About looks at the record.
std::string standard_label(PredefinedItem item, const std::optional<AboutRecord>& about) {
  switch (item) {
    case PredefinedItem::separator:
      return {};
    case PredefinedItem::copy:
      return "Copy";
    case PredefinedItem::cut:
      return "Cut";
    case PredefinedItem::paste:
      return "Paste";
    case PredefinedItem::select_all:
      return "Select All";
    case PredefinedItem::undo:
      return "Undo";
    case PredefinedItem::redo:
      return "Redo";
    case PredefinedItem::minimize:
      return "Minimize";
    case PredefinedItem::maximize:
      return "Zoom";
    case PredefinedItem::fullscreen:
      return "Toggle Full Screen";
    case PredefinedItem::hide:
      return "Hide";
    case PredefinedItem::hide_others:
      return "Hide Others";
    case PredefinedItem::show_all:
      return "Show All";
    case PredefinedItem::close_window:
      return "Close Window";
    case PredefinedItem::quit:
      return "Quit";
    case PredefinedItem::services:
      return "Services";
    case PredefinedItem::bring_all_to_front:
      return "Bring All to Front";
    case PredefinedItem::about:
      // A missing or empty name gives plain "About", without a trailing space.
      if (about && about->name && !about->name->empty()) return "About " + *about->name;
      return "About";
  }
  // Satisfies the return type for a value outside the enumeration; each named item has returned
  // above.
  return {};
}

namespace {

// The modifiers not named here, alt and super, keep their default of false.
Accelerator control_with(std::string key, bool shift = false) {
  return Accelerator{.control = true, .shift = shift, .key = std::move(key)};
}

}  // namespace

// The usual GTK keys. Hide, Hide Others and the rest have none here: their
// macOS keys are the page's on Linux (Control+H).
std::optional<Accelerator> standard_accelerator(PredefinedItem item) {
  switch (item) {
    case PredefinedItem::quit:
      return control_with("Q");
    case PredefinedItem::close_window:
      return control_with("W");
    case PredefinedItem::undo:
      return control_with("Z");
    case PredefinedItem::redo:
      // Redo is Undo's key with Shift added, so the flag is what tells the two apart.
      return control_with("Z", true);
    case PredefinedItem::cut:
      return control_with("X");
    case PredefinedItem::copy:
      return control_with("C");
    case PredefinedItem::paste:
      return control_with("V");
    case PredefinedItem::select_all:
      return control_with("A");
    case PredefinedItem::minimize:
      return control_with("M");
    case PredefinedItem::fullscreen:
      return Accelerator{.key = "F11"};
    // An item added to the enumeration has no key until it gets a case here.
    default:
      return std::nullopt;
  }
}

// Only answers the question; leaving the item out is up to whoever renders the tree or looks up
// keys.
bool shown_on_this_desktop(PredefinedItem item) {
  return item != PredefinedItem::services && item != PredefinedItem::hide_others;
}

// perform_standard_item dereferences this result for its six editing cases, so each of them must
// have a command here.
std::optional<EditingCommand> editing_command(PredefinedItem item) {
  switch (item) {
    case PredefinedItem::copy:
      return EditingCommand::copy;
    case PredefinedItem::cut:
      return EditingCommand::cut;
    case PredefinedItem::paste:
      return EditingCommand::paste;
    case PredefinedItem::select_all:
      return EditingCommand::select_all;
    case PredefinedItem::undo:
      return EditingCommand::undo;
    case PredefinedItem::redo:
      return EditingCommand::redo;
    default:
      return std::nullopt;
  }
}

std::string shown_label(const MenuNode& node) {
  std::string text = node.text();
  // Text set on the node wins. If a Copy item's text is set to empty, it shows "Copy" again, while
  // an ordinary item without text stays empty.
  if (text.empty() && node.predefined()) return standard_label(*node.predefined(), node.about());
  return text;
}

std::optional<Accelerator> shown_accelerator(const MenuNode& node) {
  // Returns even when the standard item has no key: an accelerator set on a Zoom node is ignored
  // and nothing is shown.
  if (auto item = node.predefined()) return standard_accelerator(*item);
  return node.accelerator();
}

void perform_standard_item(PredefinedItem item, const std::optional<AboutRecord>& about, MenuHost& host) {
  switch (item) {
    case PredefinedItem::quit:
      host.quit();
      return;
    case PredefinedItem::close_window:
      host.close_window();
      return;
    case PredefinedItem::minimize:
      host.minimize_window();
      return;
    case PredefinedItem::maximize:
      host.toggle_maximized();
      return;
    case PredefinedItem::fullscreen:
      host.toggle_fullscreen();
      return;
    case PredefinedItem::about:
      // Without a record the dialog still opens, given one whose members are all absent.
      host.show_about(about.value_or(AboutRecord{}));
      return;
    case PredefinedItem::hide:
      host.minimize_all_windows();
      return;
    case PredefinedItem::show_all:
    case PredefinedItem::bring_all_to_front:
      host.restore_all_windows();
      return;
    case PredefinedItem::copy:
    case PredefinedItem::cut:
    case PredefinedItem::paste:
    case PredefinedItem::select_all:
    case PredefinedItem::undo:
    case PredefinedItem::redo:
      // The dereference relies on the case labels above matching those in editing_command; an item
      // listed only here would read an empty optional.
      host.edit(*editing_command(item));
      return;
    // Listed instead of using a default, so a compiler that checks switches over enumerations can
    // point out an item not yet handled.
    case PredefinedItem::separator:
    case PredefinedItem::services:
    case PredefinedItem::hide_others:
      return;
  }
}

MenuNodePtr make_standard_item(PredefinedItem item, std::optional<AboutRecord> about) {
  MenuNodePtr node = MenuNode::create(ItemKind::predefined);
  // The label must be made before the next line moves the record away. It is stored as text, so a
  // later set_predefined does not change it.
  node->set_text(standard_label(item, about));
  node->set_predefined(item, std::move(about));
  return node;
}

namespace {

// Makes a new node for each entry, with its own id. Close Window under File and under Window are
// therefore two nodes, and changing one leaves the other alone. An empty list gives a submenu
// without children, as for Help.
MenuNodePtr submenu(std::string title, std::initializer_list<PredefinedItem> items) {
  MenuNodePtr node = MenuNode::create(ItemKind::submenu);
  node->set_text(std::move(title));
  for (PredefinedItem item : items) node->append(make_standard_item(item));
  return node;
}

}  // namespace

MenuNodePtr make_default_application_menu(const std::string& app_name) {
  using enum PredefinedItem;
  AboutRecord record;
  record.name = app_name;
  MenuNodePtr app = MenuNode::create(ItemKind::submenu);
  app->set_text(app_name);
  // Here about is the enumerator, brought in by using enum, and record is what its dialog shows.
  // With the name "Mervo" the label becomes "About Mervo".
  app->append(make_standard_item(about, record));
  for (PredefinedItem item : {separator, services, separator, hide, hide_others, show_all, separator, quit}) {
    app->append(make_standard_item(item));
  }

  MenuNodePtr menu = MenuNode::create(ItemKind::menu);
  // The root shares ownership of the submenu, so it outlives the local pointer.
  menu->append(app);
  menu->append(submenu("File", {close_window}));
  menu->append(submenu("Edit", {undo, redo, separator, cut, copy, paste, select_all}));
  menu->append(submenu("View", {fullscreen}));
  menu->append(submenu("Window", {minimize, maximize, separator, close_window}));
  menu->append(submenu("Help", {}));
  return menu;
}

}  // namespace mervo::menu
