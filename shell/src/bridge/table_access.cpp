/*
 * Decides whether a page call may run, and with which grants. check() looks the call up in a memo
 * guarded by memo_mutex_ and falls back to check_uncached(), which parses the page address,
 * classifies its origin and asks the permission table. Refusals are remembered as well as grants.
 */
#include "bridge/table_access.h"

#include "url/url.h"

namespace mervo::bridge {

Result<TravellingGrants> TableAccessPolicy::check(const PageCall& call) const {
  if (call.page_url.size() + call.command.size() + call.window_label.size() + call.webview_label.size() >
      kMemoKeyLimit) {
    return check_uncached(call);
  }
  std::string memo_key;
  memo_key.reserve(call.page_url.size() + call.command.size() + call.window_label.size() +
                   call.webview_label.size() + 3);
  // NUL cannot occur in a parsed URL or a label, so the key is unambiguous;
  // a page address holding one does not parse and is refused either way.
  memo_key.append(call.page_url).push_back('\0');
  memo_key.append(call.window_label).push_back('\0');
  memo_key.append(call.webview_label).push_back('\0');
  memo_key.append(call.command);
  {
    // The lock covers only the lookup, so parsing and pattern tests run unlocked. Two threads may
    // compute the same outcome; emplace keeps the first.
    std::lock_guard lock(memo_mutex_);
    const auto found = memo_.find(memo_key);
    if (found != memo_.end()) return found->second;
  }
  Result<TravellingGrants> outcome = check_uncached(call);
  std::lock_guard lock(memo_mutex_);
  if (memo_.size() >= kMemoCapacity) memo_.clear();
  memo_.emplace(std::move(memo_key), outcome);
  return outcome;
}

Result<TravellingGrants> TableAccessPolicy::check_uncached(const PageCall& call) const {
  auto page_address = url::parse(call.page_url);
  if (!page_address) {
    if (call.command == permissions::kChannelFetchCommand) return TravellingGrants{};
    return permissions::not_allowed_error(call.command);
  }
  const permissions::CallOrigin origin = permissions::classify_origin(*page_address);
  auto admitted =
      permissions::check_access(table_, call.command, call.window_label, call.webview_label, origin);
  if (!admitted) return admitted.error();
  // Three results: an error refuses, an empty optional admits without grants, and a vector admits
  // with the grants that apply.
  if (!*admitted) return TravellingGrants{};
  return TravellingGrants(
      std::make_shared<const std::vector<permissions::CommandGrant>>(std::move(**admitted)));
}

}  // namespace mervo::bridge
