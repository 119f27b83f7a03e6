// The table resolved from the shell's grant list, checked against the grants
// it must hold, and the resolution's refusals.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "built_table.h"
#include "permissions/permission_table.h"

namespace mervo::permissions {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Inside this namespace, testing means mervo::permissions::testing, which hides the GoogleTest
// namespace of the same name. That is why the matchers above are taken from ::testing with leading
// colons.
const PermissionTable& table() { return testing::built_table(); }

// The granted commands, by plugin.
const std::map<std::string, std::vector<std::string>>& granted_commands() {
  // The command lists must stay sorted, because they are compared whole with lists collected in
  // key order. Plugin names drop the core: prefix of their manifest, so core:window appears as
  // window. Its 30 commands are the 28 of the default set plus set_focus and start_dragging.
  static const std::map<std::string, std::vector<std::string>> granted = {
      {"app",
       {"bundle_type", "identifier", "mervo_version", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "set_focus",
        "start_dragging",
        "theme",
        "title"}},
  };
  return granted;
}

// Catalogue commands left out of the grant list, by plugin.
const std::map<std::string, std::vector<std::string>>& withheld_commands() {
  // Order does not matter here, since each name is merely looked up. Plugins whose catalogue
  // commands are all granted, such as event and menu, have no row. The counts are 7 for app, 14
  // for webview, 48 for window and 4 for shell, 73 in total.
  static const std::map<std::string, std::vector<std::string>> withheld = {
      {"app",
       {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
        "set_app_theme", "set_dock_visibility"}},
      {"webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
        "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
        "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
        "webview_show"}},
      {"window",
       {"center",
        "close",
        "create",
        "destroy",
        "hide",
        "maximize",
        "minimize",
        "request_user_attention",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focusable",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_simple_fullscreen",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "show",
        "start_resize_dragging",
        "toggle_maximize",
        "unmaximize",
        "unminimize"}},
      {"shell", {"execute", "kill", "spawn", "stdin_write"}},
  };
  return withheld;
}

// Counts commands over all plugins. The tests compare it with a fixed number, so that a name
// dropped from or added to the lists above by mistake is noticed.
std::size_t total(const std::map<std::string, std::vector<std::string>>& by_plugin) {
  std::size_t count = 0;
  for (const auto& [plugin, commands] : by_plugin) count += commands.size();
  return count;
}

// Takes each key apart and regroups the commands by plugin, so that the whole table can be
// compared with granted_commands() in one step. A missing command and an extra one both make the
// maps differ.
TEST(PermissionTable, HoldsExactlyTheGrantedCommands) {
  std::map<std::string, std::vector<std::string>> by_plugin;
  std::size_t grant_count = 0;
  for (const auto& [key, grants] : table().allowed_commands()) {
    // The prefix has to be confirmed first, because the split below skips a fixed seven
    // characters, the length of "plugin:".
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    const auto bar = key.find('|');
    ASSERT_NE(bar, std::string::npos) << key;
    // For plugin:window|title the bar is at index 13, so the plugin is the 6 characters from index
    // 7, window, and the command is the rest from index 14, title.
    by_plugin[key.substr(7, bar - 7)].push_back(key.substr(bar + 1));
    grant_count += grants.size();
  }
  EXPECT_EQ(table().allowed_commands().size(), 95u);
  EXPECT_EQ(total(granted_commands()), 95u);
  // Four grants for each of the 95 keys: one for local pages and three for remote patterns.
  EXPECT_EQ(grant_count, 380u);
  // Keys are in byte order, so each plugin's commands come out sorted.
  EXPECT_EQ(by_plugin, granted_commands());
}

// Checks the opposite direction to the test above: names known to the catalogue but not granted
// must have no key at all. A withheld command is therefore absent from the table rather than
// present with an empty list of grants.
TEST(PermissionTable, LeavesOutEveryWithheldCommandAndTheShellsOwn) {
  EXPECT_EQ(total(withheld_commands()), 73u);
  for (const auto& [plugin, commands] : withheld_commands()) {
    for (const std::string& command : commands) {
      EXPECT_FALSE(table().allowed_commands().contains("plugin:" + plugin + "|" + command))
          << plugin << "|" << command;
    }
  }
  // This name is looked up bare, without a plugin prefix or a bar, unlike the keys of plugin
  // commands.
  EXPECT_FALSE(table().allowed_commands().contains("start_drag"));
  // Granted plus withheld is the whole catalogue.
  std::size_t catalogue_commands = 0;
  // Each command has two permissions in the catalogue, so half of the 336 gives 168, which must
  // equal 95 granted plus 73 withheld. A command newly added to the catalogue fails this sum until
  // it is entered in one of the two lists.
  for (const auto& [name, manifest] : table().catalogue()) {
    catalogue_commands += manifest.permissions.size() / 2;
  }
  EXPECT_EQ(catalogue_commands, 95u + 73u);
}

