#pragma once
// What a window does when the engine's web process showing its page ends
// unexpectedly (a crash, the memory limit, the engine ending it): the page
// is loaded again, unless it keeps dying, in which case a local page says
// so instead of reloading in a loop.

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/backend.h"

namespace mervo::runtime {

class WebProcessRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // This many ends within kEndsWindow stop the reloading.
  static constexpr std::size_t kEndsBeforeStopping = 3;
  static constexpr std::chrono::seconds kEndsWindow{60};

  enum class Action { reload, show_stopped_page };

  // Records one end at now (times never decrease) and says what to do.
  Action record_end(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_ends_;  // at most kEndsBeforeStopping
};

// The local page shown when the page keeps dying.
inline constexpr std::string_view kStoppedPagePath = "/stopped.html";

// The stopped page's address: the local page, with the hosted application's
// start address in the fragment for its reload button.
std::string stopped_page_address(std::string_view start_address);

// "crashed", "exceeded memory limit" or "terminated by API".
std::string_view describe(platform::WebProcessEndReason reason);

// A web view's web-process-ended handler: records each end, writes one line
// naming the reason to log, and answers the page shown (the start address
// when none was) or the stopped page.
std::function<std::string(const platform::WebProcessEnd&)> make_web_process_end_handler(
    std::string window_label, std::string start_address,
    std::function<WebProcessRecovery::Clock::time_point()> now = WebProcessRecovery::Clock::now,
    std::FILE* log = stderr);

}  // namespace mervo::runtime
