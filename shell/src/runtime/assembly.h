#pragma once
// The application assembly: what the shell contributes to the window shell
// before it runs (plugins with their page scripts, the page command handler,
// the actions of its own menu items, the setup hook).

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

// What choosing one of the shell's own menu items does; UI thread.
using MenuAction = std::function<void(App& app)>;
// The shell's own menu actions by item id; an empty action for an id the
// shell does not know.
using MenuActions = std::function<MenuAction(std::string_view item_id)>;

// Opens a link that a page put in a native dialog (the website of its About
// item); UI thread.
using LinkOpener = std::function<void(const std::string& link)>;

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
  // Items built with one of these ids, by the shell or by a page, carry
  // its action (App::menu_action).
  Assembly& set_menu_actions(MenuActions actions) {
    menu_actions_ = std::move(actions);
    return *this;
  }
  // Without one, such links open nothing.
  Assembly& set_link_opener(LinkOpener opener) {
    link_opener_ = std::move(opener);
    return *this;
  }
  Assembly& set_setup_hook(SetupHook hook) {
    setup_hook_ = std::move(hook);
    return *this;
  }

  const std::vector<Plugin>& plugins() const { return plugins_; }
  const std::optional<PageCommandHandler>& page_command_handler() const { return page_command_handler_; }
  const MenuActions& menu_actions() const { return menu_actions_; }
  const LinkOpener& link_opener() const { return link_opener_; }
  const std::optional<SetupHook>& setup_hook() const { return setup_hook_; }

 private:
  std::vector<Plugin> plugins_;
  std::optional<PageCommandHandler> page_command_handler_;
  MenuActions menu_actions_;
  LinkOpener link_opener_;
  std::optional<SetupHook> setup_hook_;
};

}  // namespace mervo::runtime
