// URL Pattern API behaviour beyond the conformance data: results of exec()
// with groups, the init-record form, options, and hostile pattern text.

#include "url/url_pattern.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace mervo::url {
namespace {

std::optional<std::string> group(const UrlPatternComponentResult& component, const std::string& name) {
  for (const auto& [key, value] : component.groups) {
    if (key == name) return value;
  }
  return "<absent>";
}

TEST(UrlPatternApi, ExecGivesNamedAndNumberedGroups) {
  auto pattern = UrlPattern::compile("https://:sub.app.mervo.io/docs/:section/*", std::nullopt);
  ASSERT_TRUE(pattern.ok()) << pattern.error().message;
  auto url = parse("https://www.app.mervo.io/docs/guide/a/b?x#y");
  ASSERT_TRUE(url.ok());
  auto result = pattern->exec(*url);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->hostname.input, "www.app.mervo.io");
  EXPECT_EQ(group(result->hostname, "sub"), "www");
  EXPECT_EQ(group(result->pathname, "section"), "guide");
  EXPECT_EQ(group(result->pathname, "0"), "a/b");
  EXPECT_EQ(result->search.input, "x");
  EXPECT_EQ(group(result->search, "0"), "x");
  EXPECT_TRUE(pattern->test(*url));
  EXPECT_FALSE(pattern->has_regexp_groups());
}

TEST(UrlPatternApi, OptionalGroupThatTookNoPartIsUndefined) {
  auto pattern = UrlPattern::compile(UrlPatternInit{.pathname = "/books/:id?"});
  ASSERT_TRUE(pattern.ok());
  auto with = pattern->exec(UrlPatternInput{.init = UrlPatternInit{.pathname = "/books/12"}});
  auto without = pattern->exec(UrlPatternInput{.init = UrlPatternInit{.pathname = "/books"}});
  ASSERT_TRUE(with.ok() && without.ok());
  ASSERT_TRUE(with->has_value() && without->has_value());
  EXPECT_EQ(group((*with)->pathname, "id"), "12");
  EXPECT_EQ(group((*without)->pathname, "id"), std::nullopt);
}

TEST(UrlPatternApi, IgnoreCaseAppliesToPathSearchAndHash) {
  auto pattern =
      UrlPattern::compile("https://app.mervo.io/Docs?Tab#Top", std::nullopt, {.ignore_case = true});
  ASSERT_TRUE(pattern.ok());
  EXPECT_TRUE(pattern->test(*parse("https://APP.mervo.io/dOCS?tAB#tOP")));
  auto strict = UrlPattern::compile("https://app.mervo.io/Docs?Tab#Top", std::nullopt);
  ASSERT_TRUE(strict.ok());
  EXPECT_FALSE(strict->test(*parse("https://app.mervo.io/docs?Tab#Top")));
  EXPECT_TRUE(strict->test(*parse("https://app.mervo.io/Docs?Tab#Top")));
}

TEST(UrlPatternApi, RelativePatternNeedsABase) {
  EXPECT_FALSE(UrlPattern::compile("/docs/*", std::nullopt).ok());
  auto pattern = UrlPattern::compile("/docs/*", std::string_view("https://app.mervo.io/start"));
  ASSERT_TRUE(pattern.ok());
  EXPECT_EQ(pattern->hostname(), "app.mervo.io");
  EXPECT_TRUE(pattern->test(*parse("https://app.mervo.io/docs/x")));
  EXPECT_FALSE(pattern->test(*parse("https://other.test/docs/x")));
}

TEST(UrlPatternApi, InitRecordWithSeparateBaseIsAnError) {
  auto pattern = UrlPattern::compile(UrlPatternInit{.pathname = "/x"});
  ASSERT_TRUE(pattern.ok());
  auto result =
      pattern->test(UrlPatternInput{.base_url = "https://app.mervo.io/", .init = {.pathname = "/x"}});
  EXPECT_FALSE(result.ok());
  auto unparsable = pattern->test(UrlPatternInput{.url = "not a url"});
  ASSERT_TRUE(unparsable.ok());
  EXPECT_FALSE(*unparsable);
}

