/*
 * Checks what the main window does when a page fails to load. A failure is turned into an offline
 * page address that carries the reason and the address to retry, both in the fragment. From the
 * app's own pages, a separate rule decides which addresses may be opened next. The last group
 * feeds load events to a fake window and compares the calls it receives, which depend on the
 * event's kind, its address and the page shown at that moment.
 */
#include <gtest/gtest.h>

#include "lib/main_window.h"
#include "support/fake_backend.h"

namespace mervo::desktop {
namespace {

using platform::NetworkFailure;
using platform::PageLoadEvent;
using platform::PageLoadKind;
using testing_support::FakeWindow;

TEST(OfflinePage, AddressNamesTheReasonAndTheEncodedRetryAddress) {
  struct Case {
    NetworkFailure failure;
    const char* retry;
    const char* expected;
  };
  // The retry address is percent-encoded so that its own punctuation cannot be read as part of the
  // fragment. For /a?b=1&c=#d the & becomes %26 and the # becomes %23, so retry stays a single
  // value. A space becomes %20 and a plus %2B, which keeps the two apart even for a reader that
  // takes + as a space.
  const Case cases[] = {
      {NetworkFailure::offline, "https://app.mervo.io/",
       "mervo://localhost/offline.html#reason=offline&retry=https%3A%2F%2Fapp.mervo.io%2F"},
      {NetworkFailure::name_not_found, "https://app.mervo.io/",
       "mervo://localhost/offline.html#reason=name-not-found&"
       "retry=https%3A%2F%2Fapp.mervo.io%2F"},
      {NetworkFailure::certificate, "https://app.mervo.io/a?b=1&c=#d",
       "mervo://localhost/"
       "offline.html#reason=certificate&retry=https%3A%2F%2Fapp.mervo.io%2Fa%3Fb%3D1%26c%3D%23d"},
      {NetworkFailure::unreachable, "https://app.mervo.io/x y+z",
       "mervo://localhost/offline.html#reason=unreachable&retry=https%3A%2F%2Fapp.mervo.io%2Fx%20y%2Bz"},
      {NetworkFailure::proxy_refused, "https://app.mervo.io/",
       "mervo://localhost/offline.html#reason=proxy-refused&retry=https%3A%2F%2Fapp.mervo.io%2F"},
      {NetworkFailure::proxy_unreachable, "https://app.mervo.io/",
       "mervo://localhost/offline.html#reason=proxy-unreachable&retry=https%3A%2F%2Fapp.mervo.io%2F"},
      {NetworkFailure::proxy_sign_in, "https://app.mervo.io/",
       "mervo://localhost/offline.html#reason=proxy-sign-in&retry=https%3A%2F%2Fapp.mervo.io%2F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(offline_page_address(c.failure, c.retry), c.expected);
    // The address just built must be recognised again, whatever reason and retry address its
    // fragment holds.
    EXPECT_TRUE(is_offline_page(c.expected));
  }
  EXPECT_TRUE(is_offline_page("mervo://localhost/offline.html"));
  // Only a fragment may follow the page's path; a query makes it a different page, and the same
  // path on the hosted app's origin does not count either.
  EXPECT_FALSE(is_offline_page("mervo://localhost/offline.html?x"));
  EXPECT_FALSE(is_offline_page("mervo://localhost/"));
  EXPECT_FALSE(is_offline_page("https://app.mervo.io/offline.html#reason=offline"));
}

TEST(OfflinePage, TheOfflineAndStoppedPagesLeaveOnlyForTheAppsOwnAddresses) {
  // The permission table is empty, so the app's address is the only thing given to the scope that
  // can allow a target.
  const permissions::ApplicationScope scope(permissions::PermissionTable{}, "https://app.mervo.io/");
  struct Case {
    const char* own_page;
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"mervo://localhost/offline.html#reason=offline&retry=https%3A%2F%2Fevil.test%2F", "https://evil.test/",
       false},
      {"mervo://localhost/offline.html#reason=offline", "https://app.mervo.io/again", true},
      {"mervo://localhost/offline.html", "http://app.mervo.io/", false},
      {"mervo://localhost/stopped.html#https://evil.test/", "https://evil.test/", false},
      {"mervo://localhost/stopped.html", "file:///etc/passwd", false},
      {"mervo://localhost/stopped.html#https://app.mervo.io/", "https://app.mervo.io/", true},
      // The placeholder forwards where its text says.
      {"mervo://localhost/", "https://mervo.io/", true},
      {"mervo://localhost/index.html", "https://mervo.io/", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(may_leave_own_page(scope, c.own_page, c.target), c.allowed) << c.own_page << " -> " << c.target;
  }
}

// One load event together with the address the window shows when it arrives. An empty
// expected_calls means that the window must be left alone.
struct FailedLoadCase {
  const char* name;
  PageLoadEvent event;
  std::string shown_url;
  std::vector<std::string> expected_calls;
};

class FailedLoadTest : public testing::TestWithParam<FailedLoadCase> {};

TEST_P(FailedLoadTest, ShowsTheOfflinePageForTheHostedAppOnly) {
  const FailedLoadCase& c = GetParam();
  FakeWindow window("main");
  // Has to be set before the event, because the same failure leads to different calls depending on
  // whether the offline page is already showing.
  window.shown_url = c.shown_url;
  on_main_window_page_load(window, c.event);
  EXPECT_EQ(window.calls(), c.expected_calls);
}

const std::string kOffline =
    "mervo://localhost/offline.html#reason=unreachable&retry=https%3A%2F%2Fapp.mervo.io%2F";

// A failed first load opens the offline page with load_url. When a retry fails there, the address
// is unchanged and the browser would fire no hashchange, so the script sends that event itself, or
// replaces the location if the page has moved on meanwhile. Port 8443 differs from the default 443
// of https, so that address is not the hosted app. A finished load reveals the window, which the
// fake reports as hidden by default.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedLoadTest,
    testing::Values(
        FailedLoadCase{"first_load_fails",
                       {"https://app.mervo.io/", PageLoadKind::failed, NetworkFailure::unreachable},
                       "",
                       {"load_url " + kOffline}},
        FailedLoadCase{"a_retry_fails_on_the_offline_page",
                       {"https://app.mervo.io/", PageLoadKind::failed, NetworkFailure::unreachable},
                       kOffline,
                       {"evaluate_script if (location.href === \"" + kOffline +
                        "\") dispatchEvent(new HashChangeEvent(\"hashchange\")); else location.replace(\"" +
                        kOffline + "\");"}},
        FailedLoadCase{"a_foreign_site_fails",
                       {"https://example.com/", PageLoadKind::failed, NetworkFailure::unreachable},
                       "https://app.mervo.io/",
                       {}},
        FailedLoadCase{"another_port_of_the_hosted_host_fails",
                       {"https://app.mervo.io:8443/", PageLoadKind::failed, NetworkFailure::unreachable},
                       "",
                       {}},
        FailedLoadCase{
            "a_started_load", {"https://app.mervo.io/", PageLoadKind::started, std::nullopt}, "", {}},
        FailedLoadCase{"a_finished_load_reveals",
                       {kOffline, PageLoadKind::finished, std::nullopt},
                       kOffline,
                       {"is_visible", "show", "set_focus"}}),
    [](const testing::TestParamInfo<FailedLoadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mervo::desktop
