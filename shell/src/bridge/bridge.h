#pragma once
// The page bridge as the runtime attaches it to a web view: the invoke key,
// the dispatcher with its plugins, the injected scripts and the transport.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/commands/builtin_plugins.h"
#include "bridge/commands/menu_commands.h"
#include "bridge/dispatcher.h"
#include "bridge/event_registry.h"
#include "bridge/plugin.h"
#include "common/result.h"
#include "platform/backend.h"

namespace mervo::bridge {

struct BridgeParts {
  AppIdentity identity;
  // Plugins the application registers, ahead of the built-in ones (the
  // shell plugin). Their page scripts run first.
  std::vector<Plugin> app_plugins;
  PageCommandHandler app_handler;
  std::shared_ptr<const AccessPolicy> access;
  platform::Backend* backend = nullptr;
  // The action of the shell's own menu item with this id, if any, which
  // items that pages build with the same id carry too.
  std::function<menu::ItemAction(std::string_view item_id)> item_action;
  // Opens a link of a dialog that a page's menu item shows; none opens nothing.
  std::function<void(const std::string& link)> open_link;
  // For tests; a fresh key from the operating system when absent.
  std::optional<InvokeKey> key;
};

class Bridge {
 public:
  static Result<std::shared_ptr<Bridge>> create(BridgeParts parts);

  // Puts the bridge's scripts ahead of the web view's own initialization
  // scripts and installs the ipc scheme and message handlers.
  void attach(platform::WebviewOptions& options, const std::string& window_label) const;

  Dispatcher& dispatcher() const { return *dispatcher_; }
  // The page listeners of every web view of this bridge.
  EventRegistry& events() const { return *events_; }
  // The resource tables and window menus of the page commands.
  MenuGroupState& menus() const { return *menus_; }
  // The window with this label is gone: what its pages held is released.
  void release_window(const std::string& label) const { menus_->release_window(label); }
  // The web view's document is gone (navigation, reload, a new web
  // process): the resources its page made, the channels its items kept,
  // the channel data left for it, its bytes calls still waiting for their
  // bytes and its listener records are released.
  // The application menu and window menus stay with the application.
  void release_page(const std::string& webview_label) const;
  std::vector<std::string> page_scripts(const std::string& window_label,
                                        const std::string& webview_label) const;

 private:
  Bridge(std::shared_ptr<Dispatcher> dispatcher, std::shared_ptr<EventRegistry> events,
         std::shared_ptr<MenuGroupState> menus)
      : dispatcher_(std::move(dispatcher)), events_(std::move(events)), menus_(std::move(menus)) {}
  std::shared_ptr<Dispatcher> dispatcher_;
  std::shared_ptr<EventRegistry> events_;
  std::shared_ptr<MenuGroupState> menus_;
};

}  // namespace mervo::bridge