TEST(PermissionTable, EveryKeyHasFourGrantsInContextOrder) {
  // The order is part of the check: the bare host comes first, then its www name, then the
  // wildcard for subdomains.
  const std::vector<std::string> remote_patterns = {"https://app.mervo.io/**", "https://www.app.mervo.io/**",
                                                    "https://*.app.mervo.io/**"};
  for (const auto& [key, grants] : table().allowed_commands()) {
    SCOPED_TRACE(key);
    // Guards the fixed indexes below, which would read past the end of a shorter list.
    ASSERT_EQ(grants.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<LocalContext>(grants[0].context));
    for (std::size_t i = 1; i < 4; ++i) {
      const auto* remote = std::get_if<RemoteContext>(&grants[i].context);
      // get_if gives null when the grant holds another kind of context, so the test has to stop
      // here before the pointer is followed.
      ASSERT_NE(remote, nullptr);
      EXPECT_EQ(remote->pattern_text, remote_patterns[i - 1]);
      EXPECT_NE(remote->pattern, nullptr);
    }
    for (const CommandGrant& grant : grants) {
      EXPECT_THAT(grant.window_patterns, ElementsAre("main"));
      EXPECT_TRUE(grant.webview_patterns.empty());
      // Opening an address is the one granted command limited by a scope. All four of its grants
      // carry the same id, which is the number command_scope() takes in the ScopesAndFlags test.
      if (key == "plugin:shell|open") {
        EXPECT_EQ(grant.scope_id, 1u);
      } else {
        EXPECT_FALSE(grant.scope_id.has_value());
      }
    }
  }
}

// Takes two commands from different plugins and compares their remote grants in pairs. Patterns
// are compiled once and shared, rather than compiled again for each of the 285 remote grants.
TEST(PermissionTable, CompiledPatternsAreSharedByEveryGrant) {
  const auto& start = table().allowed_commands().at("plugin:window|start_dragging");
  const auto& open = table().allowed_commands().at("plugin:shell|open");
  // Starts at 1 because grant 0 is local, and std::get would throw on it.
  for (std::size_t i = 1; i < 4; ++i) {
    // Compares the pointers and not the pattern texts, so two equal patterns compiled separately
    // would fail.
    EXPECT_EQ(std::get<RemoteContext>(start[i].context).pattern,
              std::get<RemoteContext>(open[i].context).pattern);
  }
}

TEST(PermissionTable, ScopesAndFlags) {
  // Each allowed value is a map with the single key url, and a deny list is present but empty. The
  // three patterns cover https, http and mailto addresses.
  const ScopeSet expected_open_scope{
      .allow = {ScopeValue{ScopeMap{{"url", ScopeValue{std::string("https://**")}}}},
                ScopeValue{ScopeMap{{"url", ScopeValue{std::string("http://**")}}}},
                ScopeValue{ScopeMap{{"url", ScopeValue{std::string("mailto:**")}}}}},
      .deny = {}};
  ASSERT_EQ(table().command_scopes().size(), 1u);
  // Id 1 must resolve before the next line dereferences the result. An id that is not in use, such
  // as 2, gives a null pointer, so callers have to check for it.
  ASSERT_NE(table().command_scope(1), nullptr);
  EXPECT_EQ(*table().command_scope(1), expected_open_scope);
  EXPECT_EQ(table().command_scope(2), nullptr);
  EXPECT_TRUE(table().denied_commands().empty());
  EXPECT_TRUE(table().global_scopes().empty());
  // Asking for the global scope of a plugin that has none gives an empty set, whereas an unknown
  // command scope id gives null.
  EXPECT_EQ(table().global_scope("shell"), ScopeSet{});
  EXPECT_FALSE(table().app_commands_need_grant());
  EXPECT_EQ(table().catalogue().size(), 11u);
}

