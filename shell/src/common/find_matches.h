#pragma once
// The find bar's match count: which match is current as the user steps
// through the matches, and how the bar says it ("3 of 12").

#include <cstdint>
#include <string>

namespace mervo::find {

// Matches are counted up to this many; the engine answers any count above.
inline constexpr unsigned kMaxCountedMatches = 1000;

// The current match's number, from 1, among count matches after steps
// moves forward (positive) or back (negative) from the first match found,
// wrapping around at either end; 0 when there is none.
unsigned current_match(std::int64_t steps, unsigned count);

// What the bar shows for count matches after steps moves: "3 of 12",
// "No matches", or, above kMaxCountedMatches, "More than 1000 matches".
std::string count_text(std::int64_t steps, unsigned count);

}  // namespace mervo::find
