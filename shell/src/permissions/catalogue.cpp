/*
 * Turns the catalogue's JSON text into plugin manifests. read_catalogue walks the top-level object
 * and gives each member to read_manifest, which checks the two text lists, derives an allow and a
 * deny permission from each command, and then checks the default set against them. The first error
 * ends the whole read, so a caller never gets a partial catalogue.
 */
#include "permissions/catalogue.h"

#include <nlohmann/json.hpp>

#include "permissions/embedded_catalogue.h"  // generated from data/catalogue.json
#include "permissions/json_reading.h"

namespace mervo::permissions {

std::string kebab_case(std::string_view command_name) {
  std::string kebab(command_name);
  for (char& c : kebab) {
    if (c == '_') c = '-';
  }
  return kebab;
}

namespace {

// An empty list is accepted; one item that is not text fails the whole list, and what names the
// list in the message.
Result<std::vector<std::string>> read_text_list(const nlohmann::json& node, std::string_view what) {
  if (!node.is_array()) return make_error(std::string(what) + " must be a list of texts");
  std::vector<std::string> texts;
  for (const auto& item : node) {
    if (!item.is_string()) return make_error(std::string(what) + " must be a list of texts");
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

Result<PluginManifest> read_manifest(const std::string& name, const nlohmann::json& node) {
  if (!node.is_object() || !node.contains("commands") || !node.contains("default")) {
    return make_error("manifest " + name + " needs \"commands\" and \"default\"");
  }
  auto commands = read_text_list(node.at("commands"), "commands of manifest " + name);
  if (!commands) return commands.error();
  auto default_entries = read_text_list(node.at("default"), "default set of manifest " + name);
  if (!default_entries) return default_entries.error();

  PluginManifest manifest;
  manifest.default_set = PermissionSet{"default", "", std::move(default_entries.value())};
  for (const std::string& command : commands.value()) {
    if (command.empty()) return make_error("manifest " + name + " lists an empty command name");
    // The command lists keep the original spelling; the kebab form goes into the identifiers
    // alone.
    const std::string kebab = kebab_case(command);
    Permission allow{.identifier = "allow-" + kebab, .commands = {.allow = {command}}};
    Permission deny{.identifier = "deny-" + kebab, .commands = {.deny = {command}}};
    for (Permission* permission : {&allow, &deny}) {
      // Copied before the move below empties the permission, since both the map key and the error
      // message need it.
      std::string identifier = permission->identifier;
      // Different commands can meet in one identifier: "a_b" and "a-b" both give "allow-a-b".
      // emplace then inserts nothing, and the manifest is refused rather than silently losing a
      // command.
      if (!manifest.permissions.emplace(identifier, std::move(*permission)).second) {
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation): a failure, built once
        return make_error("manifest " + name + " has two permissions named " + identifier);
      }
    }
  }
  // Every entry of the default set must name something the manifest or
  // another manifest can resolve; local names are checked here, qualified
  // ones when the grant list is resolved.
  for (const std::string& entry : manifest.default_set.permissions) {
    // Runs after all permissions are in the map, so the order of commands does not matter. An
    // entry without a colon must be one of the derived "allow-" or "deny-" names, as
    // permission_sets is not filled here.
    if (entry.find(':') == std::string::npos && !manifest.permissions.contains(entry)) {
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): a failure, built once
      return make_error("default set of manifest " + name + " names unknown permission " + entry);
    }
  }
  return manifest;
}

}  // namespace

Result<PermissionCatalogue> read_catalogue(std::string_view json_text) {
  auto document = parse_json(json_text, "catalogue");
  if (!document) return document.error();
  if (!document->is_object()) return make_error("catalogue must be an object of manifests");

  PermissionCatalogue catalogue;
  for (const auto& [name, node] : document->items()) {
    auto manifest = read_manifest(name, node);
    if (!manifest) return manifest.error();
    catalogue.emplace(name, std::move(manifest.value()));
  }
  return catalogue;
}

// Parses the embedded text anew on each call, so a caller that needs the catalogue repeatedly
// should keep the result.
Result<PermissionCatalogue> built_in_catalogue() { return read_catalogue(kCatalogueJson); }

std::string_view built_in_catalogue_source() { return kCatalogueJson; }

}  // namespace mervo::permissions
