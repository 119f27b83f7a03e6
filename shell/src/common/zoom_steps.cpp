#include "common/zoom_steps.h"

#include <algorithm>
#include <array>

namespace mervo::zoom {
namespace {

constexpr std::array<double, 13> kLevels = {0.3,  0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                            1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
static_assert(kLevels.front() == kLowestLevel && kLevels.back() == kHighestLevel);
// Levels closer than this are the same step (the engine rounds what it is given).
constexpr double kTolerance = 0.001;

}  // namespace

double next_level(double current, bool in) {
  if (in) {
    for (double level : kLevels) {
      if (level > current + kTolerance) return level;
    }
    return current;
  }
  const auto below = std::find_if(kLevels.rbegin(), kLevels.rend(),
                                  [current](double level) { return level < current - kTolerance; });
  return below != kLevels.rend() ? *below : current;
}

}  // namespace mervo::zoom
