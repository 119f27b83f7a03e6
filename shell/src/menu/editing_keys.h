#pragma once
// The undo and redo keys of an editable field. The web view binds cut,
// copy, paste and select-all itself but not these; the shell runs them
// when the page leaves the key alone.

#include <optional>

#include "menu/key_matching.h"
#include "menu/menu_model.h"

namespace mervo::menu {

// Control+Z undoes; Control+Shift+Z and Control+Y redo (on any layout, by
// the key's base symbol too). Nothing for any other key.
std::optional<EditingCommand> undo_key_command(const KeyPress& press);

}  // namespace mervo::menu
