/*
 * Checks parsing, printing and ordering of semantic versions. Valid texts must parse into the
 * expected fields and print back unchanged, invalid ones must be rejected as a whole, and
 * compare_precedence() must order a list of parsed versions. The parser returns a result that
 * holds either a version or an error, so ok() is asked before the version is used.
 */
#include "config/semantic_version.h"

#include <gtest/gtest.h>

namespace mervo::config {
namespace {

struct ValidCase {
  const char* text;
  SemanticVersion expected;
};

class ValidVersionTest : public testing::TestWithParam<ValidCase> {};

// The round trip catches what a field comparison might miss, such as a lost separator between
// identifiers.
TEST_P(ValidVersionTest, ParsesIntoFieldsAndRoundTrips) {
  const ValidCase& c = GetParam();
  auto parsed = parse_semantic_version(c.text);
  // ASSERT rather than EXPECT: the lines below dereference the result and must not run when it
  // holds an error.
  ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
  EXPECT_EQ(*parsed, c.expected) << c.text;
  EXPECT_EQ(parsed->to_string(), c.text);
}

// Identifiers stay strings, so "0A" and "--" survive as written. The last row is the largest
// unsigned 64-bit value, the upper bound for a version number.
INSTANTIATE_TEST_SUITE_P(
    SemVer200, ValidVersionTest,
    testing::Values(ValidCase{"0.0.1", {0, 0, 1, {}, {}}}, ValidCase{"0.0.0", {0, 0, 0, {}, {}}},
                    ValidCase{"1.2.3", {1, 2, 3, {}, {}}}, ValidCase{"10.20.30", {10, 20, 30, {}, {}}},
                    ValidCase{"1.0.0-alpha", {1, 0, 0, {"alpha"}, {}}},
                    ValidCase{"1.0.0-alpha.1", {1, 0, 0, {"alpha", "1"}, {}}},
                    ValidCase{"1.0.0-0.3.7", {1, 0, 0, {"0", "3", "7"}, {}}},
                    ValidCase{"1.0.0-x.7.z.92", {1, 0, 0, {"x", "7", "z", "92"}, {}}},
                    ValidCase{"1.0.0-x-y-z.--", {1, 0, 0, {"x-y-z", "--"}, {}}},
                    ValidCase{"1.0.0-alpha-a.b-c-somethinglong",
                              {1, 0, 0, {"alpha-a", "b-c-somethinglong"}, {}}},
                    ValidCase{"1.0.0-0A.is.legal", {1, 0, 0, {"0A", "is", "legal"}, {}}},
                    ValidCase{"1.0.0+20130313144700", {1, 0, 0, {}, {"20130313144700"}}},
                    ValidCase{"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}}},
                    ValidCase{"1.0.0+21AF26D3----117B344092BD", {1, 0, 0, {}, {"21AF26D3----117B344092BD"}}},
                    ValidCase{"1.0.0+0.build.1-rc.10000aaa-kk-0.1",
                              {1, 0, 0, {}, {"0", "build", "1-rc", "10000aaa-kk-0", "1"}}},
                    ValidCase{"1.0.0-rc.1+build.123", {1, 0, 0, {"rc", "1"}, {"build", "123"}}},
                    ValidCase{"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, {}, {}}}));

class InvalidVersionTest : public testing::TestWithParam<const char*> {};

TEST_P(InvalidVersionTest, IsRejected) {
  auto parsed = parse_semantic_version(GetParam());
  // The streamed text is evaluated only when the expectation fails, which means parsed does hold a
  // version to print.
  EXPECT_FALSE(parsed.ok()) << GetParam() << " parsed as " << parsed->to_string();
}

// Numbers and numeric pre-release identifiers may not have leading zeros, identifiers may not be
// empty, and surrounding spaces or a "v" are not skipped. 18446744073709551616 is one above the
// 64-bit maximum and must be refused, not wrapped to 0.
INSTANTIATE_TEST_SUITE_P(SemVer200, InvalidVersionTest,
                         testing::Values("", "1", "1.2", "1.2.3.4", "01.1.1", "1.01.1", "1.1.01",
                                         "1.2.3-0123", "1.2.3-0123.0123", "1.2.3-", "1.2.3+", "1.2.3-+",
                                         "1.2.3-alpha..1", "1.2.3+build..1", "1.2.3-alpha_beta",
                                         "1.2.3+build$", "-1.2.3", "1.-2.3", "+invalid", "-invalid", "alpha",
                                         "1.2.3-alpha+beta+gamma", " 1.2.3", "1.2.3 ", "v1.2.3", "1..3",
                                         "1.2.x", "18446744073709551616.0.0",
                                         "99999999999999999999999.999999999999999999.99999999999999999"));

// Neighbours in the list each show one rule: "alpha" is below "alpha.1" because it has fewer
// identifiers, "alpha.1" below "alpha.beta" because numbers rank under words, "beta.2" below
// "beta.11" because numbers compare by value, and "rc.1" below the plain release.
TEST(SemanticVersionPrecedence, FollowsTheOrderingExample) {
  // Semantic Versioning 2.0.0, rule 11, in ascending order.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "2.0.0",
                             "2.1.0",       "2.1.1"};
  // Compares adjacent entries in both directions, so a comparison that gives the same sign
  // whichever way round it is called fails too.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto lower = parse_semantic_version(ascending[i]);
    auto higher = parse_semantic_version(ascending[i + 1]);
    ASSERT_TRUE(lower.ok() && higher.ok());
    EXPECT_TRUE(compare_precedence(*lower, *higher) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare_precedence(*higher, *lower) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
  auto a = parse_semantic_version("1.0.0+a");
  auto b = parse_semantic_version("1.0.0+b");
  EXPECT_TRUE(compare_precedence(*a, *b) == 0) << "build metadata does not count";
}

}  // namespace
}  // namespace mervo::config
