/*
 * Checks which addresses may be opened outside the application and how they are passed on. An
 * OpenRule built from a setting decides, and the shell plugin's open command, new-window requests
 * and dialog links all ask a rule before they use a Launcher. FakeLauncher records launches and
 * starts nothing, so a test can compare the full list and see that a refused address left none. A
 * rule shared with the plugin changes when the plugin is initialized, which is how the setting
 * reaches the other two paths.
 */
#include "bridge/commands/shell_open.h"

#include <gtest/gtest.h>

#include <mutex>

#include "bridge/commands/builtin_plugins.h"

namespace mervo::bridge {
namespace {

// The expression that refused the address follows directly, so the space at the end is part of the
// text.
const std::string kRefusal = "Scoped command argument at position 0 was found, but failed regex validation ";

// No application means the launch came through open_detached. The defaulted comparison lets whole
// lists of launches be compared at once.
struct Launch {
  std::string target;
  std::optional<std::string> application;
  bool operator==(const Launch&) const = default;
};

class FakeLauncher : public platform::Launcher {
 public:
  Status open_detached(const std::string& target) override { return record({target, std::nullopt}); }
  Status open_with(const std::string& target, const std::string& application) override {
    return record({target, application});
  }
  std::vector<Launch> launches;
  // When set, both open methods return this text as their error.
  std::optional<std::string> failure;

