/*
 * Maps a signed step count onto a match number and words it, holding no state.
 */
#include "common/find_matches.h"

namespace mervo::find {

unsigned current_match(std::int64_t steps, unsigned count) {
  if (count == 0 || count > kMaxCountedMatches) return 0;
  const std::int64_t total = count;
  // C++ remainders keep the sign, so total is added: -1 step among 12 gives 11, then match 12.
  return static_cast<unsigned>(((steps % total) + total) % total) + 1;
}

std::string count_text(std::int64_t steps, unsigned count) {
  if (count == 0) return "No matches";
  if (count > kMaxCountedMatches) return "More than " + std::to_string(kMaxCountedMatches) + " matches";
  return std::to_string(current_match(steps, count)) + " of " + std::to_string(count);
}

}  // namespace mervo::find
