// Shell-style wildcard matching for window and web view labels, with the
// meaning fnmatch(3) gives its pattern under no flags: "*" matches any run
// of characters, "?" one character, "[...]" one character of a class
// ("!" or "^" first negates it, "a-z" is a range), and a backslash makes
// the next character literal. Characters are UTF-8 code points; ranges
// compare code point values, so no locale takes part.

#include "url/label_pattern.h"

#include <cstddef>
#include <optional>
#include <string>

namespace mervo::url {
namespace {

// Decodes one code point at `index`, advancing it; ill-formed bytes stand
// for themselves so that any byte string still matches deterministically.
char32_t next_code_point(std::string_view text, std::size_t& index) {
  auto b = static_cast<unsigned char>(text[index]);
  std::size_t length = b < 0x80             ? 1
                       : (b & 0xE0) == 0xC0 ? 2
                       : (b & 0xF0) == 0xE0 ? 3
                       : (b & 0xF8) == 0xF0 ? 4
                                            : 1;
  if (index + length > text.size()) length = 1;
  char32_t cp = length == 1 ? b : (b & (0x7F >> length));
  for (std::size_t i = 1; i < length; ++i) {
    auto cont = static_cast<unsigned char>(text[index + i]);
    if ((cont & 0xC0) != 0x80) {
      length = 1;
      cp = b;
      break;
    }
    cp = (cp << 6) | (cont & 0x3F);
  }
  index += length;
  return cp;
}

// Matches the bracket expression starting just after "[" against `c`.
// Returns the index after "]" and whether `c` belongs, or std::nullopt when
// the bracket is not closed (then "[" is an ordinary character).
std::optional<std::pair<std::size_t, bool>> match_bracket(std::string_view pattern, std::size_t index,
                                                          char32_t c) {
  bool negate = false;
  if (index < pattern.size() && (pattern[index] == '!' || pattern[index] == '^')) {
    negate = true;
    ++index;
  }
  bool matched = false;
  bool first = true;
  while (index < pattern.size()) {
    if (pattern[index] == ']' && !first) return std::make_pair(index + 1, matched != negate);
    first = false;
    if (pattern[index] == '\\' && index + 1 < pattern.size()) ++index;
    char32_t low = next_code_point(pattern, index);
    char32_t high = low;
    if (index + 1 < pattern.size() && pattern[index] == '-' && pattern[index + 1] != ']') {
      ++index;
      if (pattern[index] == '\\' && index + 1 < pattern.size()) ++index;
      high = next_code_point(pattern, index);
    }
    if (low <= c && c <= high) matched = true;
  }
  return std::nullopt;
}

}  // namespace

bool label_matches(std::string_view pattern, std::string_view label) {
  std::size_t p = 0;
  std::size_t l = 0;
  // Where to resume after the last "*": the pattern just past it and the
  // label position it has absorbed up to. One saved point is enough, as a
  // later "*" can absorb whatever an earlier one would have.
  std::optional<std::size_t> star_pattern;
  std::size_t star_label = 0;
  while (true) {
    if (p < pattern.size() && pattern[p] == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      star_pattern = p;
      star_label = l;
      continue;
    }
    if (l == label.size()) {
      if (p == pattern.size()) return true;
    } else if (p < pattern.size()) {
      std::size_t next_l = l;
      char32_t c = next_code_point(label, next_l);
      std::size_t next_p = p;
      bool step = false;
      if (pattern[p] == '?') {
        next_p = p + 1;
        step = true;
      } else if (pattern[p] == '[') {
        auto bracket = match_bracket(pattern, p + 1, c);
        if (bracket) {
          next_p = bracket->first;
          step = bracket->second;
        } else {
          next_p = p + 1;
          step = c == '[';
        }
      } else {
        if (pattern[p] == '\\' && p + 1 < pattern.size()) ++next_p;
        char32_t literal = next_code_point(pattern, next_p);
        step = literal == c;
      }
      if (step) {
        p = next_p;
        l = next_l;
        continue;
      }
    }
    if (!star_pattern || star_label >= label.size()) return false;
    next_code_point(label, star_label);
    p = *star_pattern;
    l = star_label;
  }
}

}  // namespace mervo::url
