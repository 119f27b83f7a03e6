// The access check: origin classification, identifier split, and the whole
// decision over the kinds of calling page and command the shell meets.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "built_table.h"
#include "permissions/access_check.h"
#include "permissions/permission_table.h"
#include "url/url.h"

namespace mervo::permissions {
namespace {

using ::testing::ElementsAre;

const PermissionTable& table() { return testing::built_table(); }

// ASSERT_TRUE cannot be used in a function that returns a value, so a failed parse is only
// recorded and value() is still reached. Pass only addresses that parse.
url::Url address(std::string_view text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.value();
}

// Classifies with no custom schemes given; a test that needs registered ones calls classify_origin
// itself.
CallOrigin origin_of(std::string_view page_address) { return classify_origin(address(page_address)); }

TEST(ClassifyOrigin, LocalOnlyOnThePrivatePageAddressOrARegisteredScheme) {
  const struct {
    const char* page_address;
    bool local;
  } cases[] = {
      {"mervo://localhost/", true},
      {"mervo://localhost", true},
      {"mervo://localhost/index.html?x#y", true},
      {"mervo://localhost:9/", true},
      {"mervo://localhost.evil.test/", false},
      {"mervo://localhost@evil.test/", false},
      {"mervo://other/", false},
      {"mervo:localhost", false},
      {"https://localhost/", false},
      {"http://localhost/", false},
      {"https://app.mervo.io/", false},
      {"app://localhost/", false},
      {"file:///index.html", false},
      {"about:blank", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.page_address);
    EXPECT_EQ(std::holds_alternative<LocalOrigin>(origin_of(row.page_address)), row.local);
  }
  const CustomSchemeRegistry registered = {"app"};
  EXPECT_TRUE(std::holds_alternative<LocalOrigin>(classify_origin(address("app://anything/"), registered)));
  EXPECT_TRUE(
      std::holds_alternative<RemoteOrigin>(classify_origin(address("https://app.mervo.io/"), registered)));
}

// The address is carried whole, with path, query and fragment, and not cut down to its origin.
TEST(ClassifyOrigin, RemoteCarriesThePageAddress) {
  const CallOrigin origin = origin_of("https://app.mervo.io/a?b#c");
  ASSERT_TRUE(std::holds_alternative<RemoteOrigin>(origin));
  EXPECT_EQ(std::get<RemoteOrigin>(origin).page_address.href(), "https://app.mervo.io/a?b#c");
}

// The prefix "plugin:" is matched by case. After it, the plugin name runs to the first bar and the
// command to the next one, and the rest is dropped, so "start_dragging|extra|more" gives
// "start_dragging". A missing part becomes an empty string instead of an error, and text without
// the prefix is an application command kept whole, bars included.
TEST(SplitCommandIdentifier, PluginAndApplicationCommands) {
  const struct {
    const char* identifier;
    SplitIdentifier expected;
  } cases[] = {
      {"plugin:window|start_dragging", PluginCommand{"window", "start_dragging"}},
      {"plugin:window|start_dragging|extra|more", PluginCommand{"window", "start_dragging"}},
      {"plugin:window", PluginCommand{"window", ""}},
      {"plugin:window|", PluginCommand{"window", ""}},
      {"plugin:|close", PluginCommand{"", "close"}},
      {"plugin:", PluginCommand{"", ""}},
      {"plugin:__MERVO_CHANNEL__|fetch", PluginCommand{"__MERVO_CHANNEL__", "fetch"}},
      {"plugin", ApplicationCommand{"plugin"}},
      {"plugin|window", ApplicationCommand{"plugin|window"}},
      {"Plugin:window|start_dragging", ApplicationCommand{"Plugin:window|start_dragging"}},
      {"start_drag", ApplicationCommand{"start_drag"}},
      {"", ApplicationCommand{""}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.identifier);
    EXPECT_EQ(split_command_identifier(row.identifier), row.expected);
  }
}

// Plugin commands need a grant on local and remote pages alike. Application commands are free on
// local pages until the flag, the third argument, is set. The channel fetch is exempt in all three
// columns, but only as the exact text: with "|x" added it needs a grant, although the split would
// yield the same plugin and command.
TEST(NeedsGrant, ByCommandKindOriginAndFlag) {
  const CallOrigin local = LocalOrigin{};
  const CallOrigin remote = origin_of("https://app.mervo.io/");
  const struct {
    const char* identifier;
    bool local_no_flag, remote_no_flag, local_flag;
  } cases[] = {
      {"plugin:window|title", true, true, true},
      {"plugin:window", true, true, true},
      {"start_drag", false, true, true},
      {"", false, true, true},
      {"plugin:__MERVO_CHANNEL__|fetch", false, false, false},
      {"plugin:__MERVO_CHANNEL__|fetch|x", true, true, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.identifier);
    EXPECT_EQ(needs_grant(row.identifier, local, false), row.local_no_flag);
    EXPECT_EQ(needs_grant(row.identifier, remote, false), row.remote_no_flag);
    EXPECT_EQ(needs_grant(row.identifier, local, true), row.local_flag);
  }
}

// The identifier goes into the message unchanged, so an empty one leaves two spaces in a row.
TEST(NotAllowedError, NamesTheIdentifierAsSent) {
  EXPECT_EQ(not_allowed_error("plugin:window|close").message,
            "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(not_allowed_error("").message, "Command  not allowed by ACL");
}

// What the check answers: the call passes with this many grants travelling
// (0: passes with none), or it is refused.
constexpr int kRefused = -1;

// Equality lets EXPECT_EQ compare outcomes, and the stream operator makes a failure read "refused"
// or "passes with 2 grants".
struct Outcome {
  int grants;
  friend bool operator==(const Outcome&, const Outcome&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return outcome.grants == kRefused ? out << "refused"
                                      : out << "passes with " << outcome.grants << " grants";
  }
};

// Folds the three possible answers of check_access into one number. A refusal also has its message
// compared with the identifier as sent, so each test that goes through here covers the text too.
Outcome check(std::string_view identifier, std::string_view page_address,
              std::string_view window_label = "main", std::string_view webview_label = "main") {
  auto result = check_access(table(), identifier, window_label, webview_label, origin_of(page_address));
  if (!result.ok()) {
    EXPECT_EQ(result.error().message, "Command " + std::string(identifier) + " not allowed by ACL");
    return {kRefused};
  }
  // Success without a list means that no grant was needed. A list that is present must hold
  // something, otherwise its size of 0 would look the same as that case.
  if (!result->has_value()) return {0};
  EXPECT_FALSE(result->value().empty());
  return {static_cast<int>(result->value().size())};
}

// Calling pages: the hosted host, the www host, a deeper subdomain, an http
// page, look-alike hosts, ports, and the local origin.
struct Page {
  const char* full_address;
  const char* origin_header;  // the same page as its Origin header gives it
  // Holds kRefused where no grant covers the page, so the value can be used directly as the
  // expected Outcome.
  int granted_matches;        // grants a granted plugin command finds
  bool local;
};
constexpr Page kHosted{"https://app.mervo.io/workspace/7?tab=a#top", "https://app.mervo.io", 1, false};
constexpr Page kWww{"https://www.app.mervo.io/x/y/z", "https://www.app.mervo.io", 2, false};
// The wildcard spans more than one label, so "a.b" is covered by *.app.mervo.io; the www grant
// does not match.
constexpr Page kTwoDeep{"https://a.b.app.mervo.io/", "https://a.b.app.mervo.io", 1, false};
constexpr Page kHttp{"http://app.mervo.io/workspace", "http://app.mervo.io", kRefused, false};
constexpr Page kHttpSubdomain{"http://www.app.mervo.io/", "http://www.app.mervo.io", kRefused, false};
constexpr Page kForeign{"https://app.mervo.io.evil.test/workspace", "https://app.mervo.io.evil.test",
                        kRefused, false};
// There is no dot before "app", so neither the exact host nor *.app.mervo.io matches.
constexpr Page kGlued{"https://evilapp.mervo.io/", "https://evilapp.mervo.io", kRefused, false};
constexpr Page kParent{"https://mervo.io/", "https://mervo.io", kRefused, false};
constexpr Page kOtherPort{"https://app.mervo.io:8443/workspace", "https://app.mervo.io:8443", kRefused,
                          false};
// 443 is the default port of https and disappears in parsing, which makes this the same origin as
// kHosted; 8443 above stays and is refused.
constexpr Page kDefaultPort{"https://app.mervo.io:443/workspace", "https://app.mervo.io:443", 1, false};
// Parsing puts the host in lower case, so capitals make no difference, unlike in command names and
// window labels.
constexpr Page kUpperCase{"https://APP.Mervo.IO/workspace", "https://APP.MERVO.IO", 1, false};
constexpr Page kLocal{"mervo://localhost/index.html", "mervo://localhost", 1, true};

// Runs every page against every command, once by its full address and once by its Origin header
// form. The window and web view labels stay at "main", so page and command alone decide the
// outcome.
TEST(CheckAccess, OutcomeOverPagesAndCommands) {
  const Page pages[] = {kHosted, kWww,    kTwoDeep,   kHttp,        kHttpSubdomain, kForeign,
                        kGlued,  kParent, kOtherPort, kDefaultPort, kUpperCase,     kLocal};
  for (const Page& page : pages) {
    // Application commands need no grant on local pages only.
    const Outcome app_command = page.local ? Outcome{0} : Outcome{kRefused};
    // The rows fall into groups. Granted plugin commands follow the page, and plugin commands
    // without a grant are refused even on the local page. "plugin:window|start_dragging|extra" is
    // refused although its split names a granted command, so the extra part is not ignored when
    // grants are looked up. "Plugin:" with a capital is no plugin prefix, which makes that row an
    // application command that passes locally.
    const struct {
      const char* identifier;
      Outcome expected;
    } commands[] = {
        {"plugin:window|start_dragging", {page.granted_matches}},
        {"plugin:window|set_focus", {page.granted_matches}},
        {"plugin:app|mervo_version", {page.granted_matches}},
        {"plugin:shell|open", {page.granted_matches}},
        {"plugin:tray|new", {page.granted_matches}},  // granted; no handler serves it
        {"plugin:window|close", {kRefused}},
        {"plugin:shell|execute", {kRefused}},
        {"plugin:webview|print", {kRefused}},
        {"plugin:window|Start_dragging", {kRefused}},
        {"plugin:window|start_dragging|extra", {kRefused}},
        {"plugin:window", {kRefused}},
        {"plugin:", {kRefused}},
        {"Plugin:window|start_dragging", app_command},
        {"start_drag", app_command},
        {"no_such_command", app_command},
        {"", app_command},
        {"plugin:__MERVO_CHANNEL__|fetch", {0}},
    };
    for (const auto& row : commands) {
      SCOPED_TRACE(std::string(page.full_address) + " calls \"" + row.identifier + "\"");
      EXPECT_EQ(check(row.identifier, page.full_address), row.expected);
      EXPECT_EQ(check(row.identifier, page.origin_header), row.expected);
    }
  }
}

// Spells the messages out in full, whereas check() puts its expected text together from the
// identifier.
TEST(CheckAccess, RefusalTextIsExact) {
  const struct {
    const char* identifier;
    const char* message;
  } cases[] = {
      {"start_drag", "Command start_drag not allowed by ACL"},
      {"plugin:window|close", "Command plugin:window|close not allowed by ACL"},
      {"", "Command  not allowed by ACL"},
      {"plugin:window", "Command plugin:window not allowed by ACL"},
  };
  for (const auto& row : cases) {
    auto result = check_access(table(), row.identifier, "main", "main", origin_of("https://app.mervo.io/"));
    ASSERT_FALSE(result.ok()) << row.identifier;
    EXPECT_EQ(result.error().message, row.message);
  }
}

// For the www page the exact pattern comes before the wildcard because the table lists it first,
// and ElementsAre compares the order as well. std::get throws if a grant has a local context, so
// the loop also proves that no local grant travels with a remote call.
TEST(CheckAccess, TravellingGrantsAreTheMatchingOnesInTableOrder) {
  auto www = table().find_grants("plugin:window|start_dragging", "main", "main",
                                 origin_of("https://www.app.mervo.io/"));
  ASSERT_TRUE(www.has_value());
  std::vector<std::string> patterns;
  for (const CommandGrant& grant : *www) {
    patterns.push_back(std::get<RemoteContext>(grant.context).pattern_text);
  }
  EXPECT_THAT(patterns, ElementsAre("https://www.app.mervo.io/**", "https://*.app.mervo.io/**"));

  auto local = table().find_grants("plugin:shell|open", "main", "main", LocalOrigin{});
  ASSERT_TRUE(local.has_value());
  // Asserted before front() is used, which needs a list that is not empty.
  ASSERT_EQ(local->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<LocalContext>(local->front().context));
  EXPECT_EQ(local->front().scope_id, 1u);
  // The grant carries only a scope id; the scope itself is looked up in the table under that id
  // and must be there.
  ASSERT_NE(table().command_scope(*local->front().scope_id), nullptr);
}

// Labels are compared exactly, so a capital letter or a trailing space is enough for a refusal. In
// the "Main" and "main " rows the web view is called "main", which does not help, since the grant
// lists windows only.
TEST(CheckAccess, OnlyTheMainWindowIsGranted) {
  for (const char* page : {kHosted.full_address, kLocal.full_address}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(check("plugin:window|start_dragging", page, "other", "other"), Outcome{kRefused});
    EXPECT_EQ(check("plugin:window|start_dragging", page, "Main", "main"), Outcome{kRefused});
    EXPECT_EQ(check("plugin:window|start_dragging", page, "main ", "main"), Outcome{kRefused});
    EXPECT_EQ(check("plugin:window|start_dragging", page, "", ""), Outcome{kRefused});
    // The grant names no web view, so only the window label counts.
    EXPECT_EQ(check("plugin:window|start_dragging", page, "main", "other"), Outcome{1});
  }
}

// A hand-made table: a denial for remote pages overrides an allowed grant,
// whatever the window, and leaves local pages alone.
TEST(CheckAccess, DenialForTheOriginWins) {
  auto pattern = url::compile_access_pattern("https://app.mervo.io/**");
  ASSERT_TRUE(pattern.ok());
  // Both remote grants below share this one compiled pattern.
  auto shared = std::make_shared<const url::UrlPattern>(std::move(pattern.value()));
  // The fields are the scope id, the window patterns, the web view patterns and the context.
  const CommandGrant remote{std::nullopt, {"main"}, {}, RemoteContext{"https://app.mervo.io/**", shared}};
  const CommandGrant local{std::nullopt, {"main"}, {}, LocalContext{}};
  const CommandGrant remote_elsewhere{
      std::nullopt, {"other"}, {}, RemoteContext{"https://app.mervo.io/**", shared}};
  // The first map allows and the second denies; the true is the app-command flag. The denial lists
  // only the window "other" while the calls below come from "main", so it can win only if denials
  // are matched without regard to the window.
  const PermissionTable custom({{"plugin:window|close", {local, remote}}},
                               {{"plugin:window|close", {remote_elsewhere}}}, {}, {}, true, {});

  EXPECT_FALSE(custom.find_grants("plugin:window|close", "main", "main", origin_of("https://app.mervo.io/")));
  EXPECT_TRUE(custom.find_grants("plugin:window|close", "main", "main", LocalOrigin{}));
  // With the app-command flag set, local pages need grants for their own
  // commands too.
  auto local_app = check_access(custom, "start_drag", "main", "main", LocalOrigin{});
  // The table has no grant for start_drag, so the flag alone turns a local call that would pass
  // into a refusal.
  ASSERT_FALSE(local_app.ok());
  EXPECT_EQ(local_app.error().message, "Command start_drag not allowed by ACL");
}

// "?" stands for exactly one character, so "win-1" matches and "win-12" does not; "[ab]" takes one
// of the listed letters. One matching label is enough: window "x" matches nothing, but web view
// "aview" still finds the grant. Case counts in both labels.
TEST(CheckAccess, WindowPatternsAreWildcards) {
  const CommandGrant any_window{std::nullopt, {"win-?", "tool-*"}, {"[ab]view"}, LocalContext{}};
  const PermissionTable custom({{"plugin:window|title", {any_window}}}, {}, {}, {}, false, {});
  const struct {
    const char* window;
    const char* webview;
    bool found;
  } cases[] = {
      {"win-1", "x", true}, {"win-12", "x", false}, {"tool-palette", "x", true},
      {"x", "aview", true}, {"x", "cview", false},  {"Win-1", "Aview", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.window) + " / " + row.webview);
    // When nothing matches, the result has no value, as opposed to an empty list.
    EXPECT_EQ(custom.find_grants("plugin:window|title", row.window, row.webview, LocalOrigin{}).has_value(),
              row.found);
  }
}

}  // namespace
}  // namespace mervo::permissions
