/*
 * Assembles the script lists for a page and for the shell's isolated world from texts built into
 * the program. Templates pass through render_script, which puts run-time values in as JSON
 * strings; the other texts are copied unchanged. The page list is ordered, with the plugin scripts
 * last, and the invoke key goes into the isolated world's list alone.
 */
#include "bridge/page_scripts.h"

#include "bridge/page_call.h"
#include "bridge_scripts.h"

namespace mervo::bridge {

std::string_view os_name() {
#if defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

std::string render_script(std::string_view script,
                          const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string text(script);
  for (const auto& [name, value] : values) {
    // The quotes belong to the placeholder, because the replacement brings its own: with the value
    // main, "@@WINDOW_LABEL@@" becomes "main", quotes included.
    const std::string placeholder = "\"@@" + std::string(name) + "@@\"";
    // JSON escaping keeps a value with quotes, backslashes or line breaks inside one string
    // literal.
    const std::string replacement = to_json_text(Json(value));
    // The search goes on behind the inserted text, so a value that itself contains the placeholder
    // cannot make this loop endless.
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + replacement.size())) {
      text.replace(at, placeholder.size(), replacement);
    }
  }
  return text;
}

std::vector<std::string> bridge_page_scripts(const PageScriptInputs& inputs) {
  std::vector<std::string> scripts;
  // Eight fixed scripts come before those of the plugins; raise the number when adding one.
  scripts.reserve(8 + inputs.plugin_scripts.size());
  // The global ipc object comes ahead of everything else, as engines that
  // define it themselves do.
  scripts.emplace_back(scripts::ipc_global);
  scripts.emplace_back(scripts::bridge_creation);
  scripts.emplace_back(scripts::transport);
  scripts.push_back(render_script(
      scripts::metadata, {{"WINDOW_LABEL", inputs.window_label}, {"WEBVIEW_LABEL", inputs.webview_label}}));
  // The prototype-freezing script would come here; this shell leaves
  // prototypes alone.
  scripts.push_back(render_script(scripts::pattern, {{"PATTERN", "brownfield"}}));
  scripts.emplace_back(scripts::ipc);
  scripts.emplace_back(scripts::core);
  scripts.emplace_back(scripts::event_dispatch);
  for (const std::string& script : inputs.plugin_scripts) {
    if (!script.empty()) scripts.push_back(script);
  }
  return scripts;
}

std::vector<std::string> bridge_world_scripts(const InvokeKey& key) {
  return {render_script(scripts::transport_world, {{"INVOKE_KEY", key.text()}}),
          std::string(scripts::file_drop_world)};
}

std::string path_plugin_script() { return std::string(scripts::plugin_path); }
std::string event_plugin_script() { return std::string(scripts::plugin_event); }
std::string window_plugin_script() {
  return render_script(scripts::plugin_window_drag_region, {{"OS_NAME", std::string(os_name())}});
}
std::string webview_plugin_script() { return std::string(scripts::plugin_webview_print); }
std::string shell_plugin_script() { return std::string(scripts::plugin_shell_links); }

}  // namespace mervo::bridge
