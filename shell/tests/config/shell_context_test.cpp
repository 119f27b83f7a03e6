#include "config/shell_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

namespace mervo::config {
namespace {

const ShellContext& context() {
  static const ShellContext built = [] {
    auto result = build_shell_context();
    EXPECT_TRUE(result.ok()) << result.error().message;
    return std::move(result).value();
  }();
  return built;
}

struct FieldCase {
  const char* field;
  std::function<bool(const ShellContext&)> holds;
};

class ShellContextFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(ShellContextFieldTest, HoldsTheBuiltInValue) {
  EXPECT_TRUE(GetParam().holds(context())) << GetParam().field;
}

const ShellConfig& cfg(const ShellContext& c) { return c.config; }

INSTANTIATE_TEST_SUITE_P(
    BuiltIn, ShellContextFieldTest,
    testing::Values(
        // Identity.
        FieldCase{"product_name", [](auto& c) { return cfg(c).product_name == "Mervo"; }},
        FieldCase{"main_executable_name", [](auto& c) { return !cfg(c).main_executable_name; }},
        FieldCase{"version", [](auto& c) { return cfg(c).version == "0.0.1"; }},
        FieldCase{"identifier", [](auto& c) { return cfg(c).identifier == "io.mervo.desktop"; }},
        // Application and security.
        FieldCase{"windows", [](auto& c) { return cfg(c).app.windows.empty(); }},
        FieldCase{"tray_icon", [](auto& c) { return !cfg(c).app.tray_icon; }},
        FieldCase{"macos_private_api", [](auto& c) { return !cfg(c).app.macos_private_api; }},
        FieldCase{"expose_global_api", [](auto& c) { return !cfg(c).app.expose_global_api; }},
        FieldCase{"content_security_policy",
                  [](auto& c) { return !cfg(c).app.security.content_security_policy; }},
        FieldCase{"dev_content_security_policy",
                  [](auto& c) { return !cfg(c).app.security.dev_content_security_policy; }},
        FieldCase{"freeze_prototype", [](auto& c) { return !cfg(c).app.security.freeze_prototype; }},
        FieldCase{"disable_asset_csp_modification",
                  [](auto& c) {
                    auto& v = cfg(c).app.security.disable_asset_csp_modification;
                    return std::holds_alternative<bool>(v) && !std::get<bool>(v);
                  }},
        FieldCase{"asset_protocol_enabled",
                  [](auto& c) { return !cfg(c).app.security.asset_protocol_enabled; }},
        FieldCase{"asset_protocol_scope",
                  [](auto& c) { return cfg(c).app.security.asset_protocol_scope.empty(); }},
        FieldCase{"isolation_directory", [](auto& c) { return !cfg(c).app.security.isolation_directory; }},
        FieldCase{"capabilities", [](auto& c) { return cfg(c).app.security.capabilities.empty(); }},
        FieldCase{"response_headers", [](auto& c) { return !cfg(c).app.security.response_headers; }},
        // Build.
        FieldCase{"dev_url",
                  [](auto& c) {
                    auto& url = cfg(c).build.dev_url;
                    return url && url->href() == "https://app.mervo.io/" && url->scheme() == "https" &&
                           url->pathname() == "/";
                  }},
        FieldCase{"frontend_dist",
                  [](auto& c) {
                    auto& dist = cfg(c).build.frontend_dist;
                    auto* directory = dist ? std::get_if<std::filesystem::path>(&dist->source) : nullptr;
                    return directory && *directory == "../dist";
                  }},
        FieldCase{"build tooling",
                  [](auto& c) {
                    auto& b = cfg(c).build;
                    return !b.runner && !b.before_dev_command && !b.before_build_command &&
                           !b.before_bundle_command && b.features.empty() &&
                           b.additional_watch_folders.empty() && !b.remove_unused_commands;
                  }},
        // Bundle.
        FieldCase{"bundle_active", [](auto& c) { return cfg(c).bundle.active; }},
        FieldCase{"bundle_icons",
                  [](auto& c) {
                    return cfg(c).bundle.icons ==
                           std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                    "icons/128x128@2x.png", "icons/icon.icns",
                                                    "icons/icon.ico"};
                  }},
        FieldCase{"bundle descriptions",
                  [](auto& c) {
                    auto& b = cfg(c).bundle;
                    return !b.publisher && !b.homepage && !b.copyright && !b.category && !b.license &&
                           !b.license_file && b.file_associations.empty() && !b.short_description &&
                           !b.long_description && b.external_binaries.empty();
                  }},
        // Plugins.
        FieldCase{"plugin_settings", [](auto& c) { return cfg(c).plugin_settings.empty(); }},
        // Package description.
        FieldCase{"package.name", [](auto& c) { return c.package.name == "Mervo"; }},
        FieldCase{"package.version",
                  [](auto& c) {
                    return c.package.version == SemanticVersion{0, 0, 1, {}, {}} &&
                           c.package.version.to_string() == "0.0.1";
                  }},
        FieldCase{"package.authors", [](auto& c) { return c.package.authors == "Mervo"; }},
        FieldCase{"package.description",
                  [](auto& c) { return c.package.description == "Mervo desktop app"; }},
        FieldCase{"package.package_name", [](auto& c) { return c.package.package_name == "mervo-desktop"; }},
        // Context.
        FieldCase{"app_icon", [](auto& c) { return !c.app_icon; }},
        FieldCase{"bridge_pattern", [](auto& c) { return c.bridge_pattern == BridgePattern::plain; }},
        FieldCase{"global_api_scripts", [](auto& c) { return !c.global_api_scripts; }},
        FieldCase{"default_window_icon",
                  [](auto& c) {
                    auto& icon = c.default_window_icon;
                    return !icon ||
                           (icon->width == 32 && icon->height == 32 && icon->rgba.size() == 32 * 32 * 4);
                  }}),
    [](const testing::TestParamInfo<FieldCase>& info) {
      std::string name;
      for (char ch : std::string(info.param.field))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(PackageDescription, RejectsAVersionTextThatIsNotSemantic) {
  ShellConfig config;
  config.product_name = "Mervo";
  config.version = "0.0";
  EXPECT_FALSE(build_package_description(config).ok());
  config.version.reset();
  EXPECT_FALSE(build_package_description(config).ok());
}

}  // namespace
}  // namespace mervo::config
