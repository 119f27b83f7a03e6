/*
 * Turns the desktop portal's colour-scheme number into a preference, and that preference into the
 * toolkit settings to override. A look counts as dark by its flag or by its theme name, so forcing
 * light may have to change both. The functions keep no state.
 */
#include "backend/gtk/color_scheme.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace mervo::platform::gtk {
namespace {

constexpr std::array<std::string_view, 2> kDarkSuffixes = {"-dark", ":dark"};
// One length serves both suffixes, so look_override can cut the name without knowing which one
// matched; the assertion below guards this.
constexpr std::size_t kDarkSuffixLength = 5;
static_assert(kDarkSuffixes[0].size() == kDarkSuffixLength && kDarkSuffixes[1].size() == kDarkSuffixLength);

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  // Without this check the start iterator would fall before the beginning of a shorter text.
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      // The cast is needed because std::tolower is undefined for negative char
                      // values, which non-ASCII bytes can give.
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

}  // namespace

ColorSchemePreference color_scheme_preference(std::uint32_t portal_value) {
  switch (portal_value) {
    case 1:
      return ColorSchemePreference::dark;
    case 2:
      return ColorSchemePreference::light;
    default:
      return ColorSchemePreference::none;
  }
}

bool is_dark_theme_name(std::string_view theme_name) {
  return std::any_of(kDarkSuffixes.begin(), kDarkSuffixes.end(),
                     [&](std::string_view suffix) { return ends_with_ignoring_case(theme_name, suffix); });
}

Theme theme_of(const ToolkitLook& look) {
  return look.prefer_dark || is_dark_theme_name(look.theme_name) ? Theme::dark : Theme::light;
}

LookOverride look_override(ColorSchemePreference preference, const ToolkitLook& desktop) {
  switch (preference) {
    case ColorSchemePreference::none:
      return {};
    case ColorSchemePreference::dark:
      return {.prefer_dark = true, .theme_name = std::nullopt};
    case ColorSchemePreference::light:
      break;
  }
  LookOverride light{.prefer_dark = false, .theme_name = std::nullopt};
  if (is_dark_theme_name(desktop.theme_name)) {
    // "Adwaita-dark" has 12 characters, so the first 7 remain: "Adwaita".
    light.theme_name = desktop.theme_name.substr(0, desktop.theme_name.size() - kDarkSuffixLength);
  }
  return light;
}

}  // namespace mervo::platform::gtk
