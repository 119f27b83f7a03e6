#include "runtime/web_process_recovery.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace mervo::runtime {
namespace {

using namespace std::chrono_literals;
using Action = WebProcessRecovery::Action;
using Clock = WebProcessRecovery::Clock;

struct EndsCase {
  const char* name;
  std::vector<std::chrono::milliseconds> ends;  // since the first end
  std::vector<Action> expected;
};

class RecoveryPolicyTest : public testing::TestWithParam<EndsCase> {};

TEST_P(RecoveryPolicyTest, ReloadsUntilThreeEndsWithinAMinute) {
  const EndsCase& c = GetParam();
  WebProcessRecovery recovery;
  const Clock::time_point start{};
  std::vector<Action> actions;
  for (auto offset : c.ends) actions.push_back(recovery.record_end(start + offset));
  EXPECT_EQ(actions, c.expected);
}

constexpr Action R = Action::reload;
constexpr Action S = Action::show_stopped_page;

INSTANTIATE_TEST_SUITE_P(
    Cases, RecoveryPolicyTest,
    testing::Values(EndsCase{"two_ends_reload", {0ms, 1s}, {R, R}},
                    EndsCase{"third_end_within_a_minute_stops", {0ms, 1s, 2s}, {R, R, S}},
                    EndsCase{"ends_keep_stopping_while_dense", {0ms, 1s, 2s, 3s}, {R, R, S, S}},
                    EndsCase{"a_minute_apart_counts_as_outside", {0ms, 30s, 60s}, {R, R, R}},
                    EndsCase{"just_under_a_minute_stops", {0ms, 30s, 59999ms}, {R, R, S}},
                    EndsCase{"old_ends_fall_out", {0ms, 1s, 2s, 70s, 71s, 72s}, {R, R, S, R, R, S}},
                    EndsCase{"spread_out_ends_always_reload", {0ms, 40s, 80s, 120s, 160s}, {R, R, R, R, R}}),
    [](const testing::TestParamInfo<EndsCase>& info) { return std::string(info.param.name); });

class EndHandlerTest : public testing::Test {
 protected:
  void SetUp() override { log_ = std::tmpfile(); }
  void TearDown() override { std::fclose(log_); }

  std::string logged() {
    std::string text;
    std::rewind(log_);
    for (int c = std::fgetc(log_); c != EOF; c = std::fgetc(log_)) text += static_cast<char>(c);
    return text;
  }

  std::FILE* log_ = nullptr;
  Clock::time_point now_{};
};

TEST_F(EndHandlerTest, ReloadsTheShownPageThenShowsTheStoppedPage) {
  auto handle = make_web_process_end_handler(
      "main", "https://app.mervo.io/", [this] { return now_; }, log_);
  using platform::WebProcessEndReason;
  EXPECT_EQ(handle({WebProcessEndReason::crashed, "https://app.mervo.io/notes?id=7"}),
            "https://app.mervo.io/notes?id=7");
  now_ += 5s;
  EXPECT_EQ(handle({WebProcessEndReason::exceeded_memory_limit, ""}), "https://app.mervo.io/");
  now_ += 5s;
  EXPECT_EQ(handle({WebProcessEndReason::terminated_by_api, "https://app.mervo.io/"}),
            "mervo://localhost/stopped.html#https://app.mervo.io/");
  EXPECT_EQ(logged(),
            "the web process of window `main` ended (crashed); loading its page again\n"
            "the web process of window `main` ended (exceeded memory limit); loading its page again\n"
            "the web process of window `main` ended (terminated by API); it keeps ending, showing the "
            "stopped page\n");
}

}  // namespace
}  // namespace mervo::runtime
