/*
 * Checks how script templates are filled in and which scripts, handlers and world name a web view
 * receives. One test renders a template directly; the other creates a Bridge, lets attach() fill a
 * WebviewOptions and then inspects the result. The position of a script in the list is part of
 * what is checked. The invoke key has to be in the first world script and in none of the user
 * scripts, so the two lists are examined separately.
 */
#include "bridge/page_scripts.h"

#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "lib/start_drag.h"
#include "platform/file_drop.h"

namespace mervo::bridge {
namespace {

TEST(PageScripts, RenderReplacesQuotedPlaceholdersWithJsonStrings) {
  // The double quotes belong to the placeholder: they are replaced together with the name by a
  // complete JSON string, which escapes the quote inside the value. The single-quoted form is
  // therefore left as it was.
  EXPECT_EQ(render_script("a(\"@@X@@\", \"@@X@@\", '@@X@@')", {{"X", "q\"</"}}),
            "a(\"q\\\"</\", \"q\\\"</\", '@@X@@')");
}

TEST(PageScripts, ComeInOrderBeforeTheWindowsOwnAndOnlyTheWorldCarriesTheKey) {
  // Fixed bytes give the same key on each run.
  std::array<std::uint8_t, 16> bytes{};
  bytes.fill(7);
  auto bridge = Bridge::create(BridgeParts{.identity = {"Mervo", "0.0.1", "io.mervo.desktop"},
                                           .app_plugins = {make_shell_plugin(shell_plugin_script())},
                                           .key = InvokeKey::from_bytes(bytes)});
  ASSERT_TRUE(bridge.ok());
  platform::WebviewOptions options;
  options.label = "main";
  // Added before attach() but expected last, so attach() has to put the bridge's scripts in front
  // of those already in the list.
  options.user_scripts = {std::string(desktop::drag_script())};
  (*bridge)->attach(options, "main");

  const std::vector<std::string_view> expected_sources = {"mervo-bridge/ipc_global.js",
                                                          "mervo-bridge/bridge_creation.js",
                                                          "mervo-bridge/transport.js",
                                                          "mervo-bridge/metadata.js",
                                                          "mervo-bridge/pattern.js",
                                                          "mervo-bridge/ipc.js",
                                                          "mervo-bridge/core.js",
                                                          "mervo-bridge/event_dispatch.js",
                                                          "mervo-bridge/plugin_shell_links.js",
                                                          "mervo-bridge/plugin_path.js",
                                                          "mervo-bridge/plugin_event.js",
                                                          "mervo-bridge/plugin_window_drag_region.js",
                                                          "mervo-bridge/plugin_webview_print.js",
                                                          "mervo-shell/start_drag.js"};
  // The loop indexes both lists by the same number, so unequal lengths must stop the test first.
  ASSERT_EQ(options.user_scripts.size(), expected_sources.size());
  const std::string& key = (*bridge)->dispatcher().key().text();
  int key_count = 0;
  for (std::size_t i = 0; i < expected_sources.size(); ++i) {
    const std::string& script = options.user_scripts[i];
    EXPECT_NE(script.find("//# sourceURL=" + std::string(expected_sources[i])), std::string::npos) << i;
    // A quote followed by @@ would be a placeholder that rendering did not fill.
    EXPECT_EQ(script.find("\"@@"), std::string::npos) << expected_sources[i];
    // The count runs over all user scripts and is compared with 0 after the loop. Each search
    // resumes one character after the last hit.
    for (auto at = script.find(key); at != std::string::npos; at = script.find(key, at + 1)) ++key_count;
  }
  EXPECT_EQ(key_count, 0);
  ASSERT_EQ(options.world_scripts.size(), 2u);
  EXPECT_EQ(options.script_world, "mervo-bridge");
  EXPECT_NE(options.world_scripts[0].find("const invokeKey = \"" + key + "\""), std::string::npos);
  EXPECT_EQ(options.world_scripts[0].find("\"@@"), std::string::npos);
  // The file-drop script shares the world and holds no key.
  const std::string& file_drop = options.world_scripts[1];
  EXPECT_NE(file_drop.find("//# sourceURL=mervo-bridge/file_drop_world.js"), std::string::npos);
  // The script must use the same global name as the platform code, so the expected text is built
  // from the platform's constant.
  EXPECT_NE(file_drop.find("const fileDropGlobal = \"" + std::string(platform::kFileDropWorldGlobal) + "\""),
            std::string::npos);
  EXPECT_EQ(file_drop.find("\"@@"), std::string::npos);
  EXPECT_EQ(file_drop.find(key), std::string::npos);
  // Indexes 3 and 4 are metadata.js and pattern.js in the list above; a script inserted before
  // them shifts both.
  EXPECT_NE(options.user_scripts[3].find("label: \"main\""), std::string::npos);
  EXPECT_NE(options.user_scripts[4].find("pattern: \"brownfield\""), std::string::npos);
  EXPECT_EQ(options.scheme_handlers.count("ipc"), 1u);
  EXPECT_EQ(options.world_message_handlers.count("ipc"), 1u);
}

}  // namespace
}  // namespace mervo::bridge
