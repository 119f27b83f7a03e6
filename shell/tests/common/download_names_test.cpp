#include "common/download_names.h"

#include <gtest/gtest.h>

#include <string>

namespace mervo::downloads {
namespace {

struct NameCase {
  const char* name;
  std::string suggested;
  std::string expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class SafeBaseNameTest : public ::testing::TestWithParam<NameCase> {};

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

TEST(SafeBaseNameTest, CutsLongNamesKeepingTheExtensionAndWholeCharacters) {
  std::string stem;
  for (int i = 0; i < 200; ++i) stem += "é";  // two bytes each
  const std::string name = safe_base_name(stem + ".pdf");
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(name.substr(name.size() - 4), ".pdf");
  EXPECT_EQ(name.size(), 254u);  // 125 whole characters and the extension
}

struct VariantCase {
  const char* name;
  std::string base;
  unsigned n;
  std::string expected;
};

void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class NameVariantTest : public ::testing::TestWithParam<VariantCase> {};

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

TEST(NameVariantTest, StaysWithinTheNameLimit) {
  const std::string name = safe_base_name(std::string(300, 'a') + ".txt");
  ASSERT_EQ(name.size(), 255u);
  const std::string variant = name_variant(name, 12);
  EXPECT_EQ(variant.size(), 255u);
  EXPECT_EQ(variant.substr(variant.size() - 9), " (12).txt");
}

}  // namespace
}  // namespace mervo::downloads
