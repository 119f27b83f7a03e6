#pragma once
// The system's named menu icons as pages name them ("Add", "Folder", ...),
// and the freedesktop icon theme name that looks nearest on Linux.

#include <optional>
#include <span>
#include <string_view>

namespace mervo::menu {

// The freedesktop (icon naming) name drawn for a page-facing icon name, or
// nothing when the name is not one of the system's named icons.
std::optional<std::string_view> freedesktop_icon_name(std::string_view native_name);

// Every page-facing icon name, in alphabetical order.
std::span<const std::string_view> native_icon_names();

}  // namespace mervo::menu
