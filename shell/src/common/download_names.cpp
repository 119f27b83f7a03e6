#include "common/download_names.h"

namespace mervo::downloads {
namespace {

// A longer tail after the last dot is part of the name, not an extension.
constexpr std::size_t kMaxExtensionBytes = 16;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The longest prefix of text within max_bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && is_continuation_byte(text[end])) --end;
  return text.substr(0, end);
}

// Where the extension of name begins (its dot), or name.size() when it has none.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxExtensionBytes) return name.size();
  return dot;
}

// name with its stem cut so that stem + suffix + extension fits.
std::string fit(std::string_view name, std::string_view suffix) {
  const std::size_t dot = extension_start(name);
  const std::string_view stem = name.substr(0, dot);
  const std::string_view extension = name.substr(dot);
  const std::size_t room = kMaxNameBytes - suffix.size() - extension.size();
  std::string result(utf8_prefix(stem, room));
  result += suffix;
  result += extension;
  return result;
}

}  // namespace

std::string safe_base_name(std::string_view suggested) {
  const std::size_t separator = suggested.find_last_of("/\\");
  if (separator != std::string_view::npos) suggested.remove_prefix(separator + 1);

  std::string name;
  name.reserve(suggested.size());
  for (char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    name += c;
  }
  const std::size_t first = name.find_first_not_of(". ");
  if (first == std::string::npos) return std::string(kFallbackName);
  name.erase(0, first);
  name.erase(name.find_last_not_of(' ') + 1);
  if (name.size() > kMaxNameBytes) name = fit(name, "");
  return name;
}

std::string name_variant(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  return fit(name, " (" + std::to_string(n) + ")");
}

}  // namespace mervo::downloads