TEST(PermissionTable, RemotePatternsFollowTheHostedHost) {
  auto other = build_permission_table("https://example.org/start?x=1");
  ASSERT_TRUE(other.ok()) << other.error().message;
  const auto& grants = other->allowed_commands().at("plugin:window|start_dragging");
  ASSERT_EQ(grants.size(), 4u);
  EXPECT_EQ(std::get<RemoteContext>(grants[1].context).pattern_text, "https://example.org/**");
  EXPECT_EQ(std::get<RemoteContext>(grants[2].context).pattern_text, "https://www.example.org/**");
  EXPECT_EQ(std::get<RemoteContext>(grants[3].context).pattern_text, "https://*.example.org/**");
}

TEST(PermissionTable, ResolutionRefusesBrokenGrantLists) {
  const std::string_view address = "https://app.mervo.io/";
  // Most rows keep the good start address and spoil the grant list. The last two do the reverse,
  // and their lists ask for no remote pages, which shows that the start address is checked even
  // when no pattern needs it.
  const struct {
    const char* grant_list;
    std::string_view start_address;
    const char* message_part;
  } cases[] = {
      {"not json", address, "grant list is not valid JSON"},
      {R"({"windows": ["main"]})", address, "grant list must be an object with a list"},
      {R"({"windows": ["main"], "local": true, "permissions": ["core:window:allow-fly"]})", address,
       "unknown permission core:window:allow-fly"},
      {R"({"windows": ["main"], "local": true, "permissions": ["allow-open"]})", address,
       "permission allow-open names no manifest"},
      {R"({"windows": ["main"], "local": true, "permissions": ["core:nothing:default"]})", address,
       "names an unknown manifest"},
      {R"({"windows": ["main"], "permissions": []})", address,
       "grant list covers neither local nor remote pages"},
      {R"({"windows": ["main"], "local": "yes", "permissions": []})", address,
       "grant list: local must be true or false"},
      {R"({"windows": "main", "local": true, "permissions": []})", address,
       "grant list: windows must be a list"},
      {R"({"windows": ["main"], "local": true, "permissions": [7]})", address,
       "grant list: a permission is a text or an object with an identifier"},
      {R"({"local": true, "permissions": []})", address, "grant list names no window and no web view"},
      {R"({"windows": ["main"], "remote": ["https://{hosted_host}/(unclosed"], "permissions": []})", address,
       "remote pattern https://app.mervo.io/(unclosed does not compile"},
      {R"({"windows": ["main"], "local": true, "permissions": [{"identifier": "shell:allow-open", "allow": "all"}]})",
       address, "scope allow of shell:allow-open must be a list"},
      {R"({"windows": ["main"], "local": true, "permissions": []})", "not an address",
       "hosted start address not an address does not parse"},
      {R"({"windows": ["main"], "local": true, "permissions": []})", "https://[::1]/",
       "has no plain domain host"},
  };
  // In the row with the unclosed bracket, {hosted_host} is replaced before compilation, so the
  // message shows app.mervo.io. The [::1] address does parse, but its host is an IP address and
  // not a domain name, hence a different message from the unreadable one.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.grant_list);
    // The real catalogue is passed each time, so a refusal comes from the grant list or the start
    // address of the row.
    auto result = resolve_permission_table(row.grant_list, built_in_catalogue_source(), row.start_address);
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error().message, HasSubstr(row.message_part));
  }
}

// A deny permission named in the grant list goes into the denied table under the same form of key
// as an allowed command. It adds nothing to the allowed table, where title remains the single
// entry.
TEST(PermissionTable, GrantedDenyPermissionsFillTheDeniedTable) {
  auto resolved = resolve_permission_table(
      R"({"windows": ["main"], "local": true,
          "permissions": ["core:window:deny-close", "core:window:allow-title"]})",
      built_in_catalogue_source(), "https://app.mervo.io/");
  ASSERT_TRUE(resolved.ok()) << resolved.error().message;
  EXPECT_THAT(resolved->denied_commands().size(), 1u);
  EXPECT_TRUE(resolved->denied_commands().contains("plugin:window|close"));
  EXPECT_EQ(resolved->allowed_commands().size(), 1u);
  EXPECT_TRUE(resolved->allowed_commands().contains("plugin:window|title"));
}

}  // namespace
}  // namespace mervo::permissions
