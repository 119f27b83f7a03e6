/*
 * Checks the values that build_shell_context produces, then the failure paths of
 * build_package_description. The field checks are table-driven: one parameterized test runs a
 * predicate from each FieldCase against a single shared context, so adding a check means adding a
 * row. The package tests use a ShellConfig of their own and leave the shared context alone.
 */
#include "config/shell_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace mervo::config {
namespace {

// The context is built on first use and kept for the whole run. The error message is streamed only
// if the expectation fails, so result.error() is not evaluated for a good result.
const ShellContext& context() {
  static const ShellContext built = [] {
    auto result = build_shell_context();
    EXPECT_TRUE(result.ok()) << result.error().message;
    return std::move(result).value();
  }();
  return built;
}

// The row carries a predicate rather than an expected value because the checked fields differ in
// type.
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
        FieldCase{"version", [](auto& c) { return cfg(c).version == kShellVersion; }},
        FieldCase{"identifier", [](auto& c) { return cfg(c).identifier == "io.mervo.desktop"; }},
        // Plugins.
        FieldCase{"plugin_settings", [](auto& c) { return cfg(c).plugin_settings.empty(); }},
        // Package description.
        FieldCase{"package.name", [](auto& c) { return c.package.name == "Mervo"; }},
        FieldCase{"package.version", [](auto& c) { return c.package.version.to_string() == kShellVersion; }},
        FieldCase{"package.authors", [](auto& c) { return c.package.authors == "Mervo"; }},
        FieldCase{"package.description",
                  [](auto& c) { return c.package.description == "Mervo desktop app"; }},
        FieldCase{"package.package_name", [](auto& c) { return c.package.package_name == "mervo-desktop"; }},
        // Context.
        FieldCase{"default_window_icon",
                  [](auto& c) {
                    // A missing icon passes. A present one must be 32 by 32 with four bytes per
                    // pixel, so 4096 bytes.
                    auto& icon = c.default_window_icon;
                    return !icon ||
                           (icon->width == 32 && icon->height == 32 && icon->rgba.size() == 32 * 32 * 4);
                  }}),
    [](const testing::TestParamInfo<FieldCase>& info) {
      // GoogleTest accepts only letters, digits and underscores here, so "package.name" becomes
      // "package_name".
      std::string name;
      for (char ch : std::string(info.param.field))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// "0.0" has two numbers where a semantic version needs three. An unset version must fail as well,
// rather than fall back to a default.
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
