/*
 * Maps a key press to undo or redo by testing it with matches() against a fixed table of
 * combinations.
 */
#include "menu/editing_keys.h"

namespace mervo::menu {
namespace {

struct Binding {
  Accelerator combination;
  EditingCommand command;
};

// With a letter Shift counts, so Control+Shift+Z fails the first entry and reaches redo.
const Binding kUndoBindings[] = {
    {Accelerator{.control = true, .key = "Z"}, EditingCommand::undo},
    {Accelerator{.control = true, .shift = true, .key = "Z"}, EditingCommand::redo},
    {Accelerator{.control = true, .key = "Y"}, EditingCommand::redo},
};

}  // namespace

std::optional<EditingCommand> undo_key_command(const KeyPress& press) {
  for (const Binding& binding : kUndoBindings) {
    if (matches(binding.combination, press)) return binding.command;
  }
  return std::nullopt;
}

}  // namespace mervo::menu
