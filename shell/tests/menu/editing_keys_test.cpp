/*
 * Checks which key presses undo_key_command turns into undo or redo, and that other presses give
 * no command. One table drives a single test, and each row names itself, states the press and
 * gives the expected answer.
 */
#include "menu/editing_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace mervo::menu {
namespace {

// An empty command means that the press must be left alone, which is a result to check like the
// others.
struct UndoKeyCase {
  const char* name;
  KeyPress press;
  std::optional<EditingCommand> command;
};

class UndoKeyTest : public testing::TestWithParam<UndoKeyCase> {};

// Both sides are optionals, so the comparison covers a wrong command as well as a command where
// none belongs.
TEST_P(UndoKeyTest, AnswersTheCommandOfExactlyItsKeys) {
  EXPECT_EQ(undo_key_command(GetParam().press), GetParam().command);
}

// Control is required, and one extra modifier is enough to lose the command: Control+Alt+Z gives
// nothing, and Shift is taken with Z but not with Y. The function at the end makes each row's name
// part of the test name, so names must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, UndoKeyTest,
    testing::Values(UndoKeyCase{"ControlZ", KeyPress{.control = true, .key = "Z"}, EditingCommand::undo},
                    UndoKeyCase{"ControlShiftZ", KeyPress{.control = true, .shift = true, .key = "Z"},
                                EditingCommand::redo},
                    UndoKeyCase{"ControlY", KeyPress{.control = true, .key = "Y"}, EditingCommand::redo},
                    // The Latin letter of the same physical key on a Cyrillic layout.
                    UndoKeyCase{"ControlZOnCyrillic", KeyPress{.control = true, .key = "", .base_key = "Z"},
                                EditingCommand::undo},
                    UndoKeyCase{"ControlShiftYIsNothing",
                                KeyPress{.control = true, .shift = true, .key = "Y"}, std::nullopt},
                    UndoKeyCase{"PlainZ", KeyPress{.key = "Z"}, std::nullopt},
                    UndoKeyCase{"ShiftZ", KeyPress{.shift = true, .key = "Z"}, std::nullopt},
                    UndoKeyCase{"ControlAltZ", KeyPress{.control = true, .alt = true, .key = "Z"},
                                std::nullopt},
                    UndoKeyCase{"SuperZ", KeyPress{.super = true, .key = "Z"}, std::nullopt},
                    UndoKeyCase{"ControlX", KeyPress{.control = true, .key = "X"}, std::nullopt},
                    UndoKeyCase{"ControlWithoutKey", KeyPress{.control = true}, std::nullopt}),
    [](const testing::TestParamInfo<UndoKeyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mervo::menu
