/*
 * Runs the window and webview commands against a fake backend holding one window, "main", and
 * compares the JSON text of each reply. A fresh fixture registers the commands into two plugins
 * for each test, and run() sends a command to one of them. State changes made on the fake window,
 * such as its flags, show up in later commands of the same test.
 */
#include "bridge/commands/window_commands.h"

#include <gtest/gtest.h>

#include "plugin_test_call.h"
#include "support/fake_backend.h"

namespace mervo::bridge {
namespace {

class WindowCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = backend_.add_window("main");
    add_window_commands(window_plugin_);
    add_webview_commands(webview_plugin_);
  }

  // The default body is an empty object, so a command without a label has to find its window from
  // the call itself.
  PageCallReply run(const Plugin& plugin, const std::string& command, Json body = Json::object()) {
    return testing::run_plugin_command(plugin, command, std::move(body), &backend_);
  }

  testing_support::FakeBackend backend_;
  std::shared_ptr<testing_support::FakeWindow> window_;
  Plugin window_plugin_{"window"};
  Plugin webview_plugin_{"webview"};
};

// The toggle reports success as null in either case, so the reply cannot show whether anything
// happened. The first half therefore counts the maximize requests, and the second asks
// is_maximized after each toggle.
TEST_F(WindowCommandsTest, ToggleMaximizeLeavesAFixedSizeWindowAlone) {
  platform::WindowFlags flags;
  flags.resizable = false;
  window_->set_flags(flags);
  EXPECT_EQ(run(window_plugin_, "internal_toggle_maximize").json_text(), "null");
  EXPECT_EQ(window_->maximize_requests(), 0);

  flags.resizable = true;
  window_->set_flags(flags);
  EXPECT_EQ(run(window_plugin_, "internal_toggle_maximize").json_text(), "null");
  EXPECT_EQ(run(window_plugin_, "is_maximized").json_text(), "true");
  EXPECT_EQ(run(window_plugin_, "internal_toggle_maximize").json_text(), "null");
  EXPECT_EQ(run(window_plugin_, "is_maximized").json_text(), "false");
}

TEST_F(WindowCommandsTest, TargetsAndTheirFailures) {
  struct Case {
    const Plugin* plugin;
    const char* command;
    Json body;
    const char* json;
  };
  // An empty label and a null one reach the same window as "main". A label of the wrong type is an
  // argument error, while an unknown one is a missing window. Numbers are not read from strings,
  // so "1" is refused where 1 would do. Error texts are JSON strings too, hence the escaped
  // quotes.
  const Case cases[] = {
      {&window_plugin_, "is_resizable", Json{{"label", ""}}, "false"},
      {&window_plugin_, "is_resizable", Json{{"label", nullptr}}, "false"},
      {&window_plugin_, "is_resizable", Json{{"label", "main"}}, "false"},
      {&window_plugin_, "is_resizable", Json{{"label", "other"}}, "\"window not found\""},
      {&window_plugin_, "title", Json{{"label", 5}},
       "\"invalid args `label` for command `title`: invalid type: integer `5`, expected a string\""},
      // The fake window cannot tell its title: the shell's text comes back.
      {&window_plugin_, "title", Json::object(), "\"not supported by this window shell\""},
      {&window_plugin_, "monitor_from_point", Json{{"y", 1}},
       "\"invalid args `x` for command `monitor_from_point`: command monitor_from_point missing required key "
       "x\""},
      {&window_plugin_, "monitor_from_point", Json{{"x", "1"}, {"y", 1}},
       "\"invalid args `x` for command `monitor_from_point`: invalid type: string \\\"1\\\", expected f64\""},
      {&window_plugin_, "get_all_windows", Json::object(), "[\"main\"]"},
      {&webview_plugin_, "get_all_webviews", Json::object(),
       "[{\"window_label\":\"main\",\"label\":\"main\"}]"},
      {&webview_plugin_, "webview_size", Json{{"label", "other"}}, "\"webview not found\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(*c.plugin, c.command, c.body).json_text(), c.json) << c.command << " " << c.body.dump();
  }
  // These names must not be registered at all: find() gives null for them, rather than a command
  // that fails when called.
  for (const char* missing : {"activity_name", "scene_identifier"}) {
    EXPECT_EQ(window_plugin_.find(missing), nullptr);
  }
  EXPECT_EQ(webview_plugin_.find("internal_toggle_devtools"), nullptr);
}

}  // namespace
}  // namespace mervo::bridge
