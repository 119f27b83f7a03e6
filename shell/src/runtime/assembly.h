#pragma once
// The application assembly: what the shell contributes to the window shell
// before it runs (plugins with their page scripts, the page command handler,
// menu-event listeners, the setup hook).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/plugin.h"
#include "common/result.h"

namespace mervo::runtime {

class App;

// A plugin registered by the application: a name, its page script (injected
// into every page of every web view, in registration order; empty for
// none) and the commands it serves.
using Plugin = bridge::Plugin;

// The application's own page command handler (commands that name no
// plugin): answers a call it knows, or nullopt when it does not know the
// command.
using PageCommandHandler = bridge::PageCommandHandler;

// Called on the UI thread with the identifier of a chosen menu item.
using MenuEventListener = std::function<void(App& app, std::string_view item_id)>;

// Called once on the UI thread when the event loop is ready; an error stops
// the application.
using SetupHook = std::function<Status(App& app)>;

class Assembly {
 public:
  Assembly& register_plugin(Plugin plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
  }
  Assembly& set_page_command_handler(PageCommandHandler handler) {
    page_command_handler_ = std::move(handler);
    return *this;
  }
  Assembly& add_menu_event_listener(MenuEventListener listener) {
    menu_event_listeners_.push_back(std::move(listener));
    return *this;
  }
  Assembly& set_setup_hook(SetupHook hook) {
    setup_hook_ = std::move(hook);
    return *this;
  }

  const std::vector<Plugin>& plugins() const { return plugins_; }
  const std::optional<PageCommandHandler>& page_command_handler() const { return page_command_handler_; }
  const std::vector<MenuEventListener>& menu_event_listeners() const { return menu_event_listeners_; }
  const std::optional<SetupHook>& setup_hook() const { return setup_hook_; }

 private:
  std::vector<Plugin> plugins_;
  std::optional<PageCommandHandler> page_command_handler_;
  std::vector<MenuEventListener> menu_event_listeners_;
  std::optional<SetupHook> setup_hook_;
};

}  // namespace mervo::runtime
