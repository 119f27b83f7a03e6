/*
 * Checks how the main window gets onto the screen. Its options create it hidden, and a later step
 * asks whether it is visible and, if not, shows and then focuses it. The cases call that step
 * directly with different answers from a fake window; the last test reaches it through the
 * watchdog, which runs it after a delay while the test polls the window's call log.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lib/main_window.h"
#include "support/fake_backend.h"

namespace mervo::desktop {
namespace {

using testing_support::FakeWindow;

struct RevealCase {
  const char* name;
  // May hold an error instead of an answer, for a window that cannot be asked; the window is then
  // treated as hidden.
  Result<bool> visible;
  Status show;
  std::vector<std::string> expected_calls;
};

class RevealRuleTest : public testing::TestWithParam<RevealCase> {};

TEST_P(RevealRuleTest, ShowsThenFocusesUnlessVisible) {
  const RevealCase& c = GetParam();
  FakeWindow window("main");
  window.visible_answer = c.visible;
  window.show_answer = c.show;
  // Focus is refused in every case, so the expected calls also show that this error is not
  // retried.
  window.focus_answer = make_error("focus refused");
  reveal_unless_visible(window);
  EXPECT_EQ(window.calls(), c.expected_calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RevealRuleTest,
    testing::Values(RevealCase{"visible_window_is_left_alone", true, Status{}, {"is_visible"}},
                    RevealCase{"hidden_window_is_shown_then_focused",
                               false,
                               Status{},
                               {"is_visible", "show", "set_focus"}},
                    RevealCase{"failed_question_counts_as_hidden",
                               Result<bool>(make_error("window not found")),
                               Status{},
                               {"is_visible", "show", "set_focus"}},
                    RevealCase{"focus_is_asked_even_when_show_fails",
                               false,
                               Status{make_error("window not found")},
                               {"is_visible", "show", "set_focus"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MainWindowOptions, HoldsTheMainWindowSettings) {
  platform::WindowOptions options = main_window_options("https://app.mervo.io/");
  EXPECT_EQ(options.label, "main");
  EXPECT_EQ(options.webview.label, "main");
  EXPECT_EQ(options.webview.url, "https://app.mervo.io/");
  EXPECT_EQ(options.title, "Mervo");
  EXPECT_EQ(options.inner_size.width, 1400);
  EXPECT_EQ(options.inner_size.height, 900);
  // Stops the test if the optional is empty, since the lines below dereference it.
  ASSERT_TRUE(options.min_inner_size);
  EXPECT_EQ(options.min_inner_size->width, 1024);
  EXPECT_EQ(options.min_inner_size->height, 600);
  EXPECT_TRUE(options.resizable);
  // The window must start hidden, or the reveal step would find it visible and leave it without
  // focus.
  EXPECT_FALSE(options.visible);
  EXPECT_TRUE(options.centered);
  EXPECT_EQ(options.title_bar_style, platform::TitleBarStyle::overlay);
  EXPECT_TRUE(options.hidden_title);
  ASSERT_TRUE(options.control_buttons_position);
  EXPECT_EQ(options.control_buttons_position->x, 16);
  EXPECT_EQ(options.control_buttons_position->y, 30);
}

TEST(RevealWatchdog, ChecksOnceAfterItsDelayWithItsOwnHandle) {
  auto window = std::make_shared<FakeWindow>("main");
  start_reveal_watchdog(window, std::chrono::milliseconds(50));
  EXPECT_TRUE(window->calls().empty()) << "checked before its delay";
  // Waits for at most 200 rounds of 10 ms, about two seconds, and ends as soon as the three
  // expected calls are there, so a slow machine does not fail the test.
  for (int i = 0; i < 200 && window->calls().size() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(window->calls(), (std::vector<std::string>{"is_visible", "show", "set_focus"}));
  // Waits twice the 50 ms delay, long enough for a repeating timer to have added more calls.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(window->calls().size(), 3u) << "the watchdog runs once";
}

}  // namespace
}  // namespace mervo::desktop
