/*
 * Checks that next_level() moves a zoom factor to the neighbouring preset, up when in is true and
 * down otherwise.
 */
#include "common/zoom_steps.h"

#include <gtest/gtest.h>

namespace mervo::zoom {
namespace {

struct StepCase {
  double current;
  bool in;
  double expected;
};

class ZoomStepTest : public ::testing::TestWithParam<StepCase> {};

// A factor between presets goes to the nearest one in the direction asked: 1.2 gives 1.25 or 1.1.
// At 3.0 and 0.3 a step outward changes nothing, and factors beyond them come back to that end.
TEST_P(ZoomStepTest, StepsLikeABrowser) {
  EXPECT_DOUBLE_EQ(next_level(GetParam().current, GetParam().in), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, ZoomStepTest,
                         ::testing::Values(StepCase{1.0, true, 1.1}, StepCase{1.0, false, 0.9},
                                           StepCase{1.1, true, 1.25}, StepCase{0.9, false, 0.8},
                                           StepCase{1.0999999, true, 1.25},  // the engine's rounding
                                           StepCase{1.2, true, 1.25}, StepCase{1.2, false, 1.1},
                                           StepCase{3.0, true, 3.0}, StepCase{0.3, false, 0.3},
                                           StepCase{5.0, false, 3.0}, StepCase{0.1, true, 0.3}));

}  // namespace
}  // namespace mervo::zoom
