#pragma once
// Window dragging from the page: the drag script that the main window runs
// in every page, and the shell's own page command start_drag.

#include <optional>
#include <string_view>

#include "bridge/page_call.h"
#include "bridge/plugin.h"

namespace mervo::desktop {

// The drag script: one self-contained function, run in every page of the
// main window after the bridge's scripts.
std::string_view drag_script();

// The shell's page command handler. Knows only start_drag (matched
// exactly): starts a native drag of the calling window and answers null,
// ignoring any arguments, or the window's error when the drag cannot begin. Answers nullopt for every other
// command.
std::optional<bridge::PageCallReply> handle_page_command(std::string_view command,
                                                         bridge::Invocation& invocation);

}  // namespace mervo::desktop
