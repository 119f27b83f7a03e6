#pragma once
// Standard items: their usual labels and key combinations, what each does,
// and the default application menu built from them.

#include <optional>
#include <string>

#include "menu/menu_model.h"

namespace mervo::menu {

// The label a standard item shows when its menu gives none ("Copy",
// "Select All", "About Mervo" when the about record names "Mervo", ...);
// empty for a separator.
std::string standard_label(PredefinedItem item, const std::optional<AboutRecord>& about = std::nullopt);

// The usual key combination of a standard item on this desktop, if any.
// A standard item always shows and answers this one, never its own.
std::optional<Accelerator> standard_accelerator(PredefinedItem item);

// Items with no meaning on this desktop (Services, Hide Others) stay in
// the tree but are neither shown nor reached by their keys.
bool shown_on_this_desktop(PredefinedItem item);

// The editing command of an Edit item (Copy, Undo, ...), if it is one.
std::optional<EditingCommand> editing_command(PredefinedItem item);

// What an item shows: its text, or a standard item's standard label when
// it has none; and its key combination (a standard item's standard one).
std::string shown_label(const MenuNode& node);
std::optional<Accelerator> shown_accelerator(const MenuNode& node);

// What choosing a standard item does, through the window shell: Quit ends
// the application; Close Window, Minimize, Zoom (maximize) and Toggle Full
// Screen act on the window the menu served; About shows the about record;
// Hide minimises every window (nothing leaves the user without a way back),
// Show All and Bring All to Front restore and raise them; the Edit items
// run their editing command in the page. Separator, Services and Hide
// Others do nothing.
void perform_standard_item(PredefinedItem item, const std::optional<AboutRecord>& about, MenuHost& host);

// A standard item carrying its standard label.
MenuNodePtr make_standard_item(PredefinedItem item, std::optional<AboutRecord> about = std::nullopt);

// The usual application menu of a desktop program, of standard items only:
// the application's submenu (About, Services, Hide, Hide Others, Show All,
// Quit), File, Edit, View, Window and an empty Help.
MenuNodePtr make_default_application_menu(const std::string& app_name);

}  // namespace mervo::menu
