#pragma once
// Everything start-up hands to the window shell, built once on the
// context-creation thread and immutable afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/package_description.h"
#include "config/shell_config.h"
#include "pages/embedded_page_store.h"
#include "permissions/permission_table.h"
#include "platform/backend.h"

namespace mervo::config {

enum class BridgePattern { plain, isolated };

struct ShellContext {
  ShellConfig config;
  pages::EmbeddedPageStore pages;
  std::optional<platform::RgbaImage> default_window_icon;
  std::optional<std::vector<std::uint8_t>> app_icon;
  PackageDescription package;
  BridgePattern bridge_pattern = BridgePattern::plain;
  permissions::PermissionTable permissions;
  std::optional<std::vector<std::string>> global_api_scripts;
};

// Builds the record, the package description, the permission table, the page
// store and the window icon, in that order. Reads nothing at run time.
Result<ShellContext> build_shell_context();

}  // namespace mervo::config
