/*
 * Checks the two steps that turn a suggested file name into one fit for the download folder.
 * safe_base_name() reduces the suggestion to a bare name of at most kMaxNameBytes, and
 * name_variant() then puts a number before the extension, cutting the stem again if the number
 * needs room. The long-name tests chain the two, feeding the cut name into the numbering. Limits
 * count bytes, not characters, so the multibyte rows also prove that no character is split.
 */
#include "common/download_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace mervo::downloads {
namespace {

struct NameCase {
  const char* name;
  std::string suggested;
  std::string expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class SafeBaseNameTest : public ::testing::TestWithParam<NameCase> {};

// The part after the last slash or backslash is kept, then leading dots and spaces, trailing
// spaces and control characters go. If nothing is left, as with "folder/" or "..", the name
// becomes "download".
TEST_P(SafeBaseNameTest, LeavesAPlainNameInsideTheFolder) {
  EXPECT_EQ(safe_base_name(GetParam().suggested), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SafeBaseNameTest,
    ::testing::Values(NameCase{"plain", "report.txt", "report.txt"}, NameCase{"parent_path", "../../x", "x"},
                      NameCase{"absolute_path", "/etc/passwd", "passwd"},
                      NameCase{"backslash_path", "..\\..\\boot.ini", "boot.ini"},
                      NameCase{"hidden", ".hidden", "hidden"},
                      NameCase{"dots_and_spaces_first", " . .bashrc", "bashrc"},
                      NameCase{"trailing_separator", "folder/", "download"},
                      NameCase{"dot_dot", "..", "download"}, NameCase{"empty", "", "download"},
                      NameCase{"control_characters", std::string("re\nport\x01\x7f.t\txt"), "report.txt"},
                      NameCase{"only_control_characters", std::string("\r\n\t"), "download"},
                      NameCase{"trailing_spaces", "notes.md  ", "notes.md"},
                      NameCase{"inner_dots_kept", "v1.2..3.tar.gz", "v1.2..3.tar.gz"},
                      NameCase{"unicode_kept", "résumé €.pdf", "résumé €.pdf"}),
    [](const auto& info) { return std::string(info.param.name); });

// The input is 404 bytes. The extension takes 4 of the 239 allowed, leaving 235 for the stem; an
// odd number cannot be filled with two-byte characters, so 117 of them (234 bytes) stay and the
// total is 238.
TEST(SafeBaseNameTest, CutsLongNamesKeepingTheExtensionAndWholeCharacters) {
  std::string stem;
  for (int i = 0; i < 200; ++i) stem += "é";  // two bytes each
  const std::string name = safe_base_name(stem + ".pdf");
  EXPECT_LE(name.size(), kMaxNameBytes);
  EXPECT_EQ(name.substr(name.size() - 4), ".pdf");
  EXPECT_EQ(name.size(), 238u);  // 117 whole characters and the extension
}

// The two suffixes together take 16 bytes, so 239 + 16 = 255, a common limit for one file name. If
// a suffix grows, kMaxNameBytes must shrink by the same amount, and the sizes written out in the
// tables below change with it.
TEST(SafeBaseNameTest, LeavesRoomForTheSuffixesOfARunningDownload) {
  // The engine's working file is the longest name a download ever uses.
  EXPECT_EQ(kMaxNameBytes + kPartialSuffix.size() + kEngineWorkingSuffix.size(), 255u);
  EXPECT_EQ(kMaxNameBytes, 239u);
}

struct LongNameCase {
  const char* name;
  std::string suggested;
  std::string kept_end;   // what the cut name ends with
  std::string extension;  // kept after every numbered variant
  std::size_t size;
};

void PrintTo(const LongNameCase& c, std::ostream* os) { *os << c.name; }

class LongNameTest : public ::testing::TestWithParam<LongNameCase> {};

// Finds characters cut in half: a stray continuation byte, or a lead byte with too few
// continuation bytes after it. It looks at structure only and does not reject overlong or
// surrogate forms. Empty text passes.
bool is_whole_utf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Tested from the highest lead byte down, so the first match gives the length. What falls
    // through to 0 is 0x80 to 0xBF, a continuation byte where a character should begin.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // The length check must come before the loop below, which reads text[i + k]. A "€" cut after
    // two bytes has length 3 but only 2 bytes left, and fails here.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Numbers the already cut name, as a clash in the folder would. A name of 239 bytes has no room
// left, so " (9999)" has to push 7 more bytes out of the stem while the extension stays.
TEST_P(LongNameTest, FitsEveryVariantWithTheSuffixes) {
  const LongNameCase& c = GetParam();
  const std::string name = safe_base_name(c.suggested);
  EXPECT_EQ(name.size(), c.size);
  EXPECT_TRUE(name.ends_with(c.kept_end)) << name;
  EXPECT_TRUE(is_whole_utf8(name));
  for (unsigned n : {1u, 2u, 99u, 9999u}) {
    const std::string variant = name_variant(name, n);
    EXPECT_LE(variant.size(), kMaxNameBytes) << n;
    // Uses extension rather than kept_end, because the number goes between the two: "€.txt" at the
    // end of the name becomes "€ (1).txt".
    EXPECT_TRUE(variant.ends_with(" (" + std::to_string(n) + ")" + c.extension)) << variant;
    EXPECT_TRUE(is_whole_utf8(variant)) << n;
  }
}

std::string repeated(std::string_view unit, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

// Sizes follow from 239 minus the extension, rounded down to whole characters. For "€" that is 235
// / 3 = 78 characters, 234 + 4 = 238 bytes; for "😀" it is 58 characters, 232 + 4 = 236. A
// 15-character extension is still kept whole, while a 60-character tail is cut like any other
// text.
INSTANTIATE_TEST_SUITE_P(
    Names, LongNameTest,
    ::testing::Values(LongNameCase{"fits_exactly", repeated("a", 235) + ".txt", ".txt", ".txt", 239},
                      LongNameCase{"one_byte_over", repeated("a", 236) + ".txt", ".txt", ".txt", 239},
                      LongNameCase{"bytes_240", repeated("a", 236) + ".pdf", ".pdf", ".pdf", 239},
                      LongNameCase{"bytes_250", repeated("a", 246) + ".pdf", ".pdf", ".pdf", 239},
                      LongNameCase{"bytes_255", repeated("a", 251) + ".pdf", ".pdf", ".pdf", 239},
                      LongNameCase{"far_over", repeated("b", 1000) + ".tar.gz", ".gz", ".gz", 239},
                      // Cuts fall before the character that would not fit whole.
                      LongNameCase{"three_byte_characters", repeated("€", 90) + ".txt", "€.txt", ".txt", 238},
                      LongNameCase{"four_byte_characters", repeated("😀", 70) + ".png", "😀.png", ".png", 236},
                      LongNameCase{"no_extension", repeated("c", 250), "c", "", 239},
                      LongNameCase{"no_extension_multibyte", repeated("é", 130), "é", "", 238},
                      // A tail longer than an extension is part of the name and is cut with it.
                      LongNameCase{"very_long_extension", repeated("d", 200) + "." + repeated("e", 60), "e",
                                   "", 239},
                      LongNameCase{"longest_extension_kept", repeated("f", 240) + "." + repeated("g", 15),
                                   "." + repeated("g", 15), "." + repeated("g", 15), 239}),
    [](const auto& info) { return std::string(info.param.name); });

struct VariantCase {
  const char* name;
  std::string base;
  unsigned n;
  std::string expected;
};

void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class NameVariantTest : public ::testing::TestWithParam<VariantCase> {};

// Number 0 means the name itself, unchanged. Only the last dot counts, so "archive.tar.gz" is
// numbered before ".gz", and a tail of 24 characters is treated as part of the stem.
TEST_P(NameVariantTest, NumbersBeforeTheExtension) {
  EXPECT_EQ(name_variant(GetParam().base, GetParam().n), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, NameVariantTest,
    ::testing::Values(VariantCase{"original", "report.txt", 0, "report.txt"},
                      VariantCase{"first", "report.txt", 1, "report (1).txt"},
                      VariantCase{"tenth", "report.txt", 10, "report (10).txt"},
                      VariantCase{"no_extension", "notes", 1, "notes (1)"},
                      VariantCase{"last_dot_only", "archive.tar.gz", 2, "archive.tar (2).gz"},
                      VariantCase{"long_tail_is_no_extension", "a.this-is-not-an-extension", 1,
                                  "a.this-is-not-an-extension (1)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The name starts out exactly at the limit. " (12).txt" takes 9 bytes, so the stem drops from 235
// to 230 characters and the total stays at 239.
TEST(NameVariantTest, StaysWithinTheNameLimit) {
  const std::string name = safe_base_name(std::string(300, 'a') + ".txt");
  ASSERT_EQ(name.size(), kMaxNameBytes);
  const std::string variant = name_variant(name, 12);
  EXPECT_EQ(variant.size(), kMaxNameBytes);
  EXPECT_EQ(variant.substr(variant.size() - 9), " (12).txt");
}

}  // namespace
}  // namespace mervo::downloads
