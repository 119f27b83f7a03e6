/*
 * Assembles the start-up context from the built-in record, stopping at the first part that fails
 * and handing its error back unchanged.
 */
#include "config/shell_context.h"

namespace mervo::config {

Result<PackageDescription> build_package_description(const ShellConfig& config) {
  auto version = parse_semantic_version(config.version.value_or(""));
  if (!version) return version.error();
  PackageDescription package;
  package.name = config.product_name.value_or("");
  package.version = std::move(*version);
  package.authors = "Mervo";
  package.description = "Mervo desktop app";
  package.package_name = "mervo-desktop";
  return package;
}

Result<ShellContext> build_shell_context() {
  auto config = build_shell_config();
  if (!config) return config.error();
  auto package = build_package_description(*config);
  if (!package) return package.error();
  auto permissions = permissions::build_permission_table();
  if (!permissions) return permissions.error();

  // The package description was read from config, so config can be moved out only now. Braced
  // initialisers run from left to right, so the page store is built before the icon.
  return ShellContext{
      .config = std::move(*config),
      .pages = pages::build_embedded_page_store(),
      .default_window_icon = pages::build_default_window_icon(),
      .package = std::move(*package),
      .permissions = std::move(*permissions),
  };
}

}  // namespace mervo::config
