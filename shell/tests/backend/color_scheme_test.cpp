/*
 * Checks the path from a desktop's settings to a light or dark look. color_scheme_preference turns
 * the portal's number into a preference, look_override combines that preference with the desktop's
 * toolkit settings into the values the shell replaces, and theme_of reads the look from a set of
 * toolkit settings. The last test chains the latter two, so a change to either can break it. Each
 * test walks a table of literal rows that share no state.
 */
#include "backend/gtk/color_scheme.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mervo::platform::gtk {
namespace {

using Preference = ColorSchemePreference;

TEST(ColorSchemePreference, ReadsThePortalsValuesAndTakesUnknownOnesForNoPreference) {
  const struct {
    std::uint32_t value;
    Preference expected;
  } cases[] = {
      {0, Preference::none}, {1, Preference::dark},          {2, Preference::light},
      {3, Preference::none}, {0xffffffff, Preference::none},
  };
  for (const auto& c : cases) EXPECT_EQ(color_scheme_preference(c.value), c.expected) << c.value;
}

// The flag alone is enough for dark. Without it the name must end in "dark", in either case, after
// a "-" or ":", so "Breeze-Dark" counts while "dark", "Darkness" and "Adwaita-darker" do not.
TEST(ThemeOf, IsDarkForTheDarkVariantOrADarkThemeName) {
  const struct {
    bool prefer_dark;
    const char* theme_name;
    Theme expected;
  } cases[] = {
      {false, "Adwaita", Theme::light},        {true, "Adwaita", Theme::dark},
      {false, "Adwaita-dark", Theme::dark},    {false, "Breeze-Dark", Theme::dark},
      {false, "Adwaita:dark", Theme::dark},    {false, "", Theme::light},
      {false, "Darkness", Theme::light},       {false, "dark", Theme::light},
      {false, "Adwaita-darker", Theme::light},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(theme_of(ToolkitLook{c.prefer_dark, c.theme_name}), c.expected)
        << c.theme_name << (c.prefer_dark ? " preferring dark" : "");
  }
}

TEST(LookOverride, AnExplicitPreferenceWinsOverTheDesktopsToolkitSettings) {
  const struct {
    const char* name;
    Preference preference;
    ToolkitLook desktop;
    // A member left as std::nullopt keeps the desktop's value, so {} overrides nothing.
    LookOverride expected;
    Theme look;
  } cases[] = {
      {"no preference keeps a light desktop", Preference::none, {false, "Adwaita"}, {}, Theme::light},
      {"no preference keeps a dark theme", Preference::none, {false, "Adwaita-dark"}, {}, Theme::dark},
      {"no preference keeps the dark variant", Preference::none, {true, "Adwaita"}, {}, Theme::dark},
      {"dark asks for the dark variant",
       Preference::dark,
       {false, "Adwaita"},
       {true, std::nullopt},
       Theme::dark},
      {"dark keeps a dark theme",
       Preference::dark,
       {false, "Breeze-Dark"},
       {true, std::nullopt},
       Theme::dark},
      {"light drops the dark variant",
       Preference::light,
       {true, "Adwaita"},
       {false, std::nullopt},
       Theme::light},
      {"light takes a dark theme's light sibling",
       Preference::light,
       {false, "Adwaita-dark"},
       {false, "Adwaita"},
       Theme::light},
      {"light keeps the sibling's case",
       Preference::light,
       {true, "Breeze-Dark"},
       {false, "Breeze"},
       Theme::light},
      {"light over a theme and variant",
       Preference::light,
       {false, "Adwaita:dark"},
       {false, "Adwaita"},
       Theme::light},
  };
  for (const auto& c : cases) {
    const LookOverride result = look_override(c.preference, c.desktop);
    EXPECT_EQ(result, c.expected) << c.name;
    // What the toolkit's settings then say, the shell's over the desktop's.
    const ToolkitLook applied{result.prefer_dark.value_or(c.desktop.prefer_dark),
                              result.theme_name.value_or(c.desktop.theme_name)};
    // Checks the effect as well as the fields: clearing only prefer_dark over "Adwaita-dark" would
    // still read as dark by its name, which is why the light rows replace the name too.
    EXPECT_EQ(theme_of(applied), c.look) << c.name;
  }
}

}  // namespace
}  // namespace mervo::platform::gtk