 private:
  Status record(Launch launch) {
    // Recorded before the failure is returned, so a launch that fails still shows as attempted.
    launches.push_back(std::move(launch));
    if (failure) return Error{*failure};
    return {};
  }
};

struct TargetCase {
  std::string target;
  bool allowed;
};

class DefaultOpenRule : public ::testing::TestWithParam<TargetCase> {};

TEST_P(DefaultOpenRule, MatchesFromTheFirstCharacter) {
  // A null setting selects the default rule.
  auto rule = OpenRule::from_setting(nullptr);
  ASSERT_TRUE(rule.ok());
  EXPECT_EQ(rule->allows(GetParam().target), GetParam().allowed) << GetParam().target;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, DefaultOpenRule,
    ::testing::Values(
        TargetCase{"https://mervo.io/", true}, TargetCase{"http://a.b", true}, TargetCase{"https://ab", true},
        TargetCase{"https://a", false}, TargetCase{"https://", false}, TargetCase{"HTTPS://mervo.io", false},
        TargetCase{"file:///etc/hosts", false}, TargetCase{"mervo://localhost/", false},
        TargetCase{"javascript:alert(1)", false}, TargetCase{"/etc/hosts", false},
        TargetCase{"-a https://x.y", false}, TargetCase{" https://x.y", false}, TargetCase{"mailto:a", false},
        TargetCase{"mailto:ab", true}, TargetCase{"mailto:a@b.c", true}, TargetCase{"tel:1", false},
        TargetCase{"tel:12", true}, TargetCase{"tel:+12", false}, TargetCase{"https://_x", true},
        // Unicode word characters: letters, digits, marks, connector punctuation.
        TargetCase{"https://é", false}, TargetCase{"https://éa", true}, TargetCase{"https://\u0661x", true},
        TargetCase{"https://\u0301x", true}, TargetCase{"https://\u203fx", true},
        TargetCase{"https://-x", false}, TargetCase{"https://\u00b2x", false},
        // "." is anything but a line feed.
        TargetCase{"https://a\n", false}, TargetCase{"https://a\nb", false}, TargetCase{"https://a\r", true},
        TargetCase{"https://a\u2028", true}));

// The setting is wrapped in ^ and $, so it has to describe the whole address. The leading "x"
// fails at the start, and the text with a line feed fails because ".*" stops there, short of the
// end.
TEST(OpenRule, CustomExpressionIsAnchoredAtBothEnds) {
  auto rule = OpenRule::from_setting("https://docs\\.mervo\\.io/.*");
  ASSERT_TRUE(rule.ok());
  EXPECT_EQ(rule->expression(), "^https://docs\\.mervo\\.io/.*$");
  EXPECT_TRUE(rule->allows("https://docs.mervo.io/start"));
  EXPECT_FALSE(rule->allows("xhttps://docs.mervo.io/"));
  EXPECT_FALSE(rule->allows("https://docs.mervo.io/a\nb"));
}

// True gives the default expression. False refuses even an address that the default rule allows.
TEST(OpenRule, SettingsTrueAndFalse) {
  auto allowed = OpenRule::from_setting(true);
  ASSERT_TRUE(allowed.ok());
  EXPECT_EQ(allowed->expression(), kDefaultOpenExpression);
  auto denied = OpenRule::from_setting(false);
  ASSERT_TRUE(denied.ok());
  EXPECT_TRUE(denied->denies_all());
  EXPECT_FALSE(denied->allows("https://mervo.io/"));
}

// The message quotes the expression with its anchors added, not as it was set. Only the start is
// compared, since the reason after the colon is the regex library's own wording.
TEST(OpenRule, ExpressionThatDoesNotCompileIsRefusedWithItsText) {
  auto rule = OpenRule::from_setting("(https");
  ASSERT_FALSE(rule.ok());
  EXPECT_TRUE(rule.error().message.starts_with("invalid regex ^(https$: ")) << rule.error().message;
}

// Case is ignored in the lookup, but the result has the listed spelling, so "SAFARI" gives
// "Safari". "chrome" is a second name for "Google Chrome". Spaces are not trimmed, which is why
// "safari " is unknown.
TEST(ProgramNames, ComparedWithoutCase) {
  EXPECT_EQ(application_for_program("SAFARI"), "Safari");
  EXPECT_EQ(application_for_program("Google Chrome"), "Google Chrome");
  EXPECT_EQ(application_for_program("chrome"), "Google Chrome");
  EXPECT_EQ(application_for_program("Xdg-Open"), "xdg-open");
  EXPECT_EQ(application_for_program("FIREFOX"), "Firefox");
  EXPECT_EQ(application_for_program("opera"), std::nullopt);
  EXPECT_EQ(application_for_program("safari "), std::nullopt);
}

struct OpenCall {
  std::string name;
  Json settings;  // the shell plugin's settings
  Json arguments;
  std::optional<std::string> error;  // nullopt: answers null
  // Launches the call must leave behind; empty for calls refused before the launcher is reached.
  std::vector<Launch> launches;
};

class OpenCommand : public ::testing::TestWithParam<OpenCall> {};

TEST_P(OpenCommand, ChecksThenHandsOverToTheLauncher) {
  const OpenCall& c = GetParam();
  auto launcher = std::make_shared<FakeLauncher>();
  Plugin plugin = make_shell_plugin("", launcher);
  // Initialization has to come before the call, because it turns the row's settings into the rule
  // that the command checks.
  ASSERT_TRUE(plugin.initialize(c.settings).ok());
  // The command is run with neither a backend nor a channel store.
  Invocation invocation(PageCall{.command = "plugin:shell|open", .body = c.arguments}, "open", nullptr,
                        nullptr);
  PageCallReply reply = plugin.find("open")->run(invocation);
  if (c.error) {
    EXPECT_EQ(reply.json_text(), to_json_text(*c.error));
    EXPECT_FALSE(reply.ok());
  } else {
    EXPECT_EQ(reply.json_text(), "null");
  }
  // Compared for failures too, so a call that reports an error but has already launched something
  // does not pass.
  EXPECT_EQ(launcher->launches, c.launches);
}

// A null `with` counts as absent, while an unknown program or one that is not text stops the call
// even though the address is allowed. Refusals end with the expression in force: the default, the
// deny-all one, or the custom one with anchors, so "mervo:.*" appears as "^mervo:.*$". The row
// names become test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Calls, OpenCommand,
    ::testing::Values(
        OpenCall{"default_handler",
                 nullptr,
                 {{"path", "https://mervo.io/"}},
                 std::nullopt,
                 {{"https://mervo.io/", std::nullopt}}},
        OpenCall{"named_program",
                 nullptr,
                 {{"path", "https://mervo.io/"}, {"with", "SAFARI"}},
                 std::nullopt,
                 {{"https://mervo.io/", "Safari"}}},
        OpenCall{"null_with_is_absent",
                 nullptr,
                 {{"path", "tel:12"}, {"with", nullptr}},
                 std::nullopt,
                 {{"tel:12", std::nullopt}}},
        OpenCall{"unknown_program",
                 nullptr,
                 {{"path", "https://mervo.io/"}, {"with", "opera"}},
                 "invalid args `with` for command `open`: unknown program opera",
                 {}},
        OpenCall{"with_not_text",
                 nullptr,
                 {{"path", "https://mervo.io/"}, {"with", 1}},
                 "invalid args `with` for command `open`: invalid type: integer `1`, expected a string",
                 {}},
        OpenCall{"missing_path",
                 nullptr,
                 Json::object(),
                 "invalid args `path` for command `open`: command open missing required key path",
                 {}},
        OpenCall{"file_address",
                 nullptr,
                 {{"path", "file:///etc/hosts"}},
                 kRefusal + std::string(kDefaultOpenExpression),
                 {}},
        OpenCall{"denied_by_setting",
                 {{"open", false}},
                 {{"path", "https://mervo.io/"}},
                 kRefusal + std::string(kDenyAllOpenExpression),
                 {}},
        OpenCall{"custom_expression",
                 {{"open", "mervo:.*"}},
                 {{"path", "mervo:x"}},
                 std::nullopt,
                 {{"mervo:x", std::nullopt}}},
        OpenCall{"custom_expression_refuses",
                 {{"open", "mervo:.*"}},
                 {{"path", "https://mervo.io/"}},
                 kRefusal + "^mervo:.*$",
                 {}}),
    [](const auto& info) { return info.param.name; });

// The plugin is not initialized here, and the address still reaches the launcher under the rule it
// starts with. The launcher's error becomes the reply as a JSON string, hence the quotes in the
// expected text.
TEST(OpenCommand, LauncherFailureIsTheCallsFailure) {
  auto launcher = std::make_shared<FakeLauncher>();
  launcher->failure = "No such file or directory";
  Plugin plugin = make_shell_plugin("", launcher);
  Invocation invocation(PageCall{.body = Json{{"path", "https://mervo.io/"}}}, "open", nullptr, nullptr);
  EXPECT_EQ(plugin.find("open")->run(invocation).json_text(), "\"No such file or directory\"");
}

// A bad expression is reported when the plugin starts, not at the first open call. A number is
// refused as well, being neither a boolean nor an expression.
TEST(OpenCommand, PluginStartFailsOnAnExpressionThatDoesNotCompile) {
  Plugin plugin = make_shell_plugin("", std::make_shared<FakeLauncher>());
  Status started = plugin.initialize(Json{{"open", "[a"}});
  ASSERT_FALSE(started.ok());
  EXPECT_TRUE(started.error().message.starts_with("invalid regex ^[a$: ")) << started.error().message;
  EXPECT_FALSE(plugin.initialize(Json{{"open", 3}}).ok());
}

TEST(NewWindowRequest, OnlyWebAddressesTheRuleAllowsReachTheLauncher) {
  const std::vector<std::pair<std::string, bool>> cases = {{"https://example.com/", true},
                                                           {"http://example.com/a?b", true},
                                                           {"file:///etc/passwd", false},
                                                           {"mailto:someone@mervo.io", false},
                                                           {"tel:123456", false},
                                                           {"about:blank", false},
                                                           {"javascript:alert(1)", false},
                                                           {"https://a", false},
                                                           {"", false}};
  FakeLauncher launcher;
  auto rule = OpenRule::from_setting(nullptr);
  ASSERT_TRUE(rule.ok());
  std::vector<Launch> expected;
  for (const auto& [url, opens] : cases) {
    EXPECT_EQ(open_new_window_request(*rule, &launcher, url).ok(), opens) << url;
    // Built from the same table, so the launcher must have received exactly the allowed addresses,
    // unchanged and in order, with no application named.
    if (opens) expected.push_back({url, std::nullopt});
  }
  EXPECT_EQ(launcher.launches, expected);
}

TEST(NewWindowRequest, TheSharedRuleFollowsThePluginsSetting) {
  auto launcher = std::make_shared<FakeLauncher>();
  // The test and the plugin hold the same OpenRule object. Initializing with false has to change
  // that object in place; if the plugin switched to a rule of its own, this one would still allow
  // the address.
  auto rule = std::make_shared<OpenRule>(*OpenRule::from_setting(nullptr));
  Plugin plugin = make_shell_plugin("", launcher, rule);
  ASSERT_TRUE(plugin.initialize(Json{{"open", false}}).ok());
  EXPECT_FALSE(open_new_window_request(*rule, launcher.get(), "https://example.com/").ok());
  EXPECT_TRUE(launcher->launches.empty());
}

// The two ways of opening are compared with each other under three settings, so a change to one
// alone fails here. With the default rule the web and mailto links open, with false none do, and
// with "steam:.*" just the steam link does.
TEST(DialogLink, OpensExactlyWhatTheOpenCommandOpens) {
  const std::vector<std::string> links = {"https://mervo.io/about",
                                          "http://example.com/",
                                          "mailto:someone@mervo.io",
                                          "file:///home/user/Downloads/run.desktop",
                                          "mervo://localhost/offline.html",
                                          "steam://run/1",
                                          "javascript:alert(1)",
                                          "/etc/passwd",
                                          ""};
  for (const Json& settings : {Json(nullptr), Json{{"open", false}}, Json{{"open", "steam:.*"}}}) {
    // The command and the dialog link get separate launchers, so their lists can be compared after
    // the loop, while both use the one rule that initialize() has set.
    auto command_launcher = std::make_shared<FakeLauncher>();
    auto rule = std::make_shared<OpenRule>(*OpenRule::from_setting(nullptr));
    Plugin plugin = make_shell_plugin("", command_launcher, rule);
    ASSERT_TRUE(plugin.initialize(settings).ok());
    FakeLauncher link_launcher;
    for (const std::string& link : links) {
      Invocation invocation(PageCall{.body = Json{{"path", link}}}, "open", nullptr, nullptr);
      const bool command_opened = plugin.find("open")->run(invocation).ok();
      Status link_opened = open_dialog_link(*rule, &link_launcher, link);
      EXPECT_EQ(link_opened.ok(), command_opened) << settings.dump() << " " << link;
      if (!link_opened.ok()) {
        // The answers agree but the texts do not: a dialog link's refusal names the link, the
        // command's names the expression.
        EXPECT_EQ(link_opened.error().message, "the open rule refuses the link " + link);
      }
    }
    EXPECT_EQ(link_launcher.launches, command_launcher->launches) << settings.dump();
  }
  // The default rule allows this address, so the error comes from the null launcher, which is
  // reported as a failure and not dereferenced.
  EXPECT_EQ(open_dialog_link(*OpenRule::from_setting(nullptr), nullptr, "https://mervo.io/").error().message,
            "no launcher is available");
}

}  // namespace
}  // namespace mervo::bridge
