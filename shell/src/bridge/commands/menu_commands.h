#pragma once
// The menu group: pages build native menus held as resources of their web
// view, attach them as the application or a window's menu, show them as
// context menus and hear their items chosen over channels.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/channel.h"
#include "bridge/plugin.h"
#include "bridge/resource_table.h"

namespace mervo::bridge {

// Menu id -> the channel that hears each choice of that item. A later
// registration under the same id replaces the earlier one.
class MenuChannels {
 public:
  void set(const std::string& menu_id, Channel channel);
  // Sends menu_id to the channel registered under it, if any.
  void deliver(const std::string& menu_id);
  bool has(const std::string& menu_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Channel, std::less<>> channels_;
};

// What the menu group shares with the rest of the bridge.
struct MenuGroupState {
  std::shared_ptr<ResourceTables> resources = std::make_shared<ResourceTables>();
  std::shared_ptr<MenuChannels> channels = std::make_shared<MenuChannels>();
  // The menu each window was given by set_as_window_menu, by window label.
  std::mutex window_menus_mutex;
  std::map<std::string, menu::MenuNodePtr, std::less<>> window_menus;
  // Names the application in the default menu (the package name).
  std::string app_name;
};

void add_menu_commands(Plugin& plugin, std::shared_ptr<MenuGroupState> state);

}  // namespace mervo::bridge
