#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "permissions/application_scope.h"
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

// Whether the shell's own page own_page may hand the window over to target.
// The offline and stopped pages take what they load again from their
// address: they go only to the hosted application's own addresses. The
// other own pages go where their text says.
bool may_leave_own_page(const permissions::ApplicationScope& scope, std::string_view own_page,
                        std::string_view target);

// The main window's page-load handler: the reveal rule for finished loads,
// the offline page for loads of the hosted application that failed for want
// of its server.
void on_main_window_page_load(platform::Window& window, const platform::PageLoadEvent& event);

// Builds the main window (hidden, loading the hosted start address, with the
// reveal rule as its page-load handler) and starts the reveal watchdog. The
// page's requests for new windows, and the origin bar's request to open a
// page outside the application, go to open_in_browser.
Result<platform::WindowHandle> build_main_window(
    runtime::App& app, std::function<void(const std::string& url)> open_in_browser = {});

// Starts the detached watchdog thread: one sleep, then reveal_unless_visible.
// Fatal when the thread cannot be started.
void start_reveal_watchdog(platform::WindowHandle window, std::chrono::milliseconds delay);

}  // namespace mervo::desktop
