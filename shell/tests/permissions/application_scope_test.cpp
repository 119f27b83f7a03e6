/*
 * Checks which page addresses an ApplicationScope counts as inside the application, and what
 * outside_origin returns to name a page that is not. A scope is made from a permission table and a
 * start address. The first two tests use the shared built table with a readable start address; the
 * last two each take one of those sources away, to show that the other still counts by itself.
 */
#include "permissions/application_scope.h"

#include <gtest/gtest.h>

#include "built_table.h"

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

TEST(ApplicationScope, AnUnreadableStartAddressLeavesTheGrantedPages) {
  const ApplicationScope scope(testing::built_table(), "not an address");
  // With no readable start address, this host can be inside through the table's grants alone.
  EXPECT_TRUE(scope.contains("https://app.mervo.io/"));
  EXPECT_FALSE(scope.contains("https://evil.test/"));
}

TEST(ApplicationScope, AnEmptyTableLeavesTheStartOrigin) {
  const ApplicationScope scope(PermissionTable{}, "https://example.test/start");
  // The path of the start address does not narrow the scope: /start also admits /other.
  EXPECT_TRUE(scope.contains("https://example.test/other"));
  EXPECT_FALSE(scope.contains("https://app.mervo.io/"));
  EXPECT_EQ(scope.outside_origin("https://app.mervo.io/"), "https://app.mervo.io");
}

}  // namespace
}  // namespace mervo::permissions
