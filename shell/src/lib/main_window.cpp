/*
 * Builds the main window hidden and decides when it appears and what it shows when the hosted
 * application cannot be reached. Page-load events drive this: a finished load reveals the window,
 * and a failed one on the hosted origin leads to the offline page, whose own finished load then
 * reveals it. A detached watchdog thread applies the same reveal rule after a delay, so a page
 * that never finishes does not leave the window hidden. The offline and stopped pages are
 * recognised by address, which limits where they may navigate.
 */
#include "lib/main_window.h"

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/shell_config.h"
#include "config/window_state.h"
#include "lib/application_menu.h"
#include "lib/start_drag.h"
#include "lib/startup.h"
#include "pages/local_origin.h"
#include "runtime/web_process_recovery.h"
#include "url/url.h"

namespace mervo::desktop {
namespace {

// Counted from the moment the window is built, not from the start of a load.
constexpr std::chrono::seconds kRevealWatchdogDelay{15};

// The window's own initialization scripts, main frame only, before the
// page's scripts: the drag script.
std::vector<std::string> main_window_initialization_scripts() { return {std::string(drag_script())}; }

constexpr std::string_view kOfflinePage = "mervo://localhost/offline.html";

// These words become the reason field of the offline page's fragment. The switch has no default,
// and a value outside the enumeration also ends as "unreachable".
std::string_view failure_name(platform::NetworkFailure failure) {
  switch (failure) {
    case platform::NetworkFailure::offline:
      return "offline";
    case platform::NetworkFailure::name_not_found:
      return "name-not-found";
    case platform::NetworkFailure::certificate:
      return "certificate";
    case platform::NetworkFailure::proxy_refused:
      return "proxy-refused";
    case platform::NetworkFailure::proxy_unreachable:
      return "proxy-unreachable";
    case platform::NetworkFailure::proxy_sign_in:
      return "proxy-sign-in";
    case platform::NetworkFailure::unreachable:
      break;
  }
  return "unreachable";
}

// Whether address is on the hosted application's origin.
bool on_hosted_origin(std::string_view address) {
  // False when either address fails to parse, so an unparsable failed address never leads to the
  // offline page.
  auto url = url::parse(address);
  auto start = config::parse_hosted_start_address();
  return url && start && url->origin() == start->origin();
}

// A navigation to the hosted application that could not reach it shows the
// offline page, which retries by itself. While it is shown, a failed retry
// only updates it in place, so that it never piles up in the history.
void show_offline_page(platform::Window& window, const platform::PageLoadEvent& event) {
  if (!event.failure || !on_hosted_origin(event.url)) return;
  std::string address = offline_page_address(*event.failure, event.url);
  auto shown = window.url();
  // With "#reason=offline" shown, a second offline failure for the same retry address gives an
  // identical address, which would fire no hashchange, so the event is dispatched by hand. A
  // change to "#reason=proxy-refused" differs only in the fragment, so replace keeps the document
  // and its history entry. JSON quoting turns the address into a script string literal.
  if (shown && is_offline_page(*shown)) {
    // In place: a new fragment, or the same one announced again.
    const std::string quoted = nlohmann::json(address).dump();
    (void)window.evaluate_script(
        "if (location.href === " + quoted +
        ") dispatchEvent(new HashChangeEvent(\"hashchange\")); else location.replace(" + quoted + ");");
  } else {
    (void)window.load_url(std::move(address));
  }
}

std::optional<std::string> environment_variable(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise. A variable set to
  // nothing comes back as an empty string, not nullopt.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

struct WatchdogArguments {
  platform::WindowHandle window;
  std::chrono::milliseconds delay;
};

void* run_watchdog(void* raw) {
  // Takes ownership from start_reveal_watchdog, so the arguments, and the window handle in them,
  // last through the sleep and are freed on return.
  std::unique_ptr<WatchdogArguments> arguments(static_cast<WatchdogArguments*>(raw));
  std::this_thread::sleep_for(arguments->delay);
  reveal_unless_visible(*arguments->window);
  return nullptr;
}

}  // namespace

platform::WindowOptions main_window_options(std::string start_address) {
  platform::WindowOptions options;
  options.label = std::string(kMainWindowLabel);
  options.title = "Mervo";
  options.inner_size = {1400, 900};
  options.min_inner_size = platform::LogicalSize{1024, 600};
  options.resizable = true;
  // Stays hidden until reveal_unless_visible runs, from a finished load or from the watchdog.
  options.visible = false;
  options.centered = true;
  options.title_bar_style = platform::TitleBarStyle::overlay;
  options.hidden_title = true;
  options.control_buttons_position = platform::LogicalPosition{16, 30};
  options.webview.label = std::string(kMainWindowLabel);
  options.webview.url = std::move(start_address);
  options.webview.user_scripts = main_window_initialization_scripts();
  options.webview.developer_tools = kDeveloperBuild;
  return options;
}

std::string offline_page_address(platform::NetworkFailure failure, std::string_view retry_address) {
  std::string address(kOfflinePage);
  address += "#reason=";
  address += failure_name(failure);
  address += "&retry=";
  // Encoded as a component, so that an & or # inside the retry address is not taken for part of
  // this fragment's own syntax.
  address += url::percent_encode_component(retry_address);
  return address;
}

bool is_offline_page(std::string_view address) {
  // The "#" is part of the prefix, so "offline.html#reason=offline" matches but "offline.html2"
  // does not.
  return address == kOfflinePage || address.starts_with(std::string(kOfflinePage) + "#");
}

bool may_leave_own_page(const permissions::ApplicationScope& scope, std::string_view own_page,
                        std::string_view target) {
  const std::string stopped_page = std::string(pages::kLocalOrigin) + std::string(runtime::kStoppedPagePath);
  const bool on_stopped_page = own_page == stopped_page || own_page.starts_with(stopped_page + "#");
  // Both pages take their target from their fragment, so only these two are held to the scope; any
  // other own page returns true whatever the target.
  if (!is_offline_page(own_page) && !on_stopped_page) return true;
  return scope.contains(target);
}

void on_main_window_page_load(platform::Window& window, const platform::PageLoadEvent& event) {
  switch (event.kind) {
    case platform::PageLoadKind::started:
    case platform::PageLoadKind::committed:
      return;
    case platform::PageLoadKind::failed:
      show_offline_page(window, event);
      return;
    case platform::PageLoadKind::finished:
      // The reveal rule; showing the offline page is a finished load too.
      reveal_unless_visible(window);
      return;
  }
}

void reveal_and_focus(platform::Window& window) {
  (void)window.show();
  (void)window.set_focus();
}

void reveal_unless_visible(platform::Window& window) {
  auto visible = window.is_visible();
  // An error from is_visible falls through to show: showing twice is preferred to staying hidden.
  if (visible.ok() && *visible) return;
  (void)window.show();
  (void)window.set_focus();
}

void start_reveal_watchdog(platform::WindowHandle window, std::chrono::milliseconds delay) {
  auto* arguments = new WatchdogArguments{std::move(window), delay};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int status = pthread_create(&thread, &attributes, run_watchdog, arguments);
  pthread_attr_destroy(&attributes);
  if (status != 0) {
    // No thread took the arguments over, so they are still owned here.
    delete arguments;
    fatal(std::string("failed to spawn thread: ") + std::strerror(status));
  }
}

Result<platform::WindowHandle> build_main_window(
    runtime::App& app, std::function<void(const std::string& url)> open_in_browser) {
  auto start_address = config::parse_hosted_start_address();
  // The parsed value serves only as a check before anything is built; the window loads the
  // constant's text.
  if (!start_address) fatal("valid URL: " + start_address.error().message);

  platform::WindowOptions options = main_window_options(std::string(kHostedStartAddress));
  options.icon = app.context().default_window_icon;
  // The window comes back as the user left it.
  options.state_file = config::window_state_path(environment_variable).value_or("");
  // The page loaded again after its web process ended leaves the window
  // as the user had it (a minimised window stays minimised). UI thread only.
  auto reloading_after_end = std::make_shared<bool>(false);
  options.webview.on_page_load = [&app, alive = app.lifetime(),
                                  reloading_after_end](const platform::PageLoadEvent& event) {
    // The handler holds app by reference, so the lifetime is tested before app is touched.
    if (alive.expired()) return;
    // The kind is tested first, so started and committed events leave the flag set. The exchange
    // clears it, so one finished load skips the reveal and later ones follow the rule again.
    if (event.kind == platform::PageLoadKind::finished && std::exchange(*reloading_after_end, false)) return;
    if (auto window = app.get_window(kMainWindowLabel)) on_main_window_page_load(**window, event);
  };
  options.webview.on_web_process_ended =
      [reloading_after_end,
       recover = runtime::make_web_process_end_handler(options.label, std::string(kHostedStartAddress))](
          const platform::WebProcessEnd& end) {
        *reloading_after_end = true;
        return recover(end);
      };
  // Shared by the two callbacks below, which keep it alive after this function returns.
  auto scope =
      std::make_shared<const permissions::ApplicationScope>(app.context().permissions, kHostedStartAddress);
  options.webview.may_leave_own_page = [scope](const std::string& own_page, const std::string& target) {
    return may_leave_own_page(*scope, own_page, target);
  };
  options.webview.outside_origin = [scope](const std::string& url) { return scope->outside_origin(url); };
  options.webview.notification_origins = scope->exact_origins();
  // Copied here because the next line moves the function away.
  options.webview.on_open_in_browser = open_in_browser;
  options.webview.on_new_window_request = std::move(open_in_browser);
  auto window = app.build_window(std::move(options));
  if (!window) return window.error();
  // Started only once the window exists; a failed build returns before this and leaves no thread
  // behind.
  start_reveal_watchdog(*window, kRevealWatchdogDelay);
  return window;
}

}  // namespace mervo::desktop