TEST(UrlPatternApi, RegexpGroupsAreCheckedAsEcmaScript) {
  struct Case {
    const char* pathname;
    const char* input;
    bool compiles;
    bool matches;
  };
  const Case cases[] = {
      {"/(\\d+)", "/123", true, true},
      {"/(\\d+)", "/12a", true, false},
      {"/(\\w+)", "/abc_9", true, true},
      {"/([a-c]+)", "/abcab", true, true},
      {"/([[a-z]--[aeiou]]+)", "/xyz", true, true},
      {"/([[a-z]--[aeiou]]+)", "/xaz", true, false},
      {"/(a|b)", "/b", true, true},
      {"/(\\u{41}\\x42)", "/AB", true, true},
      {"/(\\m)", "", false, false},     // identity escapes of letters are refused
      {"/(a{2,1})", "", false, false},  // out of order
      {"/(a{)", "", false, false},      // lone brace
      {"/((?<n>a)\\k<n>)", "/aa", true, true},
      {"/((?i)a)", "", false, false},   // inline flags are not ECMAScript
      {"/((?#c)a)", "", false, false},  // neither are comments
      {"/([a-])", "", false, false},    // "-" must be escaped in a set
      {"/((?<=a)b)", "", true, false},
  };
  for (const auto& c : cases) {
    auto pattern = UrlPattern::compile(UrlPatternInit{.pathname = c.pathname});
    EXPECT_EQ(pattern.ok(), c.compiles) << c.pathname;
    if (!pattern || !c.compiles) continue;
    auto result = pattern->test(UrlPatternInput{.init = {.pathname = c.input}});
    ASSERT_TRUE(result.ok()) << c.pathname;
    EXPECT_EQ(*result, c.matches) << c.pathname << " on " << c.input;
  }
}

// Catastrophic patterns must not hang a call: ICU's matcher is backtracking,
// so this exercises what a hostile pattern can cost. Patterns here are fixed
// at build time, but the engine must still return.
TEST(UrlPatternApi, HostilePatternTextIsRefusedOrCompiles) {
  std::string deep = "https://app.mervo.io/";
  for (int i = 0; i < 2000; ++i) deep += "{";
  for (int i = 0; i < 2000; ++i) deep += "}";
  auto nested = compile_access_pattern(deep);
  EXPECT_FALSE(nested.ok());  // groups do not nest
  std::string nested_classes =
      "https://app.mervo.io/(" + std::string(200000, '[') + "a" + std::string(200000, ']') + ")";
  EXPECT_FALSE(compile_access_pattern(nested_classes).ok());
  std::string nested_groups = "https://app.mervo.io/(";
  for (int i = 0; i < 100000; ++i) nested_groups += "(?:";
  nested_groups += "a" + std::string(100000, ')') + ")";
  auto deep_groups = compile_access_pattern(nested_groups);  // either answer, but it returns
  if (deep_groups) {
    EXPECT_TRUE(deep_groups->test(*parse("https://app.mervo.io/a")));
  }
  std::string many_groups = "https://app.mervo.io/";
  for (int i = 0; i < 500; ++i) many_groups += ":g" + std::to_string(i) + "-";
  EXPECT_TRUE(compile_access_pattern(many_groups).ok());
}

}  // namespace
}  // namespace mervo::url

