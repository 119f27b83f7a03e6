/*
 * Decides whether a page call may run, by looking up its command in tables that the constructor
 * takes over by move. The lookup tests the denied entries by origin alone, then collects the
 * allowed grants whose labels and context both fit. One origin test serves both passes, so a
 * context means the same in a denial as in a grant. A collected grant may carry a scope id, which
 * leads to its stored scope, while global scopes are found by plugin name.
 */
#include "permissions/permission_table.h"

#include <algorithm>
#include <utility>

#include "url/label_pattern.h"

namespace mervo::permissions {

PermissionTable::PermissionTable(CommandTable allowed_commands, CommandTable denied_commands,
                                 CommandScopeTable command_scopes, GlobalScopeTable global_scopes,
                                 bool app_commands_need_grant, PermissionCatalogue catalogue)
    : allowed_commands_(std::move(allowed_commands)),
      denied_commands_(std::move(denied_commands)),
      command_scopes_(std::move(command_scopes)),
      global_scopes_(std::move(global_scopes)),
      app_commands_need_grant_(app_commands_need_grant),
      catalogue_(std::move(catalogue)) {}

bool context_matches(const GrantContext& context, const CallOrigin& origin) {
  if (std::holds_alternative<LocalContext>(context)) {
    return std::holds_alternative<LocalOrigin>(origin);
  }
  const auto* remote_origin = std::get_if<RemoteOrigin>(&origin);
  const auto& remote_context = std::get<RemoteContext>(context);
  // A local call holds no RemoteOrigin, so a remote context never covers the shell's own pages. A
  // context without a compiled pattern matches nothing.
  if (remote_origin == nullptr || remote_context.pattern == nullptr) return false;
  return remote_context.pattern->test(remote_origin->page_address);
}

namespace {

bool labels_match(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label) {
  auto matches = [](std::string_view label) {
    return [label](const std::string& pattern) { return url::label_matches(pattern, label); };
  };
  // Either list suffices: a grant that names a window covers each web view in it, whatever that
  // web view's label. An empty list matches nothing.
  return std::ranges::any_of(grant.webview_patterns, matches(webview_label)) ||
         std::ranges::any_of(grant.window_patterns, matches(window_label));
}

}  // namespace

std::optional<std::vector<CommandGrant>> PermissionTable::find_grants(std::string_view command_identifier,
                                                                      std::string_view window_label,
                                                                      std::string_view webview_label,
                                                                      const CallOrigin& origin) const {
  // A denial for this kind of page holds whatever the window.
  if (auto denied = denied_commands_.find(command_identifier); denied != denied_commands_.end()) {
    const bool denied_here = std::ranges::any_of(
        denied->second, [&](const CommandGrant& grant) { return context_matches(grant.context, origin); });
    if (denied_here) return std::nullopt;
  }

  auto allowed = allowed_commands_.find(command_identifier);
  if (allowed == allowed_commands_.end()) return std::nullopt;
  std::vector<CommandGrant> matching;
  for (const CommandGrant& grant : allowed->second) {
    // Labels first: they are cheap, the URL pattern test is not.
    if (labels_match(grant, window_label, webview_label) && context_matches(grant.context, origin)) {
      matching.push_back(grant);
    }
  }
  // Returning nullopt here means that a present result holds at least one grant.
  if (matching.empty()) return std::nullopt;
  return matching;
}

const ScopeSet* PermissionTable::command_scope(std::uint64_t scope_id) const {
  auto found = command_scopes_.find(scope_id);
  // Points into this table's own map, so the pointer must not outlive the table.
  return found == command_scopes_.end() ? nullptr : &found->second;
}

ScopeSet PermissionTable::global_scope(std::string_view plugin_name) const {
  auto found = global_scopes_.find(plugin_name);
  return found == global_scopes_.end() ? ScopeSet{} : found->second;
}

}  // namespace mervo::permissions
