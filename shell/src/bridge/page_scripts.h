#pragma once
// The scripts injected into every page ahead of the page's own, in order.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/invoke_key.h"

namespace mervo::bridge {

// The name of the operating system the shell runs on, as page scripts see it.
std::string_view os_name();

// Replaces each quoted "@@NAME@@" placeholder with the JSON string of its
// value.
std::string render_script(std::string_view script,
                          const std::vector<std::pair<std::string_view, std::string>>& values);

struct PageScriptInputs {
  std::string window_label;
  std::string webview_label;
  // Each plugin's page script, in registration order (empty ones skipped).
  std::vector<std::string> plugin_scripts;
};

// The global ipc object, bridge creation, transport, metadata, the core
// bundle (pattern, ipc, core, event dispatch), then the plugin scripts.
// None of them holds the invoke key.
std::vector<std::string> bridge_page_scripts(const PageScriptInputs& inputs);

// The scripts of the shell's isolated world of the top frame: the
// transport's half that holds the invoke key.
std::vector<std::string> bridge_world_scripts(const InvokeKey& key);

// Page scripts of the built-in plugins.
std::string path_plugin_script();
std::string event_plugin_script();
std::string window_plugin_script();
std::string webview_plugin_script();
// The shell plugin's external-link script.
std::string shell_plugin_script();

}  // namespace mervo::bridge
