#include "url/label_pattern.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace mervo::url {
namespace {

struct LabelCase {
  const char* pattern;
  const char* label;
  bool matches;
};

const LabelCase kLabelCases[] = {
    // The program's only pattern is the literal label.
    {"main", "main", true},
    {"main", "Main", false},
    {"main", "MAIN", false},
    {"main", "main2", false},
    {"main", "mai", false},
    {"main", " main", false},
    {"main", "", false},
    // Whole label, not a part of it.
    {"ain", "main", false},
    {"mai", "main", false},
    // "*" any run, including an empty one and "/".
    {"*", "", true},
    {"*", "main", true},
    {"m*", "main", true},
    {"*n", "main", true},
    {"m*n", "mn", true},
    {"*a*n*", "main", true},
    {"main*", "main", true},
    {"*main", "xmain", true},
    {"*x", "main", false},
    {"a*", "main", false},
    {"*", "settings/panel", true},
    {"*.*", "main", false},
    // "?" exactly one character (a code point, not a byte).
    {"?", "", false},
    {"?", "m", true},
    {"ma?n", "main", true},
    {"ma?n", "man", false},
    {"????", "main", true},
    {"?????", "main", false},
    {"?", "\xC3\xA9", true},
    {"??", "\xC3\xA9", false},
    // Bracketed classes: one character of the class.
    {"[m]ain", "main", true},
    {"[a-m]ain", "main", true},
    {"[n-z]ain", "main", false},
    {"[!m]ain", "main", false},
    {"[!x]ain", "main", true},
    {"[^m]ain", "main", false},
    {"[abc]", "b", true},
    {"[abc]", "d", false},
    {"[]]", "]", true},
    {"[!]]", "a", true},
    {"[a-]", "-", true},
    {"[", "[", true},  // an unclosed bracket is an ordinary character
    {"[a", "[a", true},
    // A backslash makes the next character literal.
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"\\?", "?", true},
    {"\\[a]", "[a]", true},
    // Empty pattern.
    {"", "", true},
    {"", "main", false},
};

TEST(LabelPattern, Table) {
  for (const auto& c : kLabelCases) {
    EXPECT_EQ(label_matches(c.pattern, c.label), c.matches)
        << "pattern \"" << c.pattern << "\" label \"" << c.label << "\"";
  }
}

// On ASCII text the matcher agrees with fnmatch(3) under no flags.
TEST(LabelPattern, AgreesWithFnmatchOnAscii) {
  for (const auto& c : kLabelCases) {
    std::string pattern = c.pattern;
    std::string label = c.label;
    bool ascii = true;
    for (char ch : pattern + label) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    if (!ascii) continue;
    EXPECT_EQ(label_matches(pattern, label), fnmatch(pattern.c_str(), label.c_str(), 0) == 0)
        << "pattern \"" << pattern << "\" label \"" << label << "\"";
  }
}

TEST(LabelPattern, EmbeddedNulIsAnOrdinaryCharacter) {
  EXPECT_FALSE(label_matches("main", std::string("main\0x", 6)));
  EXPECT_TRUE(label_matches(std::string("ma\0n", 4), std::string("ma\0n", 4)));
  EXPECT_TRUE(label_matches("ma?n", std::string("ma\0n", 4)));
}

// Many stars against a long label that almost matches: backtracking stays
// bounded (quadratic at worst), never exponential.
TEST(LabelPattern, ManyStarsStayBounded) {
  std::string label(20000, 'a');
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "*a";
  pattern += "b";
  EXPECT_FALSE(label_matches(pattern, label));
  EXPECT_TRUE(label_matches(pattern.substr(0, pattern.size() - 1), label));
}

}  // namespace
}  // namespace mervo::url
