#pragma once
// Names of downloaded files: what a server or a page suggests is reduced to
// a plain name inside the download folder, and a name already taken there
// gets a numbered variant instead of being replaced.

#include <string>
#include <string_view>

namespace mervo::downloads {

// The name used when nothing usable is left of a suggestion.
inline constexpr std::string_view kFallbackName = "download";

// A safe base name for suggested: the part after the last path separator
// ('/' or '\\'), without control characters, without leading dots and
// spaces and without trailing spaces, at most 255 bytes (the extension is
// kept when the name is cut; UTF-8 sequences are never split). Never
// empty, never "." or "..".
std::string safe_base_name(std::string_view suggested);

// The n-th variant of name: name itself for 0, otherwise the number in
// parentheses before the extension ("report.txt", 2 -> "report (2).txt";
// "notes", 1 -> "notes (1)"). The result stays within 255 bytes.
std::string name_variant(std::string_view name, unsigned n);

}  // namespace mervo::downloads
