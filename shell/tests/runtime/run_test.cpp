/*
 * Checks the order of a run and how its failures are reported. run_until_exit starts the plugins,
 * then enters the backend's run, which calls the setup hook once it is ready and finally yields
 * the exit code. An error from the hook is reported as a setup failure, and one from a plugin or
 * the backend as a run failure. Menu actions handed out during the run can outlive it, but do
 * nothing afterwards.
 */
#include "runtime/run.h"

#include <gtest/gtest.h>

#include "runtime/app.h"
#include "support/fake_backend.h"

namespace mervo::runtime {
namespace {

using testing_support::FakeBackend;

config::ShellContext built_context() {
  auto context = config::build_shell_context();
  EXPECT_TRUE(context.ok());
  return std::move(context).value();
}

struct RunCase {
  const char* name;
  Result<int> backend_answer;
  Status hook_answer;
  // Expected.
  int hook_calls;
  // When set, the run must succeed with this code and the two fields below are not compared; when
  // empty, the run must fail and they are.
  std::optional<int> exit_code;
  RunFailure::Kind failure_kind;
  const char* description;
};

class RunTest : public testing::TestWithParam<RunCase> {};

TEST_P(RunTest, RunsTheSetupHookOnceAndReportsFailuresByKind) {
  const RunCase& c = GetParam();
  FakeBackend backend;
  backend.run_answer = c.backend_answer;
  int hook_calls = 0;
  Assembly assembly;
  assembly.set_setup_hook([&](App& app) -> Status {
    ++hook_calls;
    EXPECT_EQ(app.config().identifier, "io.mervo.desktop");
    // Compares addresses, so the application must use the very backend it was given.
    EXPECT_EQ(&app.backend(), &backend);
    return c.hook_answer;
  });

  // Starts as run, so only the hook_fails row proves that the kind is written; the plugin test
  // below starts from setup to prove the opposite case.
  RunFailure::Kind kind = RunFailure::Kind::run;
  auto result = run_until_exit(std::move(assembly), built_context(), backend, &kind);

  EXPECT_EQ(backend.runs, 1);
  EXPECT_EQ(hook_calls, c.hook_calls);
  if (c.exit_code) {
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(*result, *c.exit_code);
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(kind, c.failure_kind);
    // describe() puts a phrase about the setup hook before the message of a setup failure and
    // leaves that of a run failure as it is.
    EXPECT_EQ((RunFailure{kind, result.error()}.describe()), c.description);
  }
}

// In the last row the fake returns its error before calling on_ready, so the hook count is 0
// although the backend's run was entered once.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunTest,
    testing::Values(RunCase{"loop_ends_with_its_code", 7, Status{}, 1, 7, RunFailure::Kind::run, ""},
                    RunCase{"hook_fails", 0, Status{make_error("menu item failed")}, 1, std::nullopt,
                            RunFailure::Kind::setup, "error encountered during setup hook: menu item failed"},
                    RunCase{"toolkit_cannot_start", Result<int>(make_error("cannot open the display")),
                            Status{}, 0, std::nullopt, RunFailure::Kind::run, "cannot open the display"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunPlugins, StartWithTheirSettingsAndAFailureStopsTheRunBeforeTheLoop) {
  FakeBackend backend;
  config::ShellContext context = built_context();
  // Settings are filed under the plugin's name, and the initializer must receive just this entry.
  context.config.plugin_settings["shell"] = bridge::Json{{"open", "(unclosed"}};
  std::vector<bridge::Json> seen;
  Assembly assembly;
  assembly.register_plugin(Plugin("shell").set_initializer([&](const bridge::Json& settings) -> Status {
    seen.push_back(settings);
    // A fixed error, not the result of checking the pattern; it must come back from the run word
    // for word.
    return make_error("invalid regex ^(unclosed$: reason");
  }));
  assembly.register_plugin(Plugin("other"));
  int hook_calls = 0;
  assembly.set_setup_hook([&](App&) -> Status {
    ++hook_calls;
    return {};
  });
  RunFailure::Kind kind = RunFailure::Kind::setup;
  auto result = run_until_exit(std::move(assembly), std::move(context), backend, &kind);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(kind, RunFailure::Kind::run);
  EXPECT_EQ(result.error().message, "invalid regex ^(unclosed$: reason");
  EXPECT_EQ(seen, (std::vector<bridge::Json>{bridge::Json{{"open", "(unclosed"}}}));
  EXPECT_EQ(backend.runs, 0);
  EXPECT_EQ(hook_calls, 0);
}

TEST(RunMenuActionsTest, ItemsCarryTheShellsActionsWhileTheApplicationLives) {
  FakeBackend backend;
  std::vector<std::string> heard;
  Assembly assembly;
  assembly.set_menu_actions([&](std::string_view id) -> MenuAction {
    if (id != "reload") return nullptr;
    return [&](App& app) { heard.push_back("reload " + app.config().identifier); };
  });
  // Declared outside the hook so that it is still there to be called after the run has ended.
  menu::ItemAction reload;
  assembly.set_setup_hook([&](App& app) -> Status {
    EXPECT_FALSE(app.menu_action("other"));
    reload = app.menu_action("reload");
    EXPECT_TRUE(reload);
    // Items that pages build get the same action.
    auto page_bridge = app.page_bridge();
    EXPECT_TRUE(page_bridge.ok());
    if (page_bridge.ok()) {
      // Runs the action as a page's item would; together with the direct call below it accounts
      // for the two entries in heard.
      menu::ItemAction page_reload = (*page_bridge)->menus().item_action("reload");
      EXPECT_TRUE(page_reload);
      if (page_reload) page_reload();
      EXPECT_FALSE((*page_bridge)->menus().item_action("other"));
    }
    if (reload) reload();
    return {};
  });
  // The failure kind is optional, so a caller that does not need it may pass null.
  ASSERT_TRUE(run_until_exit(std::move(assembly), built_context(), backend, nullptr).ok());
  EXPECT_EQ(heard, (std::vector<std::string>{"reload io.mervo.desktop", "reload io.mervo.desktop"}));
  // The action holds the application, which is gone after the run.
  ASSERT_TRUE(reload);
  // The action is still callable but no longer finds its application, so heard stays at 2.
  reload();
  EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
}  // namespace mervo::runtime
