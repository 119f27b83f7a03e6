#pragma once
// Names of downloaded files: what a server or a page suggests is reduced to
// a plain name inside the download folder, and a name already taken there
// gets a numbered variant instead of being replaced.

#include <cstddef>
#include <string>
#include <string_view>

namespace mervo::downloads {

// The name used when nothing usable is left of a suggestion.
inline constexpr std::string_view kFallbackName = "download";

// While a download runs, the shell's partial file is the final name plus
// kPartialSuffix, and the engine writes into that name plus
// kEngineWorkingSuffix before moving it there. All three must fit the
// file system's 255-byte limit on one name.
inline constexpr std::string_view kPartialSuffix = ".part";
inline constexpr std::string_view kEngineWorkingSuffix = ".wkdownload";
inline constexpr std::size_t kMaxNameBytes = 255 - kPartialSuffix.size() - kEngineWorkingSuffix.size();

// A safe base name for suggested: the part after the last path separator
// ('/' or '\\'), without control characters, without leading dots and
// spaces and without trailing spaces, at most kMaxNameBytes (the extension
// is kept when the name is cut; UTF-8 sequences are never split). Never
// empty, never "." or "..".
std::string safe_base_name(std::string_view suggested);

// The n-th variant of name: name itself for 0, otherwise the number in
// parentheses before the extension ("report.txt", 2 -> "report (2).txt";
// "notes", 1 -> "notes (1)"). The result stays within kMaxNameBytes.
std::string name_variant(std::string_view name, unsigned n);

}  // namespace mervo::downloads
