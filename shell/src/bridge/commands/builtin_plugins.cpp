/*
 * Builds the command groups that ship with the shell. Each make function creates a named Plugin,
 * with a page script for the window, webview and event groups, and fills it here or through the
 * matching add function. State that the commands need is passed in as shared pointers and replaced
 * by a fresh object when null. builtin_plugins joins the groups into one list and hands the same
 * menu state and resource tables to the groups that must work on the same resources.
 */
#include "bridge/commands/builtin_plugins.h"

#include "bridge/commands/event_commands.h"
#include "bridge/commands/image_commands.h"
#include "bridge/commands/menu_commands.h"
#include "bridge/commands/window_commands.h"
#include "bridge/page_scripts.h"

#ifndef MERVO_SHELL_VERSION
#error "MERVO_SHELL_VERSION must be defined by the build"
#endif

namespace mervo::bridge {
namespace {

// Commands answer an identity value without reading arguments.
CommandBody constant(const Json& value) {
  // The value becomes JSON text once, when the command is registered, and each call answers with
  // that stored text. A later change to the identity is therefore not seen by the page.
  return [text = to_json_text(value)](Invocation&) { return PageCallReply::success_text(text); };
}

// The packaging step looks for this text in the binary and overwrites the
// last three letters; volatile keeps the compiler from folding it away.
volatile const char kBundleTypeMarker[] = "__MERVO_BUNDLE_TYPE_VAR_UNK";

}  // namespace

std::string_view mervo_version() { return MERVO_SHELL_VERSION; }

// The length test comes first because size() - 3 would wrap around for a shorter text. A marker
// ending in DEB gives "deb"; the built-in ending UNK matches no case and gives null.
Json bundle_type_from_marker(std::string_view marker) {
  if (marker.size() < 3) return nullptr;
  const std::string_view suffix = marker.substr(marker.size() - 3);
  if (suffix == "DEB") return "deb";
  if (suffix == "RPM") return "rpm";
  if (suffix == "APP") return "appimage";
  if (suffix == "MSI") return "msi";
  if (suffix == "NSS") return "nsis";
  return nullptr;
}

// Reads the marker one character at a time, since a volatile array cannot be viewed directly as a
// string_view. The array has 27 letters and a closing zero; the zero is left out of the view, as
// otherwise the last three characters would be two letters and the zero, and no suffix would
// match.
Json bundle_type() {
  char copy[sizeof kBundleTypeMarker];
  for (std::size_t i = 0; i < sizeof copy; ++i) copy[i] = kBundleTypeMarker[i];
  return bundle_type_from_marker(std::string_view(copy, sizeof copy - 1));
}

Plugin make_app_plugin(const AppIdentity& identity) {
  Plugin plugin("app");
  plugin.add("name", Execution::sync, constant(identity.name))
      .add("version", Execution::sync, constant(identity.version))
      .add("identifier", Execution::sync, constant(identity.identifier))
      .add("mervo_version", Execution::sync, constant(std::string(mervo_version())))
      .add("bundle_type", Execution::sync, [](Invocation&) { return PageCallReply::success(bundle_type()); })
      .add("supports_multiple_windows", Execution::sync, constant(true));
  return plugin;
}

Plugin make_window_plugin() {
  Plugin plugin("window", window_plugin_script());
  add_window_commands(plugin);
  return plugin;
}

Plugin make_webview_plugin() {
  Plugin plugin("webview", webview_plugin_script());
  add_webview_commands(plugin);
  return plugin;
}

Plugin make_event_plugin(std::shared_ptr<EventRegistry> registry) {
  if (!registry) {
    // The stand-alone registry gets a delivery function that refuses every script, so the commands
    // exist and can be called although no page is reachable.
    registry = std::make_shared<EventRegistry>(
        [](const std::string&, const std::string&) -> Status { return make_error("webview not found"); });
  }
  Plugin plugin("event", event_plugin_script());
  add_event_commands(plugin, registry);
  return plugin;
}

Plugin make_image_plugin(std::shared_ptr<ResourceTables> resources) {
  Plugin plugin("image");
  add_image_commands(plugin, resources ? std::move(resources) : std::make_shared<ResourceTables>());
  return plugin;
}

Plugin make_resources_plugin(std::shared_ptr<ResourceTables> resources) {
  Plugin plugin("resources");
  add_resources_commands(plugin, resources ? std::move(resources) : std::make_shared<ResourceTables>());
  return plugin;
}

Plugin make_menu_plugin(std::shared_ptr<MenuGroupState> state) {
  Plugin plugin("menu");
  add_menu_commands(plugin, state ? std::move(state) : std::make_shared<MenuGroupState>());
  return plugin;
}

std::vector<Plugin> builtin_plugins(const AppIdentity& identity, std::shared_ptr<EventRegistry> events,
                                    std::shared_ptr<MenuGroupState> menus) {
  if (!menus) menus = std::make_shared<MenuGroupState>();
  // An application name already set by the caller wins. Otherwise the identity's name is written
  // into the shared state, where the menu group's create_default command reads it.
  if (menus->app_name.empty()) menus->app_name = identity.name;
  std::vector<Plugin> plugins;
  plugins.push_back(make_path_plugin(identity.identifier));
  plugins.push_back(make_event_plugin(std::move(events)));
  plugins.push_back(make_window_plugin());
  plugins.push_back(make_webview_plugin());
  plugins.push_back(make_app_plugin(identity));
  // The resources and image groups must receive the same tables, or an image's id could not be
  // closed through the resources group. A null pointer here would give each group tables of its
  // own.
  plugins.push_back(make_resources_plugin(menus->resources));
  plugins.push_back(make_image_plugin(menus->resources));
  plugins.push_back(make_menu_plugin(menus));
  return plugins;
}

}  // namespace mervo::bridge
