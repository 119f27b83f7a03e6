/*
 * Decides what a window loads after its web process ends. The handler made here asks a
 * WebProcessRecovery whether to reload, logs one line, and returns the address to load. The
 * recovery's history lives in a shared pointer, so copies of the handler count ends together.
 */
#include "runtime/web_process_recovery.h"

#include <memory>

#include "pages/local_origin.h"

namespace mervo::runtime {

WebProcessRecovery::Action WebProcessRecovery::record_end(Clock::time_point now) {
  recent_ends_.push_back(now);
  if (recent_ends_.size() > kEndsBeforeStopping) recent_ends_.pop_front();
  // Compares the newest end with the oldest of the last three. Ends at 0, 20 and 59 seconds give
  // 59 < 60 and stop the reloading; with the third at 60 seconds the page is reloaded.
  bool keeps_dying = recent_ends_.size() == kEndsBeforeStopping && now - recent_ends_.front() < kEndsWindow;
  return keeps_dying ? Action::show_stopped_page : Action::reload;
}

std::string stopped_page_address(std::string_view start_address) {
  return std::string(pages::kLocalOrigin) + std::string(kStoppedPagePath) + "#" + std::string(start_address);
}

std::string_view describe(platform::WebProcessEndReason reason) {
  switch (reason) {
    case platform::WebProcessEndReason::crashed:
      return "crashed";
    case platform::WebProcessEndReason::exceeded_memory_limit:
      return "exceeded memory limit";
    case platform::WebProcessEndReason::terminated_by_api:
      return "terminated by API";
  }
  // Reached for a value outside the three cases, so the log line still has a reason.
  return "ended";
}

std::function<std::string(const platform::WebProcessEnd&)> make_web_process_end_handler(
    std::string window_label, std::string start_address,
    std::function<WebProcessRecovery::Clock::time_point()> now, std::FILE* log) {
  auto recovery = std::make_shared<WebProcessRecovery>();
  return [recovery, window_label = std::move(window_label), start_address = std::move(start_address),
          now = std::move(now), log](const platform::WebProcessEnd& end) -> std::string {
    bool reload = recovery->record_end(now()) == WebProcessRecovery::Action::reload;
    // The reason only: the address may carry what the page keeps private.
    std::string line =
        "the web process of window `" + window_label + "` ended (" + std::string(describe(end.reason)) +
        "); " + (reload ? "loading its page again" : "it keeps ending, showing the stopped page") + "\n";
    std::fputs(line.c_str(), log);
    std::fflush(log);
    // The fragment gets the start address, not the page last shown.
    if (!reload) return stopped_page_address(start_address);
    return end.shown_url.empty() ? start_address : end.shown_url;
  };
}

}  // namespace mervo::runtime
