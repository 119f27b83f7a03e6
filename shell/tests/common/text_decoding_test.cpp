/*
 * Checks three text helpers that have to cope with malformed input instead of failing.
 * percent_decode() works on bytes and leaves broken escapes as they are, decode_utf8_lossy()
 * replaces invalid bytes with U+FFFD, and split() cuts at a separator without dropping empty
 * parts. The first two share the DecodeCase table type.
 */
#include "common/text_decoding.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace mervo::text {
namespace {

struct DecodeCase {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class PercentDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// Decoding is a single pass: "%2541" turns into "%41" and is not decoded again to "A". The NUL row
// gives its length of 4 explicitly, since a string built from the bare literal would end at the
// NUL.
TEST_P(PercentDecodeTest, DecodesLikeTheUrlStandard) {
  EXPECT_EQ(percent_decode(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PercentDecodeTest,
    ::testing::Values(DecodeCase{"plain", "/index.html", "/index.html"},
                      DecodeCase{"lower_and_upper_hex", "/%69ndex%2Ehtml", "/index.html"},
                      DecodeCase{"utf8_sequence", "/%E2%80%A6", "/\xE2\x80\xA6"},
                      DecodeCase{"nul_byte", "/a%00b", std::string("/a\0b", 4)},
                      DecodeCase{"lone_percent", "/100%", "/100%"},
                      DecodeCase{"one_digit_at_end", "/%4", "/%4"},
                      DecodeCase{"non_hex_digits", "/%zz%4g", "/%zz%4g"},
                      DecodeCase{"percent_of_percent", "%2541", "%41"}, DecodeCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Some literals below are split, as in "a\x80" "b", because a hex escape swallows every hex digit
// that follows; "\x80b" would be read as one escape.
class Utf8LossyTest : public ::testing::TestWithParam<DecodeCase> {};

// One replacement stands for the longest prefix that could still start a valid character. E2 80 at
// the end is such a prefix and gives one U+FFFD, while E0 80 80 gives three, because 80 can never
// follow E0.
TEST_P(Utf8LossyTest, ReplacesEachMaximalInvalidSubsequence) {
  EXPECT_EQ(decode_utf8_lossy(GetParam().input), GetParam().expected);
}

// U+FFFD is "\xEF\xBF\xBD".
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8LossyTest,
    ::testing::Values(DecodeCase{"ascii", "index.html", "index.html"},
                      DecodeCase{"valid_multibyte", "Loading Mervo\xE2\x80\xA6 \xF0\x9F\x98\x80",
                                 "Loading Mervo\xE2\x80\xA6 \xF0\x9F\x98\x80"},
                      DecodeCase{"lone_continuation",
                                 "a\x80"
                                 "b",
                                 "a\xEF\xBF\xBD"
                                 "b"},
                      DecodeCase{"invalid_lead_bytes", "\xC0\xC1\xF5\xFF",
                                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      DecodeCase{"truncated_at_end", "ab\xE2\x80", "ab\xEF\xBF\xBD"},
                      DecodeCase{"truncated_then_ascii",
                                 "\xE2\x80"
                                 "a",
                                 "\xEF\xBF\xBD"
                                 "a"},
                      DecodeCase{"overlong_e0", "\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      DecodeCase{"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      DecodeCase{"above_max", "\xF4\x90\x80\x80",
                                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      DecodeCase{"max_code_point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
                      DecodeCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Walks all 65,536 byte pairs, so each lead byte meets each possible second byte.
TEST(Utf8LossyTest, NeverFailsOnAnyTwoBytes) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      // The braces build a string of exactly these two chars, zero bytes included; parentheses
      // would mean a count and a fill character.
      const std::string input{static_cast<char>(a), static_cast<char>(b)};
      const std::string output = decode_utf8_lossy(input);
      // The output is valid UTF-8: decoding it again changes nothing.
      ASSERT_EQ(decode_utf8_lossy(output), output) << a << "," << b;
    }
  }
}

// There is one more part than there are separators: "a..b" gives three, "." gives two empty ones,
// and empty text gives one empty part, not none.
TEST(SplitTest, KeepsEveryPartBetweenSeparators) {
  using Parts = std::vector<std::string_view>;
  const std::pair<std::string_view, Parts> cases[] = {
      {"1.2.3", {"1", "2", "3"}}, {"", {""}},        {".", {"", ""}},
      {"a..b", {"a", "", "b"}},   {"a.", {"a", ""}}, {"no separator", {"no separator"}},
  };
  for (const auto& [text, parts] : cases) EXPECT_EQ(split(text, '.'), parts) << text;
}

}  // namespace
}  // namespace mervo::text
