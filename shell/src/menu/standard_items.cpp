#include "menu/standard_items.h"

#include <initializer_list>

namespace mervo::menu {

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
      if (about && about->name && !about->name->empty()) return "About " + *about->name;
      return "About";
  }
  return {};
}

MenuNodePtr make_standard_item(PredefinedItem item, std::optional<AboutRecord> about) {
  MenuNodePtr node = MenuNode::create(ItemKind::predefined);
  node->set_text(standard_label(item, about));
  node->set_predefined(item, std::move(about));
  return node;
}

namespace {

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
  app->append(make_standard_item(about, record));
  for (PredefinedItem item : {separator, services, separator, hide, hide_others, show_all, separator, quit}) {
    app->append(make_standard_item(item));
  }

  MenuNodePtr menu = MenuNode::create(ItemKind::menu);
  menu->append(app);
  menu->append(submenu("File", {close_window}));
  menu->append(submenu("Edit", {undo, redo, separator, cut, copy, paste, select_all}));
  menu->append(submenu("View", {fullscreen}));
  menu->append(submenu("Window", {minimize, maximize, separator, close_window}));
  menu->append(submenu("Help", {}));
  return menu;
}

}  // namespace mervo::menu
