/*
 * Decides whether an address belongs to the hosted application and which origin to name when it
 * does not. The constructor gathers the start address's origin and the table's remote patterns,
 * and the const queries only read them afterwards. outside_origin() relies on contains(), while
 * exact_origins() reduces the same data to plain origin texts.
 */
#include "permissions/application_scope.h"

#include <algorithm>
#include <string_view>

#include "permissions/access_check.h"

namespace mervo::permissions {

ApplicationScope::ApplicationScope(const PermissionTable& table, std::string_view start_address) {
  if (auto start = url::parse(start_address)) start_origin_ = start->origin();
  // The same page patterns as the access check, each once.
  for (const auto& [command, grants] : table.allowed_commands()) {
    for (const CommandGrant& grant : grants) {
      // Local grants are skipped, so every element of contexts_ holds a RemoteContext and the
      // std::get calls on it cannot throw.
      const auto* remote = std::get_if<RemoteContext>(&grant.context);
      if (remote == nullptr) continue;
      bool known = std::any_of(contexts_.begin(), contexts_.end(), [&](const GrantContext& seen) {
        return std::get<RemoteContext>(seen).pattern_text == remote->pattern_text;
      });
      if (!known) contexts_.emplace_back(*remote);
    }
  }
}

bool ApplicationScope::contains(std::string_view address) const {
  auto parsed = url::parse(address);
  if (!parsed) return false;
  // Unrelated addresses without an origin all give the text "null", so equality there proves
  // nothing; such an address can still match a pattern below.
  if (start_origin_ && parsed->origin() != "null" && parsed->origin() == *start_origin_) return true;
  const CallOrigin page = RemoteOrigin{*parsed};
  return std::any_of(contexts_.begin(), contexts_.end(),
                     [&](const GrantContext& context) { return context_matches(context, page); });
}

std::optional<std::string> ApplicationScope::outside_origin(std::string_view address) const {
  auto parsed = url::parse(address);
  // An unparsable address counts as outside and is named as given.
  if (!parsed) return std::string(address);
  if (std::holds_alternative<LocalOrigin>(classify_origin(*parsed))) return std::nullopt;
  if (contains(address)) return std::nullopt;
  std::string origin = parsed->origin();
  if (origin != "null") return origin;
  // No origin to name (about:blank, data:): the address without its
  // query and fragment.
  std::string shown = parsed->href();
  // Without either character the search gives npos and substr keeps everything; "data:,hi?x#y"
  // becomes "data:,hi".
  return shown.substr(0, shown.find_first_of("?#"));
}

namespace {

// Characters that make a URL Pattern component more than a literal text.
constexpr std::string_view kPatternSyntax = "*?+:{}()\\[]";

bool is_literal(const std::string& component) {
  return component.find_first_of(kPatternSyntax) == std::string::npos;
}

// The one origin a pattern's scheme, host and port stand for, if they are
// all fixed texts.
std::optional<std::string> exact_origin(const url::UrlPattern& pattern) {
  if (pattern.protocol().empty() || pattern.hostname().empty()) return std::nullopt;
  // An empty port passes as literal and is then left out of the address.
  if (!is_literal(pattern.protocol()) || !is_literal(pattern.hostname()) || !is_literal(pattern.port())) {
    return std::nullopt;
  }
  std::string address = pattern.protocol() + "://" + pattern.hostname();
  if (!pattern.port().empty()) address += ":" + pattern.port();
  auto parsed = url::parse(address + "/");
  if (!parsed || parsed->origin() == "null") return std::nullopt;
  return parsed->origin();
}

}  // namespace

std::vector<std::string> ApplicationScope::exact_origins() const {
  std::vector<std::string> origins;
  auto add = [&](const std::string& origin) {
    // A linear search keeps the order of insertion, with the start origin first.
    if (std::find(origins.begin(), origins.end(), origin) == origins.end()) origins.push_back(origin);
  };
  if (start_origin_ && *start_origin_ != "null") add(*start_origin_);
  for (const GrantContext& context : contexts_) {
    const auto& remote = std::get<RemoteContext>(context);
    if (!remote.pattern) continue;
    if (auto origin = exact_origin(*remote.pattern)) add(*origin);
  }
  return origins;
}

}  // namespace mervo::permissions
