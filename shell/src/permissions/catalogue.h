#pragma once
// The permission catalogue: every plugin manifest the grant list was resolved
// against. It travels with the permission table for reference; no access
// check reads it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "permissions/scope_value.h"

namespace mervo::permissions {

enum class TargetPlatform { Linux, MacOS, Windows, Android, IOS };

struct CommandLists {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct Permission {
  std::optional<std::uint64_t> version;  // positive when present
  std::string identifier;
  std::optional<std::string> description;
  CommandLists commands;
  std::optional<ScopeList> scope_allow;
  std::optional<ScopeList> scope_deny;
  std::optional<std::vector<TargetPlatform>> platforms;
};

// A named list of permission identifiers. Entries without a colon name a
// permission or set of the same manifest; entries with one are qualified as
// "<manifest>:<identifier>".
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // in stored order
};

struct PluginManifest {
  PermissionSet default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
  std::optional<ScopeValue> global_scope_schema;
};

using PermissionCatalogue = std::map<std::string, PluginManifest, std::less<>>;

// "set_as_app_menu" -> "set-as-app-menu": the command part of a permission
// identifier.
std::string kebab_case(std::string_view command_name);

// Reads a catalogue source: a JSON object from manifest name to
// {"commands": [...], "default": [...]}. Each command c gets the two
// permissions "allow-<kebab c>" and "deny-<kebab c>"; the default set is
// named "default" with an empty description.
Result<PermissionCatalogue> read_catalogue(std::string_view json_text);

// The catalogue compiled into the shell, and the readable source it is read
// from.
Result<PermissionCatalogue> built_in_catalogue();
std::string_view built_in_catalogue_source();

}  // namespace mervo::permissions
