#pragma once
// Everything start-up hands to the window shell, built once on the
// context-creation thread and immutable afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/rgba_image.h"
#include "config/package_description.h"
#include "config/shell_config.h"
#include "pages/embedded_page_store.h"
#include "permissions/permission_table.h"

namespace mervo::config {

struct ShellContext {
  ShellConfig config;
  pages::EmbeddedPageStore pages;
  std::optional<RgbaImage> default_window_icon;
  PackageDescription package;
  permissions::PermissionTable permissions;
};

// Builds the record, the package description, the permission table, the page
// store and the window icon, in that order. Reads nothing at run time.
Result<ShellContext> build_shell_context();

}  // namespace mervo::config
