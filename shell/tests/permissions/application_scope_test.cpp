/*
 * Checks which addresses count as the application's own. An ApplicationScope is built from a
 * permission table and a start address, and takes in the start origin together with the pages that
 * the table's remote grants match. The tests ask it whether an address is inside, what to show for
 * a page outside, and which origins can be named without wildcards. They use either the built
 * table or small ones made by table_granting.
 */
#include "permissions/application_scope.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "built_table.h"
#include "url/url_pattern.h"

namespace mervo::permissions {
namespace {

constexpr const char* kStart = "https://app.mervo.io/";

TEST(ApplicationScope, HoldsTheStartOriginAndTheGrantedHostsOnly) {
  const ApplicationScope scope(testing::built_table(), kStart);
  struct Case {
    const char* address;
    bool inside;
  };
  const Case cases[] = {
      {"https://app.mervo.io/", true},
      {"https://app.mervo.io/deep/path?q=1#f", true},
      {"https://www.app.mervo.io/", true},
      {"https://a.b.app.mervo.io/x", true},
      {"https://APP.mervo.io/", true},
      {"http://app.mervo.io/", false},
      {"https://app.mervo.io:8443/", false},
      {"https://app.mervo.io.evil.test/", false},
      {"https://evil.test/phish.html", false},
      {"https://mervo.io/", false},
      {"https://docs.mervo.io/", false},
      {"https://evil.test/https://app.mervo.io/", false},
      {"https://app.mervo.io@evil.test/", false},
      {"mervo://localhost/offline.html", false},
      {"file:///home/user/a.html", false},
      {"about:blank", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"not an address", false},
  };
  for (const Case& c : cases) EXPECT_EQ(scope.contains(c.address), c.inside) << c.address;
}

// No value means there is nothing to show, which holds for pages inside the scope and also for the
// shell's local pages, although contains() is false for those. Other pages give scheme, host and
// any port that is not the default. Addresses without such an origin are shown themselves; the
// file address loses its query and fragment.
TEST(ApplicationScope, NamesTheOriginOfPagesOutsideIt) {
  const ApplicationScope scope(testing::built_table(), kStart);
  struct Case {
    const char* address;
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {"https://app.mervo.io/a", std::nullopt},
      {"https://www.app.mervo.io/", std::nullopt},
      {"mervo://localhost/offline.html#reason=offline", std::nullopt},
      {"mervo://localhost/", std::nullopt},
      {"https://evil.test/phish.html?x=1#y", "https://evil.test"},
      {"http://app.mervo.io/", "http://app.mervo.io"},
      {"https://app.mervo.io.evil.test:444/", "https://app.mervo.io.evil.test:444"},
      {"https://xn--mrvo-6oa.test/", "https://xn--mrvo-6oa.test"},
      {"about:blank", "about:blank"},
      {"data:text/html,<b>hi</b>", "data:text/html,<b>hi</b>"},
      {"file:///tmp/x.html?q#f", "file:///tmp/x.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(scope.outside_origin(c.address), c.shown) << c.address;
}

// A start address that does not parse is no error; it just adds no origin.
TEST(ApplicationScope, AnUnreadableStartAddressLeavesTheGrantedPages) {
  const ApplicationScope scope(testing::built_table(), "not an address");
  EXPECT_TRUE(scope.contains("https://app.mervo.io/"));
  EXPECT_FALSE(scope.contains("https://evil.test/"));
}

// The whole start origin counts, not only the path given: "/other" is inside although the start
// was "/start".
TEST(ApplicationScope, AnEmptyTableLeavesTheStartOrigin) {
  const ApplicationScope scope(PermissionTable{}, "https://example.test/start");
  EXPECT_TRUE(scope.contains("https://example.test/other"));
  EXPECT_FALSE(scope.contains("https://app.mervo.io/"));
  EXPECT_EQ(scope.outside_origin("https://app.mervo.io/"), "https://app.mervo.io");
}

// A table granting one command to pages matching each pattern.
PermissionTable table_granting(const std::vector<std::string>& patterns) {
  std::vector<CommandGrant> grants;
  for (const std::string& text : patterns) {
    auto pattern = url::compile_access_pattern(text);
    EXPECT_TRUE(pattern.ok()) << text;
    // The failure is already recorded, and a failed result has no pattern to move out, so the text
    // is left out of the table.
    if (!pattern.ok()) continue;
    CommandGrant grant;
    // The grant keeps the pattern's text next to its compiled form. Its window and web view lists
    // stay empty, as these tests ask about addresses only.
    grant.context = RemoteContext{text, std::make_shared<const url::UrlPattern>(std::move(pattern.value()))};
    grants.push_back(std::move(grant));
  }
  CommandTable allowed{{"plugin:app|version", std::move(grants)}};
  return PermissionTable(std::move(allowed), {}, {}, {}, false, {});
}

TEST(ApplicationScope, NamesTheOriginsThatStandAlone) {
  using Origins = std::vector<std::string>;
  EXPECT_EQ(ApplicationScope(testing::built_table(), kStart).exact_origins(),
            (Origins{"https://app.mervo.io", "https://www.app.mervo.io"}));

  struct Case {
    const char* start;
    std::vector<std::string> patterns;
    Origins origins;
  };
  // In the first case the start address and four patterns give three origins: example.test and
  // other.test each occur twice but are listed once, and port 8443 is kept because it is not the
  // default.
  const Case cases[] = {
      // Fixed scheme, host and port, each once, start origin first.
      {"https://example.test/a",
       {"https://other.test/**", "https://example.test/x/**", "https://other.test/y",
        "https://port.test:8443/*"},
       {"https://example.test", "https://other.test", "https://port.test:8443"}},
      // A default port is no port; a host in capitals is the same host.
      {"https://example.test/", {"https://EXAMPLE.test:443/**"}, {"https://example.test"}},
      // Wildcards or groups in the scheme, host or port stand for many origins.
      {"https://example.test/",
       {"https://*.example.test/**", "*://other.test/**", "https://other.test:*/**",
        "https://:sub.other.test/**", "https://{www.}?other.test/**", "http{s}?://other.test/**"},
       {"https://example.test"}},
      // No start origin: the patterns alone; shell-only addresses have no origin.
      {"not an address", {"https://other.test/**"}, {"https://other.test"}},
      {"about:blank", {}, {}},
  };
  // Comparing vectors checks the order too, so the start origin has to come first and the others
  // in the order of their patterns.
  for (const Case& c : cases) {
    EXPECT_EQ(ApplicationScope(table_granting(c.patterns), c.start).exact_origins(), c.origins) << c.start;
  }
}

}  // namespace
}  // namespace mervo::permissions
