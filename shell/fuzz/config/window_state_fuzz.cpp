// Any text either is refused or parses into a state whose written text
// parses back to the same state.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/window_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = mervo::config::parse_window_state(text);
  if (!parsed.ok()) return 0;
  auto again = mervo::config::parse_window_state(mervo::config::serialize_window_state(*parsed));
  if (!again.ok() || !(*again == *parsed)) std::abort();
  return 0;
}
