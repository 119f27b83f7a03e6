/*
 * Checks the Z85 coding in both directions, its refusal of bad input, and then the length,
 * freshness and exact comparison of the generated keys written in it.
 */
#include "bridge/invoke_key.h"

#include <gtest/gtest.h>

namespace mervo::bridge {
namespace {

// The test vector of ZeroMQ RFC 32.
TEST(Z85, EncodesAndDecodesTheRfcVector) {
  const std::uint8_t bytes[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(*z85_encode(bytes, sizeof bytes), "HelloWorld");
  EXPECT_EQ(*z85_decode("HelloWorld"), std::vector<std::uint8_t>(bytes, bytes + sizeof bytes));
}

TEST(Z85, RefusesBadLengthsAndCharacters) {
  const std::uint8_t bytes[] = {1, 2, 3};
  // Z85 turns 4 bytes into 5 characters, so neither 3 bytes nor 6 characters can be converted. The
  // quote fails for its character alone, as that text has the right length.
  EXPECT_FALSE(z85_encode(bytes, sizeof bytes).ok());
  EXPECT_FALSE(z85_decode("Hello1").ok());
  EXPECT_FALSE(z85_decode("Hell\"").ok());
  // Five times the highest digit, 84, gives 85^5 - 1 = 4437053124, which doesn't fit in 4 bytes.
  EXPECT_FALSE(z85_decode("#####").ok());  // above 2^32 - 1
}

TEST(InvokeKey, IsTwentyZ85CharactersFreshPerRunAndComparedWhole) {
  auto first = InvokeKey::generate();
  auto second = InvokeKey::generate();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->text().size(), 20u);
  // 20 characters are 4 groups of 5, hence 4 times 4 bytes.
  EXPECT_EQ(z85_decode(first->text())->size(), 16u);
  EXPECT_NE(first->text(), second->text());
  EXPECT_TRUE(first->matches(first->text()));
  EXPECT_FALSE(first->matches(second->text()));
  EXPECT_FALSE(first->matches(""));
  EXPECT_FALSE(first->matches(first->text().substr(0, 19)));
  EXPECT_FALSE(first->matches(first->text() + "x"));
}

}  // namespace
}  // namespace mervo::bridge
