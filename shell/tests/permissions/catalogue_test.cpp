// The catalogue compiled into the shell, checked against the manifests it is
// meant to describe, and the catalogue reader's refusals.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "permissions/catalogue.h"

namespace mervo::permissions {
namespace {

using ::testing::ElementsAreArray;

// The first call builds the catalogue and later calls return the same object. A failed build is
// recorded with EXPECT, since ASSERT would return without a value from a lambda that must return
// one; the tests then run on against an empty catalogue.
const PermissionCatalogue& catalogue() {
  static const PermissionCatalogue built = [] {
    auto result = built_in_catalogue();
    EXPECT_TRUE(result.ok()) << result.error().message;
    return result.ok() ? result.value() : PermissionCatalogue{};
  }();
  return built;
}

// One row per manifest. The permissions figure is twice the commands figure, because a command
// yields an allow and a deny permission; default_entries is independent of both. For core:window
// that is 78 commands, 156 permissions and 28 default entries.
struct ManifestCounts {
  const char* name;
  std::size_t commands;
  std::size_t permissions;
  std::size_t default_entries;
};

TEST(Catalogue, HasElevenManifestsWithTheirCounts) {
  // Rows must stay in the byte order of the manifest names, because the loop below steps through
  // them and the catalogue side by side. A new manifest has to be inserted at its sorted place,
  // not appended.
  const ManifestCounts expected[] = {
      {"core", 0, 0, 9},           {"core:app", 15, 30, 8},
      {"core:event", 4, 8, 4},     {"core:image", 5, 10, 5},
      {"core:menu", 22, 44, 22},   {"core:path", 8, 16, 8},
      {"core:resources", 1, 2, 1}, {"core:tray", 12, 24, 12},
      {"core:webview", 18, 36, 4}, {"core:window", 78, 156, 28},
      {"shell", 5, 10, 1},
  };
  // Equal sizes are required before the walk starts, so that the iterator does not run past the
  // end of the catalogue while rows remain.
  ASSERT_EQ(catalogue().size(), std::size(expected));
  auto manifest = catalogue().begin();
  std::size_t total_permissions = 0;
  for (const ManifestCounts& row : expected) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(manifest, catalogue().end());
    EXPECT_EQ(manifest->first, row.name);  // key order
    std::size_t allow_count = 0;
    for (const auto& [identifier, permission] : manifest->second.permissions) {
      // Only the allow half is counted, which gives the number of commands. Together with the size
      // check below, this leaves an equal number of identifiers without the allow prefix.
      if (identifier.starts_with("allow-")) ++allow_count;
    }
    EXPECT_EQ(allow_count, row.commands);
    EXPECT_EQ(manifest->second.permissions.size(), row.permissions);
    EXPECT_EQ(manifest->second.default_set.permissions.size(), row.default_entries);
    total_permissions += manifest->second.permissions.size();
    ++manifest;
  }
  // The sum over the rows is 30 + 8 + 10 + 44 + 16 + 2 + 24 + 36 + 156 + 10 = 336, which stands
  // for 168 commands.
  EXPECT_EQ(total_permissions, 336u);
}

TEST(Catalogue, EveryCommandHasAnAllowAndADenyPermissionNamedWithHyphens) {
  for (const auto& [manifest_name, manifest] : catalogue()) {
    SCOPED_TRACE(manifest_name);
    EXPECT_TRUE(manifest.permission_sets.empty());
    EXPECT_FALSE(manifest.global_scope_schema.has_value());
    EXPECT_EQ(manifest.default_set.identifier, "default");
    EXPECT_EQ(manifest.default_set.description, "");
    for (const auto& [identifier, permission] : manifest.permissions) {
      SCOPED_TRACE(identifier);
      EXPECT_EQ(permission.identifier, identifier);
      // One set field is enough to make the whole expression true, so a failure here does not tell
      // which of the five it was.
      EXPECT_FALSE(permission.version || permission.description || permission.scope_allow ||
                   permission.scope_deny || permission.platforms);
      // An identifier without the allow prefix is taken to be a deny permission. One with some
      // other prefix is still caught, because the name comparison below builds the expected text
      // with deny- in front.
      const bool allow = identifier.starts_with("allow-");
      const auto& own = allow ? permission.commands.allow : permission.commands.deny;
      const auto& other = allow ? permission.commands.deny : permission.commands.allow;
      // Must stop the test when the list is empty, since front() below is undefined on an empty
      // vector.
      ASSERT_EQ(own.size(), 1u);
      EXPECT_TRUE(other.empty());
      const std::string command = own.front();
      // The identifier is rebuilt from the command it governs: set_icon under allow must give
      // allow-set-icon. The command itself keeps its underscores.
      EXPECT_EQ(identifier, (allow ? "allow-" : "deny-") + kebab_case(command));
      EXPECT_EQ(identifier.find('_'), std::string::npos);
      // Looking up the opposite permission from both sides proves that they come in pairs. The
      // permission table tests rely on this when they halve the number of permissions to count
      // commands.
      const std::string twin = (allow ? "deny-" : "allow-") + kebab_case(command);
      EXPECT_TRUE(manifest.permissions.contains(twin));
    }
  }
  // These two names are written out in full, so the spelling is also checked without going through
  // kebab_case, which the loop above uses for its expected values.
  const Permission& help_menu =
      catalogue().at("core:menu").permissions.at("allow-set-as-help-menu-for-nsapp");
  EXPECT_THAT(help_menu.commands.allow, ElementsAreArray({"set_as_help_menu_for_nsapp"}));
  EXPECT_THAT(catalogue().at("core:app").permissions.at("deny-mervo-version").commands.deny,
              ElementsAreArray({"mervo_version"}));
}

TEST(Catalogue, DefaultSetsInStoredOrder) {
  // The entries of each list are in the order the catalogue stores them, which is not
  // alphabetical: core:path:default comes before core:app:default. The core manifest has no
  // permissions of its own, and its entries name the default sets of other manifests.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"core",
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       {"allow-version", "allow-name", "allow-mervo-version", "allow-identifier", "allow-bundle-type",
        "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
      {"core:event", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image", {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu",
       {"allow-new",
        "allow-append",
        "allow-prepend",
        "allow-insert",
        "allow-remove",
        "allow-remove-at",
        "allow-items",
        "allow-get",
        "allow-popup",
        "allow-create-default",
        "allow-set-as-app-menu",
        "allow-set-as-window-menu",
        "allow-text",
        "allow-set-text",
        "allow-is-enabled",
        "allow-set-enabled",
        "allow-set-accelerator",
        "allow-set-as-windows-menu-for-nsapp",
        "allow-set-as-help-menu-for-nsapp",
        "allow-is-checked",
        "allow-set-checked",
        "allow-set-icon"}},
      {"core:path",
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
        "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:resources", {"allow-close"}},
      {"core:tray",
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
        "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
        "allow-set-icon-as-template", "allow-set-icon-with-as-template",
        "allow-set-show-menu-on-left-click"}},
      {"core:webview",
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
        "allow-internal-toggle-devtools"}},
      {"core:window", {"allow-get-all-windows",    "allow-scale-factor",
                       "allow-inner-position",     "allow-outer-position",
                       "allow-inner-size",         "allow-outer-size",
                       "allow-is-fullscreen",      "allow-is-minimized",
                       "allow-is-maximized",       "allow-is-focused",
                       "allow-is-decorated",       "allow-is-resizable",
                       "allow-is-maximizable",     "allow-is-minimizable",
                       "allow-is-closable",        "allow-is-visible",
                       "allow-is-enabled",         "allow-title",
                       "allow-current-monitor",    "allow-primary-monitor",
                       "allow-monitor-from-point", "allow-available-monitors",
                       "allow-cursor-position",    "allow-theme",
                       "allow-is-always-on-top",   "allow-activity-name",
                       "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
      {"shell", {"allow-open"}},
  };
  // Walks the expected names, so a manifest absent from this map would go unnoticed here; the
  // count test above pins the full set of eleven.
  for (const auto& [name, entries] : expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(catalogue().contains(name));
    // ElementsAreArray compares position by position, so a reordered default set fails as well as
    // a changed one.
    EXPECT_THAT(catalogue().at(name).default_set.permissions, ElementsAreArray(entries));
  }
}

TEST(Catalogue, ReaderRefusesBrokenSources) {
  // Each source breaks one rule of the reader. Listing open twice would produce allow-open twice,
  // which is the name the message reports. In the last row open yields allow-open and deny-open,
  // so the default entry allow-close refers to nothing.
  const struct {
    const char* source;
    const char* message_part;
  } cases[] = {
      {"{", "catalogue is not valid JSON"},
      {"[]", "catalogue must be an object of manifests"},
      {R"({"m": {"commands": []}})", "manifest m needs \"commands\" and \"default\""},
      {R"({"m": {"commands": "open", "default": []}})", "commands of manifest m must be a list"},
      {R"({"m": {"commands": [1], "default": []}})", "commands of manifest m must be a list"},
      {R"({"m": {"commands": ["open", "open"], "default": []}})",
       "manifest m has two permissions named allow-open"},
      {R"({"m": {"commands": [""], "default": []}})", "manifest m lists an empty command name"},
      {R"({"m": {"commands": ["open"], "default": ["allow-close"]}})",
       "default set of manifest m names unknown permission allow-close"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.source);
    auto result = read_catalogue(row.source);
    // Ends the whole test at the first source that is accepted, because a successful result has no
    // error message to read below.
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error().message, ::testing::HasSubstr(row.message_part));
  }
}

}  // namespace
}  // namespace mervo::permissions
