#include "host/core/GxBitVec.h"

#include <gtest/gtest.h>

#include "host/core/PlatformTestScope.h"

namespace {

using GxBitVecTest = PlatformTestScope;

TEST_F(GxBitVecTest, BitsAcrossWordsAndRegrowthGivesZeros) {
  {
    GxBitVec b;
    ASSERT_TRUE(b.setLength(130));
    EXPECT_EQ(b.count(), 0u);
    for (std::size_t i : {0u, 63u, 64u, 100u, 129u}) b.set(i);
    EXPECT_EQ(b.count(), 5u);
    EXPECT_TRUE(b[63] && b[64] && !b[65]);
    b.reset(64);
    EXPECT_FALSE(b.test(64));

    // Cut inside a word, then grow again: the bits beyond the cut are gone.
    ASSERT_TRUE(b.setLength(90));
    ASSERT_TRUE(b.setLength(130));
    EXPECT_FALSE(b.test(100));
    EXPECT_FALSE(b.test(129));
    EXPECT_EQ(b.count(), 2u);
    EXPECT_EQ(accountedSinceStart(), 3 * 8);
  }
  EXPECT_EQ(accountedSinceStart(), 0);
}

}  // namespace
