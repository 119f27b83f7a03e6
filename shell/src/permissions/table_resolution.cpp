// Resolution of the grant list against the catalogue into the permission
// table: every granted set stands for the permissions it lists, every
// permission for the commands of its allow (or deny) list, and every command
// gets one grant per context of the grant list.

#include <limits>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/build_settings.h"
#include "permissions/embedded_catalogue.h"  // generated from data/catalogue.json
#include "permissions/embedded_grants.h"     // generated from data/grants.json
#include "permissions/json_reading.h"
#include "permissions/permission_table.h"

namespace mervo::permissions {

// Converts depth first. One element that fails, however deep, fails the whole value, so no partly
// converted list or map gets out.
Result<ScopeValue> scope_value_from_json(const nlohmann::json& node) {
  using Kind = nlohmann::json::value_t;
  switch (node.type()) {
    case Kind::null:
      return ScopeValue{nullptr};
    case Kind::boolean:
      return ScopeValue{node.get<bool>()};
    case Kind::number_integer:
      return ScopeValue{node.get<std::int64_t>()};
    case Kind::number_unsigned: {
      const auto value = node.get<std::uint64_t>();
      // The parser gives non-negative integers as unsigned, so 5 arrives here and -5 in the case
      // above. Anything over 9223372036854775807 does not fit the signed type and is refused,
      // because the cast below would change its value.
      if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return make_error("scope number " + std::to_string(value) + " is out of range");
      }
      return ScopeValue{static_cast<std::int64_t>(value)};
    }
    case Kind::number_float:
      return ScopeValue{node.get<double>()};
    case Kind::string:
      return ScopeValue{node.get<std::string>()};
    case Kind::array: {
      ScopeList list;
      for (const auto& item : node) {
        auto value = scope_value_from_json(item);
        if (!value) return value.error();
        list.push_back(std::move(value.value()));
      }
      return ScopeValue{std::move(list)};
    }
    case Kind::object: {
      ScopeMap map;
      for (const auto& [key, item] : node.items()) {
        auto value = scope_value_from_json(item);
        if (!value) return value.error();
        map.emplace(key, std::move(value.value()));
      }
      return ScopeValue{std::move(map)};
    }
    default:
      return make_error("scope values hold no binary data");
  }
}

