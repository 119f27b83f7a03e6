#pragma once
// The access check made on every page call before its command runs:
// classify the calling page, split the command identifier, decide whether the
// call needs a grant, and refuse it with the one fixed message when it needs
// one and has none.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "permissions/permission_table.h"
#include "url/url.h"

namespace mervo::permissions {

// The bridge's channel-data fetch command, which never needs a grant.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__MERVO_CHANNEL__|fetch";

// Schemes that the application or a plugin serves with request handlers of
// its own; pages on them count as local. Nothing registers one in this
// program. The owner of the registry takes its lock around the call.
using CustomSchemeRegistry = std::set<std::string, std::less<>>;

// Local when the address is on the shell's private page address,
// mervo://localhost/ (its scheme and host, or anything under it as the base
// address of the packaged pages), or on a registered custom scheme; remote
// otherwise.
CallOrigin classify_origin(const url::Url& page_address, const CustomSchemeRegistry& custom_schemes = {});

// "plugin:<plugin>|<command>[|ignored...]". An identifier of at least 7 bytes
// that begins with "plugin:" names a plugin command; the command name is
// empty when there is no bar.
struct PluginCommand {
  std::string_view plugin;
  std::string_view command;
  friend bool operator==(const PluginCommand&, const PluginCommand&) = default;
};
// Anything else is one of the application's own commands, named in full.
struct ApplicationCommand {
  std::string_view name;
  friend bool operator==(const ApplicationCommand&, const ApplicationCommand&) = default;
};
using SplitIdentifier = std::variant<PluginCommand, ApplicationCommand>;

SplitIdentifier split_command_identifier(std::string_view command_identifier);

// Plugin commands always need a grant; application commands need one from
// remote pages, or from every page when the table's app-command flag is set;
// the channel-data fetch command never does.
bool needs_grant(std::string_view command_identifier, const CallOrigin& origin, bool app_commands_need_grant);

// "Command <identifier> not allowed by ACL", the identifier exactly as sent.
Error not_allowed_error(std::string_view command_identifier);

// The grants that travel with an admitted call: none when the lookup found
// none (possible only for calls that need no grant).
using AdmittedGrants = std::optional<std::vector<CommandGrant>>;

// The whole check after the invoke key: lookup, grant decision and refusal.
Result<AdmittedGrants> check_access(const PermissionTable& table, std::string_view command_identifier,
                                    std::string_view window_label, std::string_view webview_label,
                                    const CallOrigin& origin);

}  // namespace mervo::permissions
