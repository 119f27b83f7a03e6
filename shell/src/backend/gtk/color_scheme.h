#pragma once
// The light or dark look of the shell: the desktop's preference as the
// settings portal publishes it (org.freedesktop.appearance color-scheme)
// over the toolkit's own settings. No toolkit code: the toolkit's settings
// come in as plain values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/backend.h"

namespace mervo::platform::gtk {

// The portal's color-scheme: 0 no preference, 1 prefer dark, 2 prefer light.
enum class ColorSchemePreference { none, dark, light };

// Values the portal does not define mean no preference.
ColorSchemePreference color_scheme_preference(std::uint32_t portal_value);

// The toolkit settings that decide the look.
struct ToolkitLook {
  bool prefer_dark = false;  // gtk-application-prefer-dark-theme
  std::string theme_name;    // gtk-theme-name
};

// A theme named as a dark one ("Adwaita-dark", "Breeze-Dark", "Adwaita:dark").
bool is_dark_theme_name(std::string_view theme_name);

// The look the toolkit settings give: dark when the dark variant is
// preferred or the theme is a dark one. The engine decides the page's
// prefers-color-scheme by the same two settings.
Theme theme_of(const ToolkitLook& look);

// The toolkit settings the shell sets for itself so that the window, the
// page and the theme reported to pages all show the desktop's preference;
// nullopt leaves the desktop's own value in force.
struct LookOverride {
  std::optional<bool> prefer_dark;
  std::optional<std::string> theme_name;
  bool operator==(const LookOverride&) const = default;
};

// An explicit preference wins over the desktop's toolkit settings: dark
// asks for the theme's dark variant; light asks for no dark variant and,
// for a theme named as a dark one, the same name without its dark suffix.
// No preference overrides nothing.
LookOverride look_override(ColorSchemePreference preference, const ToolkitLook& desktop);

}  // namespace mervo::platform::gtk
