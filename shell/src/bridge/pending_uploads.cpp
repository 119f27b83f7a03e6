/*
 * Parks admitted calls in a mutex-guarded map keyed by random ticket; an entry leaves either
 * through take, which hands it out once, or through release_webview, which discards it.
 */
#include "bridge/pending_uploads.h"

#include <vector>

#include "bridge/channel.h"

namespace mervo::bridge {

std::optional<std::string> PendingUploads::hold(KeyAdmission admitted, PageCall call) {
  std::string ticket = random_capability();
  std::lock_guard lock(mutex_);
  // With 63 waiting the call still fits; with 64 it is refused, and the moved-in call is destroyed
  // with the parameter.
  if (waiting_.size() >= kCapacity) return std::nullopt;
  waiting_.emplace(ticket, Pending{admitted, std::move(call)});
  return ticket;
}

std::optional<PendingUploads::Pending> PendingUploads::take(std::string_view ticket,
                                                            std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  const auto found = waiting_.find(ticket);
  // A mismatched label looks just like an unknown ticket and leaves the entry in place for its own
  // web view.
  if (found == waiting_.end() || found->second.call.webview_label != webview_label) return std::nullopt;
  Pending pending = std::move(found->second);
  waiting_.erase(found);
  return pending;
}

void PendingUploads::release_webview(std::string_view webview_label) {
  // Must stay declared before the lock: locals are destroyed in reverse order, so the mutex
  // unlocks first.
  std::vector<Pending> released;  // freed outside the lock
  std::lock_guard lock(mutex_);
  for (auto pending = waiting_.begin(); pending != waiting_.end();) {
    if (pending->second.call.webview_label == webview_label) {
      released.push_back(std::move(pending->second));
      pending = waiting_.erase(pending);
    } else {
      ++pending;
    }
  }
}

std::size_t PendingUploads::size() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace mervo::bridge
