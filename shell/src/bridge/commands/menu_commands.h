#pragma once
// The menu group: pages build native menus held as resources of their web
// view, attach them as the application or a window's menu, show them as
// context menus and hear their items chosen over channels. Each item
// carries the channel it was built with (kept by its resource) and, when
// its id is one of the shell's own items, that item's action.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/plugin.h"
#include "bridge/resource_table.h"
#include "menu/menu_model.h"

namespace mervo::bridge {

// What the menu group shares with the rest of the bridge.
struct MenuGroupState {
  std::shared_ptr<ResourceTables> resources = std::make_shared<ResourceTables>();
  // The menu each window was given by set_as_window_menu, by window label.
  std::mutex window_menus_mutex;
  std::map<std::string, menu::MenuNodePtr, std::less<>> window_menus;
  // Names the application in the default menu (the package name).
  std::string app_name;
  // The action of the shell's own item with this id, which a page's item
  // of the same id carries too; empty for ids the shell does not know.
  std::function<menu::ItemAction(std::string_view item_id)> item_action;
  // Opens a link of a dialog that a page's item shows (its About
  // website); without it, such links open nothing.
  std::function<void(const std::string& link)> open_link;

  // The window with this label (and its one web view, which carries the
  // same label) is gone: the resources its pages held, with the channels
  // their items kept, and the menu set for it are released.
  void release_window(const std::string& label);
};

void add_menu_commands(Plugin& plugin, const std::shared_ptr<MenuGroupState>& state);

}  // namespace mervo::bridge
