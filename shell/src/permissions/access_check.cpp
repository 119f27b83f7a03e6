/*
 * Decides whether a page's call may go ahead. classify_origin turns the page's address into a
 * local or remote origin, which the caller passes to check_access along with the command
 * identifier and the window and webview labels. check_access looks up grants in the table, asks
 * needs_grant whether their absence matters, and returns either the grants or the refusal. Nothing
 * here keeps state between calls.
 */
#include "permissions/access_check.h"

#include "pages/local_origin.h"

namespace mervo::permissions {

namespace {

// pages::kLocalOrigin is "<scheme>://<host>" of the private page address.
constexpr std::string_view kLocalHost =
    pages::kLocalOrigin.substr(pages::kLocalOriginScheme.size() + std::string_view("://").size());
static_assert(pages::kLocalOrigin.starts_with(pages::kLocalOriginScheme));

// Under the packaged pages' base address, "<scheme>://<host>/". A serialised
// URL that starts with it cannot name another host: the "/" ends the
// authority.
bool under_local_base_address(std::string_view href) {
  return href.starts_with(pages::kLocalOrigin) && href.size() > pages::kLocalOrigin.size() &&
         href[pages::kLocalOrigin.size()] == '/';
}

}  // namespace

CallOrigin classify_origin(const url::Url& page_address, const CustomSchemeRegistry& custom_schemes) {
  if (page_address.scheme() == pages::kLocalOriginScheme && page_address.hostname() == kLocalHost) {
    return LocalOrigin{};
  }
  if (under_local_base_address(page_address.href())) return LocalOrigin{};
  if (custom_schemes.contains(page_address.scheme())) return LocalOrigin{};
  return RemoteOrigin{page_address};
}

// The parts are views into command_identifier, which must outlive the result. "plugin:fs|read|x"
// gives plugin "fs" and command "read".
SplitIdentifier split_command_identifier(std::string_view command_identifier) {
  constexpr std::string_view kPluginPrefix = "plugin:";
  if (!command_identifier.starts_with(kPluginPrefix)) {
    return ApplicationCommand{command_identifier};
  }
  std::string_view rest = command_identifier.substr(kPluginPrefix.size());
  const auto first_bar = rest.find('|');
  if (first_bar == std::string_view::npos) return PluginCommand{rest, {}};
  std::string_view command = rest.substr(first_bar + 1);
  // Text after a second bar is not part of the command name.
  command = command.substr(0, command.find('|'));
  return PluginCommand{rest.substr(0, first_bar), command};
}

bool needs_grant(std::string_view command_identifier, const CallOrigin& origin,
                 bool app_commands_need_grant) {
  // Must come before the plugin test, since this identifier also starts with "plugin:". The whole
  // text is compared, so an added "|x" loses the exemption.
  if (command_identifier == kChannelFetchCommand) return false;
  if (std::holds_alternative<PluginCommand>(split_command_identifier(command_identifier))) {
    return true;
  }
  return std::holds_alternative<RemoteOrigin>(origin) || app_commands_need_grant;
}

Error not_allowed_error(std::string_view command_identifier) {
  return make_error("Command " + std::string(command_identifier) + " not allowed by ACL");
}

Result<AdmittedGrants> check_access(const PermissionTable& table, std::string_view command_identifier,
                                    std::string_view window_label, std::string_view webview_label,
                                    const CallOrigin& origin) {
  // The lookup also runs for calls that need no grant, so that any grants found still travel with
  // them.
  AdmittedGrants grants = table.find_grants(command_identifier, window_label, webview_label, origin);
  if (!grants && needs_grant(command_identifier, origin, table.app_commands_need_grant())) {
    return not_allowed_error(command_identifier);
  }
  return grants;
}

}  // namespace mervo::permissions
