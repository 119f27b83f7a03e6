/*
 * Runs parse_accelerator over two tables of texts and compares what comes back. A text in the
 * accepted table must give one exact Accelerator, so aliases and letter case have to end in the
 * same stored form. A text in the refused table must give an error with a message. The last test
 * looks inside such a message for the part that was not understood.
 */
#include <gtest/gtest.h>

#include "menu/menu_model.h"

namespace mervo::menu {
namespace {

// Modifiers left out of expected keep their defaults, so the comparison also catches a modifier
// set by mistake.
struct Accepted {
  std::string_view text;
  Accelerator expected;
};

class AcceptedAccelerator : public testing::TestWithParam<Accepted> {};

// The assertion ends the test on a refusal, before *parsed is read.
TEST_P(AcceptedAccelerator, Parses) {
  auto parsed = parse_accelerator(GetParam().text);
  ASSERT_TRUE(parsed.ok()) << GetParam().text << ": " << parsed.error().message;
  EXPECT_EQ(*parsed, GetParam().expected) << GetParam().text;
}

// Command, Cmd, Super and Meta all set super, and naming several sets it once; CmdOrCtrl sets
// control instead. Key names are stored in one form: "k" becomes "K", "Esc" becomes "Escape",
// "KeyQ" becomes "Q". In "CmdOrCtrl++" the first plus separates and the second is the key.
INSTANTIATE_TEST_SUITE_P(
    Texts, AcceptedAccelerator,
    testing::Values(Accepted{"CmdOrCtrl+R", {.control = true, .key = "R"}},
                    Accepted{"CmdOrCtrl+Shift+R", {.control = true, .shift = true, .key = "R"}},
                    Accepted{"CmdOrCtrl+Alt+I", {.control = true, .alt = true, .key = "I"}},
                    Accepted{"CommandOrControl+k", {.control = true, .key = "K"}},
                    Accepted{"ctrl+shift+z", {.control = true, .shift = true, .key = "Z"}},
                    Accepted{"Command+Option+H", {.alt = true, .super = true, .key = "H"}},
                    Accepted{"Super+Meta+Cmd+1", {.super = true, .key = "1"}},
                    Accepted{"Alt+F4", {.alt = true, .key = "F4"}}, Accepted{"F24", {.key = "F24"}},
                    Accepted{"Shift+PageDown", {.shift = true, .key = "PageDown"}},
                    Accepted{"Ctrl+Return", {.control = true, .key = "Enter"}},
                    Accepted{"Ctrl+Esc", {.control = true, .key = "Escape"}},
                    Accepted{"Ctrl+ArrowUp", {.control = true, .key = "Up"}},
                    Accepted{"Ctrl+Space", {.control = true, .key = "Space"}},
                    Accepted{"Ctrl+KeyQ", {.control = true, .key = "Q"}},
                    Accepted{"Ctrl+Digit7", {.control = true, .key = "7"}},
                    Accepted{"CmdOrCtrl+=", {.control = true, .key = "="}},
                    Accepted{"CmdOrCtrl+Plus", {.control = true, .key = "+"}},
                    Accepted{"CmdOrCtrl++", {.control = true, .key = "+"}}, Accepted{"+", {.key = "+"}},
                    Accepted{"Ctrl+/", {.control = true, .key = "/"}},
                    Accepted{" Ctrl + Shift + A ", {.control = true, .shift = true, .key = "A"}}));

class RefusedAccelerator : public testing::TestWithParam<std::string_view> {};

TEST_P(RefusedAccelerator, FailsWithAReason) {
  auto parsed = parse_accelerator(GetParam());
  ASSERT_FALSE(parsed.ok()) << GetParam();
  EXPECT_FALSE(parsed.error().message.empty());
}

// A key must come last and stand alone, so "Ctrl+Shift", "Ctrl+R+T" and "R+Ctrl" fail. Function
// keys run from F1 to F24 without a leading zero. A blank after the plus is not the space key,
// which has to be written "Space".
INSTANTIATE_TEST_SUITE_P(Texts, RefusedAccelerator,
                         testing::Values("", "   ", "CmdOrCtrl", "Ctrl+Shift", "Ctrl+R+T", "Ctrl+Bogus",
                                         "Hyper+R", "Ctrl++R", "Ctrl+", "+R", "R+Ctrl", "F0", "F25", "F01",
                                         "Ctrl+é", "Ctrl+ "));

TEST(ParseAccelerator, ReasonNamesTheUnknownPart) {
  auto parsed = parse_accelerator("CmdOrCtrl+Bogus");
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().message.find("Bogus"), std::string::npos) << parsed.error().message;
}

}  // namespace
}  // namespace mervo::menu
