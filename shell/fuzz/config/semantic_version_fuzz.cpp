// Any text either fails to parse or parses into a version whose canonical
// text parses back to the same version, with precedence equal to itself.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/semantic_version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = mervo::config::parse_semantic_version(text);
  if (!parsed.ok()) return 0;
  std::string canonical = parsed->to_string();
  if (canonical != text) std::abort();  // the grammar has one spelling per version
  auto again = mervo::config::parse_semantic_version(canonical);
  if (!again.ok() || !(*again == *parsed)) std::abort();
  if (mervo::config::compare_precedence(*parsed, *again) != 0) std::abort();
  return 0;
}
