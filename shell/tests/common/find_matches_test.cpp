/*
 * Checks how a running total of find steps becomes a match number and its text. Steps are signed
 * and count from the first match, so 0 is match 1; both functions take the same pair and must
 * agree. With no matches, or more than 1000, the number is 0 and the text says why.
 */
#include "common/find_matches.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace mervo::find {
namespace {

struct CountCase {
  std::int64_t steps;
  unsigned count;
  unsigned expected_match;
  const char* expected_text;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.steps << " steps among " << c.count; }

class FindCountTest : public ::testing::TestWithParam<CountCase> {};

// The remainder must be brought back above zero for backward steps: -6 among 5 leaves -1, which
// becomes 4, so match 5. The int64 minimum also leaves -1 among 7, hence match 7.
TEST_P(FindCountTest, StepsWrapAroundAndReadAsABrowserSaysThem) {
  EXPECT_EQ(current_match(GetParam().steps, GetParam().count), GetParam().expected_match);
  EXPECT_EQ(count_text(GetParam().steps, GetParam().count), GetParam().expected_text);
}

constexpr unsigned kAboveLimit = std::numeric_limits<unsigned>::max();  // the engine's "too many"

INSTANTIATE_TEST_SUITE_P(
    Counts, FindCountTest,
    ::testing::Values(
        CountCase{0, 5, 1, "1 of 5"}, CountCase{1, 5, 2, "2 of 5"}, CountCase{4, 5, 5, "5 of 5"},
        CountCase{5, 5, 1, "1 of 5"},   // past the last match: the first
        CountCase{-1, 5, 5, "5 of 5"},  // before the first match: the last
        CountCase{-6, 5, 5, "5 of 5"}, CountCase{12, 5, 3, "3 of 5"}, CountCase{0, 1, 1, "1 of 1"},
        CountCase{-3, 1, 1, "1 of 1"}, CountCase{0, 0, 0, "No matches"}, CountCase{-2, 0, 0, "No matches"},
        CountCase{999, 1000, 1000, "1000 of 1000"}, CountCase{0, 1001, 0, "More than 1000 matches"},
        CountCase{3, kAboveLimit, 0, "More than 1000 matches"},
        CountCase{std::numeric_limits<std::int64_t>::min(), 7, 7, "7 of 7"}));

}  // namespace
}  // namespace mervo::find