namespace mervo::url {
namespace {

// test() reads patterns made of fixed text and "*" as globs; exec() runs the
// expression. Both must agree on whether a URL matches.
TEST(UrlPatternApi, GlobReadingAgreesWithExpression) {
  const char* patterns[] = {
      "https://app.mervo.io/**",
      "https://www.app.mervo.io/**",
      "https://*.app.mervo.io/**",
      "https://*.app.mervo.io/*",
      "https://*/*.html",
      "https://*app*.mervo.io/a*b*c",
      "https://app.mervo.io/docs{/x}?/*",
      "https://app.mervo.io/docs{/*}?",
      "https://app.mervo.io/{a}?{b}?{c}?*",
      "https://app.mervo.io/*/end",
      "https://app.mervo.io/a/**/z",
      "https://app.mervo.io/*?q=*#h*",
      "http{s}?://*.mervo.io/*",
      "https://app.mervo.io/x*",
      "https://app.mervo.io/*x",
      "https://app.mervo.io/*xx*x",
  };
  std::vector<std::string> addresses;
  const char* hosts[] = {"app.mervo.io",     "www.app.mervo.io", "a.b.app.mervo.io", "app.mervo.io.evil.test",
                         "evilapp.mervo.io", "mervo.io",         "xappx.mervo.io"};
  const char* paths[] = {"",         "/",           "/docs",    "/docs/x", "/docs/x/y", "/a/b/c", "/abc",
                         "/x",       "/xx",         "/xxx",     "/xxxx",   "/q/end",    "/end",   "/a/z",
                         "/a/m/n/z", "/index.html", "/a.htmlx", "/abcabc", "/axbxc",    "/a/z/",  "/xyx"};
  const char* tails[] = {"", "?q=1", "?q=1#h2", "#h", "?r#x"};
  for (const char* scheme : {"https://", "http://"}) {
    for (const char* host : hosts) {
      for (const char* path : paths) {
        for (const char* tail : tails) addresses.push_back(std::string(scheme) + host + path + tail);
      }
    }
  }
  int compared = 0;
  for (const char* text : patterns) {
    auto pattern = UrlPattern::compile(text, std::nullopt);
    ASSERT_TRUE(pattern.ok()) << text << ": " << pattern.error().message;
    for (const auto& address : addresses) {
      auto url = parse(address);
      ASSERT_TRUE(url.ok()) << address;
      EXPECT_EQ(pattern->test(*url), pattern->exec(*url).has_value()) << text << " on " << address;
      ++compared;
    }
  }
  EXPECT_GT(compared, 10000);
}

}  // namespace
}  // namespace mervo::url

namespace mervo::url {
namespace {

// Nested quantifiers make a backtracking engine take exponential time; the
// match gives up and counts as no match instead of hanging the caller.
TEST(UrlPatternApi, CatastrophicBacktrackingEndsAsNoMatch) {
  auto pattern = UrlPattern::compile(UrlPatternInit{.pathname = "{:f}(.*)*)"});
  ASSERT_TRUE(pattern.ok()) << pattern.error().message;
  std::string input(40, 'a');
  auto start = std::chrono::steady_clock::now();
  auto result = pattern->test(UrlPatternInput{.init = {.pathname = input}});
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(*result);
  // Not a timing assertion on speed, only that the call came back at all
  // well within the test's own timeout.
  EXPECT_LT(elapsed, std::chrono::seconds(30));
}

}  // namespace
}  // namespace mervo::url

namespace mervo::url {
namespace {

// Ill-formed UTF-8 in pattern text reads as U+FFFD, which then percent-encodes.
TEST(UrlPatternApi, IllFormedUtf8InPatternTextIsReplaced) {
  auto pattern = UrlPattern::compile(UrlPatternInit{.pathname = "/a\xFF\xE2\x82z"});
  ASSERT_TRUE(pattern.ok()) << pattern.error().message;
  EXPECT_EQ(pattern->pathname(), "/a%EF%BF%BD%EF%BF%BDz");
  EXPECT_FALSE(UrlPattern::compile(UrlPatternInit{.pathname = "/:\xF4\x90\x80\x80"}).ok());  // not a name
}

}  // namespace
}  // namespace mervo::url

namespace mervo::url {
namespace {

// The standard keeps a fixed-text part that canonicalisation emptied (a tab
// is dropped from a path), so the generated pattern string need not parse
// again. Found by fuzzing; kept here as the standard's behaviour.
TEST(UrlPatternApi, EmptiedFixedTextStaysInThePatternString) {
  auto pattern = UrlPattern::compile(UrlPatternInit{.pathname = "/a*\t*?"});
  ASSERT_TRUE(pattern.ok()) << pattern.error().message;
  EXPECT_EQ(pattern->pathname(), "/a**?");
  EXPECT_FALSE(UrlPattern::compile(UrlPatternInit{.pathname = pattern->pathname()}).ok());
  EXPECT_TRUE(pattern->test(*parse("https://x.test/ab/c")));
}

}  // namespace
}  // namespace mervo::url
