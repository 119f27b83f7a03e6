#pragma once
// Standard items: their usual labels, and the default application menu
// built from them.

#include <optional>
#include <string>

#include "menu/menu_model.h"

namespace mervo::menu {

// The label a standard item shows when its menu gives none ("Copy",
// "Select All", "About Mervo" when the about record names "Mervo", ...);
// empty for a separator.
std::string standard_label(PredefinedItem item, const std::optional<AboutRecord>& about = std::nullopt);

// A standard item carrying its standard label.
MenuNodePtr make_standard_item(PredefinedItem item, std::optional<AboutRecord> about = std::nullopt);

// The usual application menu of a desktop program, of standard items only:
// the application's submenu (About, Services, Hide, Hide Others, Show All,
// Quit), File, Edit, View, Window and an empty Help.
MenuNodePtr make_default_application_menu(const std::string& app_name);

}  // namespace mervo::menu
