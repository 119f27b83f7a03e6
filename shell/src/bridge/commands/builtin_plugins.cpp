#include "bridge/commands/builtin_plugins.h"

#include "bridge/page_scripts.h"

#ifndef MERVO_SHELL_VERSION
#error "MERVO_SHELL_VERSION must be defined by the build"
#endif

namespace mervo::bridge {
namespace {

// Commands answer an identity value without reading arguments.
CommandBody constant(const Json& value) {
  return [text = to_json_text(value)](Invocation&) { return PageCallReply::success_text(text); };
}

// The packaging step looks for this text in the binary and overwrites the
// last three letters; volatile keeps the compiler from folding it away.
volatile const char kBundleTypeMarker[] = "__MERVO_BUNDLE_TYPE_VAR_UNK";

}  // namespace

std::string_view mervo_version() { return MERVO_SHELL_VERSION; }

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
  // start_dragging: asks the calling (or labelled) window to follow the
  // pointer and answers as soon as the request is sent.
  plugin.add("start_dragging", Execution::async, [](Invocation& invocation) {
    auto label = invocation.arguments().optional<std::string>("label");
    if (!label) return PageCallReply::failure(label.error().message);
    platform::Backend* backend = invocation.backend();
    std::optional<platform::WindowHandle> window;
    if (!*label || (*label)->empty()) {
      window = invocation.window();
    } else if (backend != nullptr) {
      window = backend->find_window(**label);
    }
    if (!window) return PageCallReply::failure("window not found");
    if (Status started = (*window)->start_dragging(); !started) {
      return PageCallReply::failure(started.error().message);
    }
    return PageCallReply::success(nullptr);
  });
  plugin.add_pending({"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
                      "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
                      "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
                      "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
                      "scale_factor", "set_focus", "theme", "title"},
                     Execution::async);
  return plugin;
}

Plugin make_webview_plugin() {
  Plugin plugin("webview", webview_plugin_script());
  plugin.add_pending({"get_all_webviews", "webview_position", "webview_size"}, Execution::async);
  return plugin;
}

Plugin make_event_plugin() {
  Plugin plugin("event", event_plugin_script());
  plugin.add_pending({"emit", "emit_to", "listen", "unlisten"}, Execution::sync);
  return plugin;
}

Plugin make_image_plugin() {
  Plugin plugin("image");
  plugin.add_pending({"from_bytes", "from_path", "new", "rgba", "size"}, Execution::sync);
  return plugin;
}

Plugin make_resources_plugin() {
  Plugin plugin("resources");
  plugin.add_pending({"close"}, Execution::sync);
  return plugin;
}

Plugin make_menu_plugin() {
  Plugin plugin("menu");
  plugin.add_pending({"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                      "set_checked", "set_enabled", "set_icon", "set_text", "text"},
                     Execution::sync);
  return plugin;
}

std::vector<Plugin> builtin_plugins(const AppIdentity& identity) {
  std::vector<Plugin> plugins;
  plugins.push_back(make_path_plugin(identity.identifier));
  plugins.push_back(make_event_plugin());
  plugins.push_back(make_window_plugin());
  plugins.push_back(make_webview_plugin());
  plugins.push_back(make_app_plugin(identity));
  plugins.push_back(make_resources_plugin());
  plugins.push_back(make_image_plugin());
  plugins.push_back(make_menu_plugin());
  return plugins;
}

}  // namespace mervo::bridge
