#pragma once
// The window and web view command groups: reading a window, its web view
// and the desktop's monitors, focusing the window, toggling its maximised
// state and starting a native move.

#include "bridge/plugin.h"

namespace mervo::bridge {

// Adds the window group's commands to plugin ("window").
void add_window_commands(Plugin& plugin);
// Adds the web view group's commands to plugin ("webview").
void add_webview_commands(Plugin& plugin);

}  // namespace mervo::bridge
