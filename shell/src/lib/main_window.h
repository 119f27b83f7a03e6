#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "runtime/app.h"

namespace mervo::desktop {

inline constexpr std::string_view kMainWindowLabel = "main";

// The settings of the main window, loading start_address.
platform::WindowOptions main_window_options(std::string start_address);

// Shows and focuses the window unless it is visible. A failed visibility
// question counts as not visible; failures of show and focus are ignored.
void reveal_unless_visible(platform::Window& window);

// Shows the window (restoring it when minimised) and focuses it; failures
// are ignored.
void reveal_and_focus(platform::Window& window);

// The local page shown when a navigation to the hosted origin could not
// reach its server, naming why and what to load again.
std::string offline_page_address(platform::NetworkFailure failure, std::string_view retry_address);

// Whether address is the offline page (any fragment).
bool is_offline_page(std::string_view address);

// The main window's page-load handler: the reveal rule for finished loads,
// the offline page for loads of the hosted application that failed for want
// of its server.
void on_main_window_page_load(platform::Window& window, const platform::PageLoadEvent& event);

// Builds the main window (hidden, loading the hosted start address, with the
// reveal rule as its page-load handler) and starts the reveal watchdog. The
// page's requests for new windows go to on_new_window_request.
Result<platform::WindowHandle> build_main_window(
    runtime::App& app, std::function<void(const std::string& url)> on_new_window_request = {});

// Starts the detached watchdog thread: one sleep, then reveal_unless_visible.
// Fatal when the thread cannot be started.
void start_reveal_watchdog(platform::WindowHandle window, std::chrono::milliseconds delay);

}  // namespace mervo::desktop
