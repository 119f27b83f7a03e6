#pragma once
// The event group (listen, unlisten, emit, emit_to) and the window's own
// events, both delivered through one EventRegistry.

#include <memory>
#include <string>

#include "bridge/event_registry.h"
#include "bridge/plugin.h"
#include "platform/backend.h"

namespace mervo::bridge {

// Prefix of the window's own event names ("mervo://resize").
inline constexpr std::string_view kWindowEventPrefix = "mervo://";

// Adds listen, unlisten, emit and emit_to to plugin ("event").
void add_event_commands(Plugin& plugin, const std::shared_ptr<EventRegistry>& registry);

// Sends one of the window's own changes to the page listeners. Answers, for
// a close request, whether the window stays open: it does when a listener of
// kind Window or WebviewWindow with the window's label hears close requests.
bool deliver_window_event(EventRegistry& registry, const std::string& window_label,
                          const platform::WindowEvent& event);

}  // namespace mervo::bridge
