#pragma once
// The built-in configuration record. Every value is fixed when the program
// is built; nothing is read from disk, arguments or the environment.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace mervo::config {

// The hosted application's start address: the main window opens it, and it
// is the development address of the build group.
inline constexpr std::string_view kHostedStartAddress = "https://app.mervo.io/";

// Parses the hosted start address. One place, so that the configuration and
// the main window agree on it.
Result<url::Url> parse_hosted_start_address();

// One policy text, or a map from directive name to source list.
using ContentSecurityPolicy = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

// A window declared in configuration; the shell declares none (the main
// window is built in code), so the record carries nothing but the label.
struct WindowDeclaration {
  std::string label;
};

struct TrayIconDeclaration {
  std::filesystem::path icon_path;
};

struct SecurityConfig {
  std::optional<ContentSecurityPolicy> content_security_policy;
  std::optional<ContentSecurityPolicy> dev_content_security_policy;
  bool freeze_prototype = false;
  // A flag, or the list of directive names it applies to.
  std::variant<bool, std::vector<std::string>> disable_asset_csp_modification = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  std::optional<std::filesystem::path> isolation_directory;
  // Capability names; the permission table carries the resolved grants.
  std::vector<std::string> capabilities;
  std::optional<std::map<std::string, std::string>> response_headers;
};

struct ApplicationConfig {
  std::vector<WindowDeclaration> windows;
  std::optional<TrayIconDeclaration> tray_icon;
  bool macos_private_api = false;
  bool expose_global_api = false;
  SecurityConfig security;
};

// Where the local pages come from: an address, a directory, or a list of files.
struct FrontendDist {
  std::variant<url::Url, std::filesystem::path, std::vector<std::filesystem::path>> source;
};

struct BuildConfig {
  std::optional<url::Url> dev_url;
  std::optional<FrontendDist> frontend_dist;
  // Build tooling only: all absent, empty or off.
  std::optional<std::string> runner;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::vector<std::string> features;
  std::vector<std::filesystem::path> additional_watch_folders;
  bool remove_unused_commands = false;
};

struct BundleConfig {
  bool active = true;
  std::vector<std::string> icons;
  std::optional<std::string> publisher;
  std::optional<std::string> homepage;
  std::optional<std::string> copyright;
  std::optional<std::string> category;
  std::optional<std::string> license;
  std::optional<std::filesystem::path> license_file;
  std::vector<std::string> file_associations;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  std::vector<std::string> external_binaries;
  // Per-platform packaging sections all keep their defaults; none is set.
};

struct ShellConfig {
  // Identity.
  std::optional<std::string> product_name;
  std::optional<std::string> main_executable_name;
  std::optional<std::string> version;
  std::string identifier;

  ApplicationConfig app;
  BuildConfig build;
  BundleConfig bundle;
  std::map<std::string, nlohmann::json> plugin_settings;
};

// The shell's own record, with its start address already parsed.
Result<ShellConfig> build_shell_config();

}  // namespace mervo::config
