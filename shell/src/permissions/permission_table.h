#pragma once
// The permission table: which page commands may be called, from which pages
// and in which windows. It is built once at start-up from the grant list and
// the catalogue compiled into the shell, and never changes afterwards.
//
// Thread safety: a PermissionTable is immutable once built. Every member is
// const, the compiled URL patterns are shared read-only, and find_grants()
// touches nothing mutable, so any number of threads may read one table at the
// same time without a lock. The runtime's lock around the table (taken by the
// access check) only orders the read with the window-label read inside it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "permissions/catalogue.h"
#include "permissions/scope_value.h"
#include "url/url.h"
#include "url/url_pattern.h"

namespace mervo::permissions {

// Pages that the shell serves itself.
struct LocalContext {
  friend bool operator==(const LocalContext&, const LocalContext&) = default;
};

// Pages whose address the compiled pattern accepts.
struct RemoteContext {
  std::string pattern_text;                        // as written in the grant list
  std::shared_ptr<const url::UrlPattern> pattern;  // compiled once, shared by copies
};

using GrantContext = std::variant<LocalContext, RemoteContext>;

struct CommandGrant {
  std::optional<std::uint64_t> scope_id;      // key into the command-scope table
  std::vector<std::string> window_patterns;   // shell-style wildcards
  std::vector<std::string> webview_patterns;  // shell-style wildcards
  GrantContext context;
};

// Where a page call came from: one of the shell's own pages, or a remote page
// with its address.
struct LocalOrigin {};
struct RemoteOrigin {
  url::Url page_address;
};
using CallOrigin = std::variant<LocalOrigin, RemoteOrigin>;

// Keyed by full command identifier, compared byte for byte.
using CommandTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;
using CommandScopeTable = std::map<std::uint64_t, ScopeSet>;
using GlobalScopeTable = std::map<std::string, ScopeSet, std::less<>>;

class PermissionTable {
 public:
  PermissionTable() = default;  // empty: grants nothing
  PermissionTable(CommandTable allowed_commands, CommandTable denied_commands,
                  CommandScopeTable command_scopes, GlobalScopeTable global_scopes,
                  bool app_commands_need_grant, PermissionCatalogue catalogue);

  const CommandTable& allowed_commands() const { return allowed_commands_; }
  const CommandTable& denied_commands() const { return denied_commands_; }
  const CommandScopeTable& command_scopes() const { return command_scopes_; }
  const GlobalScopeTable& global_scopes() const { return global_scopes_; }
  // The app-command flag: when set, commands without the "plugin:" prefix
  // need a grant from local pages too.
  bool app_commands_need_grant() const { return app_commands_need_grant_; }
  const PermissionCatalogue& catalogue() const { return catalogue_; }

  // The grants that let this call through, in table order, or none. A denied
  // entry whose context matches the origin wins over every allowed grant.
  std::optional<std::vector<CommandGrant>> find_grants(std::string_view command_identifier,
                                                       std::string_view window_label,
                                                       std::string_view webview_label,
                                                       const CallOrigin& origin) const;

  // The scope stored under a grant's scope id, or null when there is none.
  const ScopeSet* command_scope(std::uint64_t scope_id) const;
  // The plugin's global scope, or empty lists when it has none.
  ScopeSet global_scope(std::string_view plugin_name) const;

 private:
  CommandTable allowed_commands_;
  CommandTable denied_commands_;
  CommandScopeTable command_scopes_;
  GlobalScopeTable global_scopes_;
  bool app_commands_need_grant_ = false;
  PermissionCatalogue catalogue_;
};

// Whether a grant's context covers the calling page. A pattern test that
// cannot be made counts as no match.
bool context_matches(const GrantContext& context, const CallOrigin& origin);

// Builds the shell's table from the grant list and catalogue compiled into
// it, with the remote patterns made for the host of `hosted_start_address`.
// Fails when a source does not read, names an unknown permission, or a
// pattern does not compile.
Result<PermissionTable> build_permission_table(std::string_view hosted_start_address);
// The same for the address the main window loads (kHostedStartAddress).
Result<PermissionTable> build_permission_table();

// The grant list compiled into the shell, as written.
std::string_view built_in_grant_list_source();

// The same resolution from given sources; the built-in forms call this.
Result<PermissionTable> resolve_permission_table(std::string_view grant_list_json,
                                                 std::string_view catalogue_json,
                                                 std::string_view hosted_start_address);

}  // namespace mervo::permissions
