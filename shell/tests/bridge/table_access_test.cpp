#include "bridge/table_access.h"

#include <gtest/gtest.h>

namespace mervo::bridge {
namespace {

// The outcome of the check for each calling page and command, with the
// shell's real permission table; asked twice so that remembered outcomes
// are checked too.
TEST(TableAccessPolicy, OutcomesByPageAndCommand) {
  const auto table = permissions::build_permission_table();
  ASSERT_TRUE(table.ok()) << table.error().message;
  TableAccessPolicy policy(*table);

  const char* const kPages[] = {"https://app.mervo.io",
                                "https://www.app.mervo.io",
                                "https://a.b.app.mervo.io/x?y",
                                "http://app.mervo.io",
                                "https://app.mervo.io.evil.test",
                                "mervo://localhost/",
                                "null"};
  struct Row {
    const char* command;
    // Allowed for: hosted, www, deep, http, foreign, local, opaque.
    bool allowed[7];
  };
  const Row rows[] = {
      {"plugin:app|name", {true, true, true, false, false, true, false}},
      {"plugin:window|start_dragging", {true, true, true, false, false, true, false}},
      {"plugin:tray|new", {true, true, true, false, false, true, false}},
      {"plugin:window|close", {false, false, false, false, false, false, false}},
      {"plugin:webview|print", {false, false, false, false, false, false, false}},
      {"start_drag", {false, false, false, false, false, true, false}},
      {"unknown_app_command", {false, false, false, false, false, true, false}},
      {"plugin:__MERVO_CHANNEL__|fetch", {true, true, true, true, true, true, true}},
      {"plugin:window|Start_dragging", {false, false, false, false, false, false, false}},
      {"plugin:window|start_dragging|x", {false, false, false, false, false, false, false}},
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const Row& row : rows) {
      for (std::size_t page = 0; page < std::size(kPages); ++page) {
        PageCall call;
        call.command = row.command;
        call.page_url = kPages[page];
        call.window_label = "main";
        call.webview_label = "main";
        auto outcome = policy.check(call);
        EXPECT_EQ(outcome.ok(), row.allowed[page]) << row.command << " from " << kPages[page];
        if (!outcome.ok()) {
          EXPECT_EQ(outcome.error().message, std::string("Command ") + row.command + " not allowed by ACL");
        }
      }
    }
  }
  PageCall other_window;
  other_window.command = "plugin:app|name";
  other_window.page_url = "https://app.mervo.io";
  other_window.window_label = "other";
  other_window.webview_label = "other";
  EXPECT_FALSE(policy.check(other_window).ok());
}

// The grants that admit a call travel with it: two for the www host (its
// own pattern and the subdomain pattern), one elsewhere, none for the
// channel-data fetch command from a page that no grant covers.
TEST(TableAccessPolicy, GrantsTravelWithTheCall) {
  const auto table = permissions::build_permission_table();
  ASSERT_TRUE(table.ok());
  TableAccessPolicy policy(*table);
  struct Case {
    const char* command;
    const char* page;
    std::size_t grants;  // 0: none travel
  };
  const Case cases[] = {
      {"plugin:app|name", "https://app.mervo.io", 1},
      {"plugin:app|name", "https://www.app.mervo.io", 2},
      {"plugin:app|name", "https://a.b.app.mervo.io", 1},
      {"plugin:app|name", "mervo://localhost/", 1},
      {"plugin:__MERVO_CHANNEL__|fetch", "https://app.mervo.io.evil.test", 0},
      {"start_drag", "mervo://localhost/", 0},
  };
  for (const Case& c : cases) {
    PageCall call;
    call.command = c.command;
    call.page_url = c.page;
    call.window_label = "main";
    call.webview_label = "main";
    auto admitted = policy.check(call);
    ASSERT_TRUE(admitted.ok()) << c.command << " from " << c.page;
    EXPECT_EQ(*admitted ? (*admitted)->size() : 0u, c.grants) << c.command << " from " << c.page;
  }
}

}  // namespace
}  // namespace mervo::bridge