namespace {

constexpr std::string_view kHostPlaceholder = "{hosted_host}";
// Counts steps from the grant list's identifier, which is depth 0: an entry at depth 8 still
// resolves, one at depth 9 fails. The limit also ends the recursion for a set that contains
// itself, which the record of seen permissions would not notice because sets are not entered
// there.
constexpr int kMaxSetNesting = 8;

// The host that the remote patterns are made for. Only a plain domain name
// is accepted, so that substituting it cannot change a pattern's meaning.
Result<std::string> hosted_host_of(std::string_view start_address) {
  auto address = url::parse(start_address);
  if (!address) {
    return make_error("hosted start address " + std::string(start_address) +
                      " does not parse: " + address.error().message);
  }
  std::string host = address->hostname();
  // The character set leaves out wildcards, braces, slashes and colons, the characters that could
  // act as pattern syntax once the host is pasted into a template. Upper-case letters are refused
  // too.
  const bool plain_domain =
      !host.empty() && host.front() != '.' && host.front() != '-' &&
      host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") == std::string::npos;
  if (!plain_domain) {
    return make_error("hosted start address " + std::string(start_address) + " has no plain domain host");
  }
  return host;
}

// A missing key reads as an empty list, and the caller decides whether that is acceptable. A key
// that is present with the wrong type is an error.
Result<std::vector<std::string>> text_list(const nlohmann::json& grant_list, const char* key) {
  std::vector<std::string> texts;
  if (!grant_list.contains(key)) return texts;
  const auto& node = grant_list.at(key);
  if (!node.is_array()) return make_error(std::string("grant list: ") + key + " must be a list");
  for (const auto& item : node) {
    if (!item.is_string()) {
      return make_error(std::string("grant list: ") + key + " must be a list of texts");
    }
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

// Puts the local context first, then the remote ones in written order; each command's grants later
// follow this order. Local pages are covered only when "local" is present and true.
Result<std::vector<GrantContext>> grant_contexts(const nlohmann::json& grant_list,
                                                 const std::string& hosted_host) {
  std::vector<GrantContext> contexts;
  if (grant_list.contains("local")) {
    if (!grant_list.at("local").is_boolean()) {
      return make_error("grant list: local must be true or false");
    }
    if (grant_list.at("local").get<bool>()) contexts.emplace_back(LocalContext{});
  }
  auto templates = text_list(grant_list, "remote");
  if (!templates) return templates.error();
  for (std::string text : templates.value()) {
    // Each search resumes just past the inserted host: with the placeholder at index 8 and a host
    // of 10 characters, the next one starts at 18. Inserted text is therefore not scanned again.
    for (auto at = text.find(kHostPlaceholder); at != std::string::npos;
         at = text.find(kHostPlaceholder, at + hosted_host.size())) {
      text.replace(at, kHostPlaceholder.size(), hosted_host);
    }
    auto pattern = url::compile_access_pattern(text);
    if (!pattern) {
      return make_error("remote pattern " + text + " does not compile: " + pattern.error().message);
    }
    // The text kept here already has the host filled in. Copies of this context share the one
    // compiled pattern, so adding more commands compiles nothing further.
    contexts.emplace_back(
        RemoteContext{text, std::make_shared<const url::UrlPattern>(std::move(pattern.value()))});
  }
  return contexts;
}

// "core:window:allow-start-dragging" -> {"core:window", "allow-start-dragging"}.
std::optional<std::pair<std::string_view, std::string_view>> split_qualified(std::string_view identifier) {
  // Splits at the last colon because a manifest name may itself contain one. An empty half is
  // refused, so neither ":name" nor "core:" passes.
  const auto colon = identifier.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == identifier.size()) {
    return std::nullopt;
  }
  return std::pair{identifier.substr(0, colon), identifier.substr(colon + 1)};
}

// The pointer leads into the catalogue, which must stay alive and in place for as long as the
// result is used.
struct ResolvedPermission {
  std::string manifest_name;
  const Permission* permission;
};

class Resolver {
 public:
  explicit Resolver(const PermissionCatalogue& catalogue) : catalogue_(catalogue) {}

  // The permissions a qualified identifier stands for, sets expanded in
  // their stored order, each permission once.
  Result<std::vector<ResolvedPermission>> resolve(std::string_view qualified) {
    std::vector<ResolvedPermission> resolved;
    // Starts empty for each call, so repeats are dropped within one grant entry but not across
    // entries. Two entries that reach the same permission each produce their own grants, possibly
    // with different scopes.
    std::set<std::pair<std::string, std::string>> seen;
    if (auto status = expand(qualified, resolved, seen, 0); !status) return status.error();
    return resolved;
  }

 private:
  // Walks sets recursively and appends to resolved as it goes. On failure the list may be partly
  // filled; resolve() then returns the error and drops it.
  Status expand(std::string_view qualified, std::vector<ResolvedPermission>& resolved,
                std::set<std::pair<std::string, std::string>>& seen, int depth) {
    if (depth > kMaxSetNesting) {
      return make_error("permission sets nest too deeply at " + std::string(qualified));
    }
    auto parts = split_qualified(qualified);
    if (!parts) return make_error("permission " + std::string(qualified) + " names no manifest");
    // Both names are views into qualified, so the text behind it has to live until this call
    // returns.
    const auto [manifest_name, name] = *parts;
    auto manifest = catalogue_.find(manifest_name);
    if (manifest == catalogue_.end()) {
      return make_error("permission " + std::string(qualified) + " names an unknown manifest");
    }

    const PermissionSet* set = nullptr;
    // Sets are looked up before permissions, so a set hides a permission of the same name in its
    // manifest.
    if (name == manifest->second.default_set.identifier) {
      set = &manifest->second.default_set;
    } else if (auto found = manifest->second.permission_sets.find(name);
               found != manifest->second.permission_sets.end()) {
      set = &found->second;
    }
    if (set != nullptr) {
      for (const std::string& entry : set->permissions) {
        // An entry without a colon belongs to the set's own manifest: "allow-close" inside
        // "core:window" becomes "core:window:allow-close". An entry with a colon is taken as
        // already qualified and may lead to another manifest. The string outlives the recursive
        // call that views it.
        const std::string entry_qualified =
            entry.find(':') == std::string::npos ? std::string(manifest_name) + ":" + entry : entry;
        if (auto status = expand(entry_qualified, resolved, seen, depth + 1); !status) {
          return status;
        }
      }
      return {};
    }

    auto permission = manifest->second.permissions.find(name);
    if (permission == manifest->second.permissions.end()) {
      return make_error("unknown permission " + std::string(qualified));
    }
    // A permission reached a second time is skipped without an error and keeps its first position.
    if (seen.emplace(std::string(manifest_name), std::string(name)).second) {
      resolved.push_back({std::string(manifest_name), &permission->second});
    }
    return {};
  }

  const PermissionCatalogue& catalogue_;
};

// The manifest "core:window" serves the plugin "window"; "shell" serves "shell".
std::string plugin_name_of(std::string_view manifest_name) {
  constexpr std::string_view kCorePrefix = "core:";
  if (manifest_name.starts_with(kCorePrefix)) manifest_name.remove_prefix(kCorePrefix.size());
  return std::string(manifest_name);
}

struct GrantedEntry {
  std::string identifier;
  std::optional<ScopeSet> scope;
};

Result<GrantedEntry> read_granted_entry(const nlohmann::json& node) {
  if (node.is_string()) return GrantedEntry{node.get<std::string>(), std::nullopt};
  if (!node.is_object() || !node.contains("identifier") || !node.at("identifier").is_string()) {
    return make_error("grant list: a permission is a text or an object with an identifier");
  }
  // The object form always carries a scope, so an entry with neither "allow" nor "deny" still gets
  // a scope id later, with two empty lists behind it. The plain text form carries none.
  GrantedEntry entry{node.at("identifier").get<std::string>(), ScopeSet{}};
  for (auto [key, target] :
       {std::pair{"allow", &entry.scope->allow}, std::pair{"deny", &entry.scope->deny}}) {
    if (!node.contains(key)) continue;
    if (!node.at(key).is_array()) {
      return make_error("grant list: scope " + std::string(key) + " of " + entry.identifier +
                        " must be a list");
    }
    for (const auto& item : node.at(key)) {
      auto value = scope_value_from_json(item);
      if (!value) return value.error();
      target->push_back(std::move(value.value()));
    }
  }
  return entry;
}

}  // namespace

// Everything is read and checked before the first grant is made, and any error returns before a
// table exists, so a caller never gets a partial one. Each command of a permission yields one
// grant per context: with one local and two remote contexts, a permission that allows four
// commands adds twelve grants.
Result<PermissionTable> resolve_permission_table(std::string_view grant_list_json,
                                                 std::string_view catalogue_json,
                                                 std::string_view hosted_start_address) {
  auto catalogue = read_catalogue(catalogue_json);
  if (!catalogue) return catalogue.error();
  auto grant_list = parse_json(grant_list_json, "grant list");
  if (!grant_list) return grant_list.error();
  if (!grant_list->is_object() || !grant_list->contains("permissions") ||
      !grant_list->at("permissions").is_array()) {
    return make_error("grant list must be an object with a list of permissions");
  }

  auto hosted_host = hosted_host_of(hosted_start_address);
  if (!hosted_host) return hosted_host.error();
  auto contexts = grant_contexts(grant_list.value(), hosted_host.value());
  if (!contexts) return contexts.error();
  // Without a context the loops below would create command keys with no grants under them, and the
  // table would refuse every call. That is reported as an error at start-up instead.
  if (contexts->empty()) return make_error("grant list covers neither local nor remote pages");
  auto windows = text_list(grant_list.value(), "windows");
  if (!windows) return windows.error();
  auto webviews = text_list(grant_list.value(), "webviews");
  if (!webviews) return webviews.error();
  // One empty list is fine, since a label match in either list is enough. With both empty no
  // allowed grant could match a window.
  if (windows->empty() && webviews->empty()) {
    return make_error("grant list names no window and no web view");
  }

  CommandTable allowed;
  CommandTable denied;
  CommandScopeTable command_scopes;
  std::uint64_t next_scope_id = 1;
  Resolver resolver(catalogue.value());

  for (const auto& node : grant_list->at("permissions")) {
    auto entry = read_granted_entry(node);
    if (!entry) return entry.error();
    auto permissions = resolver.resolve(entry->identifier);
    if (!permissions) return permissions.error();

    // A scope given with a permission is stored once and every grant the
    // permission produces refers to it.
    std::optional<std::uint64_t> scope_id;
    if (entry->scope) {
      // Ids start at 1 and rise by one per entry that has a scope, so they are unique across the
      // whole table.
      scope_id = next_scope_id++;
      command_scopes.emplace(*scope_id, std::move(*entry->scope));
    }

    for (const auto& [manifest_name, permission] : permissions.value()) {
      // Forms the key that find_grants() looks up: manifest "core:window" with command "show"
      // gives "plugin:window|show".
      const std::string key_prefix = "plugin:" + plugin_name_of(manifest_name) + "|";
      auto add_grants = [&](CommandTable& table, const std::vector<std::string>& commands) {
        for (const std::string& command : commands) {
          // Creates the list on first use and appends afterwards, so permissions that name the
          // same command add up in grant list order.
          auto& grants = table[key_prefix + command];
          for (const GrantContext& context : contexts.value()) {
            grants.push_back(CommandGrant{scope_id, windows.value(), webviews.value(), context});
          }
        }
      };
      add_grants(allowed, permission->commands.allow);
      // One permission can fill both tables. Denied grants carry labels and a scope id too, but
      // find_grants() reads only their context.
      add_grants(denied, permission->commands.deny);
    }
  }

  // The catalogue is moved out last because the resolved permissions point into it; by now the
  // command names have been copied into the tables. No global scopes are set, so global_scope()
  // answers empty lists for every plugin.
  return PermissionTable(std::move(allowed), std::move(denied), std::move(command_scopes), GlobalScopeTable{},
                         /*app_commands_need_grant=*/false, std::move(catalogue.value()));
}

// The address is the only input that varies here, and only its host reaches the patterns, so
// addresses that differ just in their path give the same grants.
Result<PermissionTable> build_permission_table(std::string_view hosted_start_address) {
  return resolve_permission_table(kGrantListJson, kCatalogueJson, hosted_start_address);
}

std::string_view built_in_grant_list_source() { return kGrantListJson; }

Result<PermissionTable> build_permission_table() { return build_permission_table(kHostedStartAddress); }

}  // namespace mervo::permissions
