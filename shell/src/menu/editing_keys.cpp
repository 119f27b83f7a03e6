#include "menu/editing_keys.h"

namespace mervo::menu {

std::optional<EditingCommand> undo_key_command(const KeyPress& press) {
  struct Binding {
    Accelerator combination;
    EditingCommand command;
  };
  static const Binding kBindings[] = {
      {Accelerator{.control = true, .key = "Z"}, EditingCommand::undo},
      {Accelerator{.control = true, .shift = true, .key = "Z"}, EditingCommand::redo},
      {Accelerator{.control = true, .key = "Y"}, EditingCommand::redo},
  };
  for (const Binding& binding : kBindings) {
    if (matches(binding.combination, press)) return binding.command;
  }
  return std::nullopt;
}

}  // namespace mervo::menu
