#pragma once
// The built-in command groups, registered by name with every command they
// serve, so that "plugin … not found" and "Command … not found" come out
// right even for groups whose bodies are still to be filled in.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/event_registry.h"
#include "bridge/plugin.h"
#include "bridge/resource_table.h"
#include "platform/launcher.h"

namespace mervo::bridge {

struct AppIdentity {
  std::string name;        // the package name
  std::string version;     // the package version
  std::string identifier;  // the application identifier
};

// The shell's own version text (the build's project version).
std::string_view mervo_version();

// The packaging marker: a fixed-width text whose last three letters a
// packaging step may overwrite. Maps to "deb", "rpm", "appimage", "msi",
// "nsis", or null.
Json bundle_type_from_marker(std::string_view marker);
Json bundle_type();

Plugin make_app_plugin(const AppIdentity& identity);
Plugin make_window_plugin();
Plugin make_webview_plugin();
// The path group; the application's own folders are named by app_identifier.
Plugin make_path_plugin(const std::string& app_identifier);
// Without a registry, the event commands reach no web view.
Plugin make_event_plugin(std::shared_ptr<EventRegistry> registry = nullptr);
// Without tables or menu state, each group gets its own.
Plugin make_image_plugin(std::shared_ptr<ResourceTables> resources = nullptr);
Plugin make_resources_plugin(std::shared_ptr<ResourceTables> resources = nullptr);
struct MenuGroupState;
Plugin make_menu_plugin(std::shared_ptr<MenuGroupState> state = nullptr);
class OpenRule;

// The shell plugin (link opening); its page script is given by the caller,
// and targets go to launcher. Its `open` setting is read when it starts
// into rule (when given, shared with whoever else opens outside addresses).
Plugin make_shell_plugin(std::string page_script = {},
                         const std::shared_ptr<platform::Launcher>& launcher = nullptr,
                         std::shared_ptr<OpenRule> rule = nullptr);

// path, event, window, webview, app, resources, image, menu: the order in
// which their page scripts run. The image, resources and menu groups share
// menus' resource tables (fresh state when null).
std::vector<Plugin> builtin_plugins(const AppIdentity& identity,
                                    std::shared_ptr<EventRegistry> events = nullptr,
                                    std::shared_ptr<MenuGroupState> menus = nullptr);

}  // namespace mervo::bridge
