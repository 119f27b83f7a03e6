#pragma once
// The page zoom levels that the keyboard and the wheel step through, the
// steps browsers use.

namespace mervo::zoom {

inline constexpr double kDefaultLevel = 1.0;
inline constexpr double kLowestLevel = 0.3;
inline constexpr double kHighestLevel = 3.0;

// The next level above (in) or below (out) current; current itself at
// either end. A level between two steps goes to the next step in that
// direction.
double next_level(double current, bool in);

}  // namespace mervo::zoom
