/*
 * Turns a written key combination such as "CmdOrCtrl+Shift+Z" into an Accelerator, or into an
 * error quoting the text at fault. The trimmed text is split at "+", and each part is looked up
 * first as a modifier, then as a key. Modifiers set flags and must come before the one key, which
 * has to be there. Letter case is ignored and several spellings lead to one canonical key, so that
 * a key press can later be matched by comparing strings.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "menu/menu_model.h"

namespace mervo::menu {
namespace {

std::string lowercase(std::string_view text) {
  std::string lower(text);
  // The parameter is unsigned because std::tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The result is a view into the caller's text, so that text must outlive it; a text of nothing but
// spaces comes back empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

enum class Modifier { control, shift, alt, super };

// Lower-case names. Command alone means the Super key here; CmdOrCtrl is the
// portable spelling that means Control on this platform.
constexpr std::array<std::pair<std::string_view, Modifier>, 14> kModifierNames{{
    {"cmdorctrl", Modifier::control},
    {"commandorcontrol", Modifier::control},
    {"cmdorcontrol", Modifier::control},
    {"commandorctrl", Modifier::control},
    {"control", Modifier::control},
    {"ctrl", Modifier::control},
    {"shift", Modifier::shift},
    {"alt", Modifier::alt},
    {"option", Modifier::alt},
    {"altgr", Modifier::alt},
    {"command", Modifier::super},
    {"cmd", Modifier::super},
    {"super", Modifier::super},
    {"meta", Modifier::super},
}};

// Lower-case spellings of keys that have a name, with the canonical key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 42> kKeyNames{{
    {"space", "Space"},
    {"tab", "Tab"},
    {"enter", "Enter"},
    {"return", "Enter"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"up", "Up"},
    {"arrowup", "Up"},
    {"down", "Down"},
    {"arrowdown", "Down"},
    {"left", "Left"},
    {"arrowleft", "Left"},
    {"right", "Right"},
    {"arrowright", "Right"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"plus", "+"},
    {"equal", "="},
    {"minus", "-"},
    {"comma", ","},
    {"period", "."},
    {"slash", "/"},
    {"semicolon", ";"},
    {"quote", "'"},
    {"bracketleft", "["},
    {"bracketright", "]"},
    {"backslash", "\\"},
    {"backquote", "`"},
    {"numpadadd", "+"},
    {"numpadsubtract", "-"},
    {"numpadmultiply", "*"},
    {"numpaddivide", "/"},
    {"numpaddecimal", "."},
    {"numpadenter", "Enter"},
    {"numpadequal", "="},
    {"spacebar", "Space"},
}};

// Symbols accepted as their own key. The "+" gets here only as the token parse_accelerator adds
// itself, because splitting removes every other one.
constexpr std::string_view kPunctuation = "=-,./;'[]\\`+*";

// Compares whole names, so the caller trims the token first; nullopt means the token may still be
// a key.
std::optional<Modifier> modifier_named(std::string_view token) {
  const std::string lower = lowercase(token);
  for (const auto& [name, modifier] : kModifierNames) {
    if (name == lower) return modifier;
  }
  return std::nullopt;
}

// "F1".."F24", or nothing.
std::optional<std::string> function_key(std::string_view lower) {
  // Two or three characters cover "f1" to "f24" and keep the number below 100, so it cannot
  // overflow.
  if (lower.size() < 2 || lower.size() > 3 || lower[0] != 'f') return std::nullopt;
  int number = 0;
  for (char c : lower.substr(1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    number = number * 10 + (c - '0');
  }
  // The first test refuses leading zeros: "f05" would otherwise pass as 5. "f25" fails the upper
  // limit.
  if (lower[1] == '0' || number < 1 || number > 24) return std::nullopt;
  return "F" + std::to_string(number);
}

// A single character is decided here at once and never reaches the name tables. Letters become
// upper case, so "r" and "R" both give "R"; a character that is no letter, digit or listed symbol
// is refused.
std::optional<std::string> key_named(std::string_view token) {
  if (token.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(token[0]);
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    if (std::isdigit(c)) return std::string(token);
    if (kPunctuation.find(token[0]) != std::string_view::npos) return std::string(token);
    return std::nullopt;
  }
  const std::string lower = lowercase(token);
  if (auto function = function_key(lower)) return function;
  for (const auto& [name, key] : kKeyNames) {
    if (name == lower) return std::string(key);
  }
  // Key codes as the page's KeyboardEvent.code names them: KeyA, Digit1, Numpad1.
  for (std::string_view prefix : {"key", "digit", "numpad"}) {
    // Exactly one character may follow the prefix: "KeyA" gives "A", while "Digit12" is too long
    // and is refused. "Digit1" and "Numpad1" both give "1", so a combination cannot tell the
    // number pad from the main row.
    if (lower.size() == prefix.size() + 1 && lower.starts_with(prefix)) {
      const unsigned char c = static_cast<unsigned char>(lower.back());
      const bool letter = prefix == "key";
      if (letter ? std::isalpha(c) : std::isdigit(c)) {
        return std::string(1, static_cast<char>(std::toupper(c)));
      }
    }
  }
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  const std::string_view whole = trim(text);
  if (whole.empty()) return make_error("an empty text is no key combination");

  // Parts are joined by "+"; a "+" at the very end after another "+" (or
  // alone) is the plus key itself: "CmdOrCtrl++".
  std::vector<std::string_view> tokens;
  std::string_view rest = whole;
  bool plus_key = false;
  if (whole == "+") {
    rest = {};
    plus_key = true;
  } else if (whole.ends_with("++")) {
    // Both plus signs go, the joining one and the key: "CmdOrCtrl++" leaves "CmdOrCtrl", and the
    // key is added again as the last token. A bare "++" leaves nothing and so means the plus key
    // alone.
    rest = whole.substr(0, whole.size() - 2);
    plus_key = true;
  }
  if (!rest.empty()) {
    std::size_t start = 0;
    while (true) {
      const std::size_t end = rest.find('+', start);
      tokens.push_back(
          rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) break;
      // After a trailing "+", as in "Ctrl+", start equals the size of rest. That is still a valid
      // position for substr and yields an empty last token, which the loop below refuses.
      start = end + 1;
    }
  }
  if (plus_key) tokens.emplace_back("+");

  Accelerator accelerator;
  std::optional<std::string> key;
  for (std::string_view raw : tokens) {
    const std::string_view token = trim(raw);
    if (token.empty()) {
      return make_error("\"" + std::string(whole) + "\" has an empty part around a \"+\"");
    }
    // Modifiers are tried before keys, and a repeated one only sets its flag again, so
    // "Ctrl+Ctrl+A" means the same as "Ctrl+A".
    if (auto modifier = modifier_named(token)) {
      if (key) {
        return make_error("the modifier \"" + std::string(token) + "\" comes after the key in \"" +
                          std::string(whole) + "\"");
      }
      switch (*modifier) {
        case Modifier::control:
          accelerator.control = true;
          break;
        case Modifier::shift:
          accelerator.shift = true;
          break;
        case Modifier::alt:
          accelerator.alt = true;
          break;
        case Modifier::super:
          accelerator.super = true;
          break;
      }
      continue;
    }
    auto named = key_named(token);
    if (!named) return make_error("\"" + std::string(token) + "\" is not a key name");
    // A second key is refused even when it equals the first: "A+A" fails just as "A+B" does.
    if (key) {
      return make_error("\"" + std::string(whole) + "\" names more than one key");
    }
    key = std::move(named);
  }
  if (!key) return make_error("\"" + std::string(whole) + "\" names no key, only modifiers");
  accelerator.key = std::move(*key);
  return accelerator;
}

}  // namespace mervo::menu
