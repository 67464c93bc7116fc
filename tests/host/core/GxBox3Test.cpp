/*
 * Checks a three-axis float box and the sphere around it. The box has two empty forms, both with
 * the minimum far above the maximum: one for a box not computed yet, one for a box computed and
 * found empty. Merging treats them alike, and both give way to the first real box or point.
 */
#include "host/core/GxBox3.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

std::uint32_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

void expectCorners(const GxBox3f& b, std::uint32_t minBits, std::uint32_t maxBits) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(bits(b.min[i]), minBits) << "min axis " << i;
    EXPECT_EQ(bits(b.max[i]), maxBits) << "max axis " << i;
  }
}

TEST(GxBox3, TheTwoEmptyFormsHaveTheirExactBitPatterns) {
  // The patterns are the largest finite float and its negative, then a slightly smaller pair,
  // which lets isIndeterminate tell the two forms apart.
  expectCorners(GxBox3f::indeterminate(), 0x7F7FFFFFu, 0xFF7FFFFFu);
  expectCorners(GxBox3f(), 0x7F7FFFFFu, 0xFF7FFFFFu);
  expectCorners(GxBox3f::invalid(), 0x7F7FC99Eu, 0xFF7FC99Eu);

  EXPECT_TRUE(GxBox3f::indeterminate().isIndeterminate());
  EXPECT_FALSE(GxBox3f::indeterminate().isValid());
  EXPECT_FALSE(GxBox3f::invalid().isIndeterminate()) << "empty, but computed";
  EXPECT_FALSE(GxBox3f::invalid().isValid());

  GxBox3f b({1, 2, 3}, {1, 2, 3});
  EXPECT_TRUE(b.isValid()) << "a point is a valid box";
  b.min[0] = std::numeric_limits<float>::max();
  EXPECT_TRUE(b.isIndeterminate()) << "the minimum x alone decides";
  // Comparisons with NaN are false, so one NaN coordinate has to make the box invalid though its
  // other axes are in order.
  GxBox3f nan({0, std::numeric_limits<float>::quiet_NaN(), 0}, {1, 1, 1});
  EXPECT_FALSE(nan.isValid());
}

TEST(GxBox3, ExtendByMergesOnlyNonEmptyBoxes) {
  const GxBox3f a({0, 0, 0}, {1, 1, 1});
  const GxBox3f b({-1, 0.5f, 0.25f}, {0.5f, 2, 0.75f});
  const GxBox3f ab({-1, 0, 0}, {1, 2, 1});
  struct Case {
    const char* name;
    GxBox3f box, other, expected;
  };
  const std::vector<Case> cases = {
      {"invalid takes the other", GxBox3f::invalid(), b, b},
      {"indeterminate takes the other", GxBox3f::indeterminate(), b, b},
      {"union", a, b, ab},
      {"inside changes nothing", ab, a, ab},
      {"empty other changes nothing", a, GxBox3f::invalid(), a},
      {"indeterminate other changes nothing", a, GxBox3f::indeterminate(), a},
      {"empty into empty stays empty", GxBox3f::invalid(), GxBox3f::indeterminate(),
       GxBox3f::invalid()},
  };
  // By value, because the merge writes its result into c.box.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    _gxBox3fExtendBy(c.box, c.other);
    EXPECT_EQ(c.box, c.expected);
  }

  // The first point becomes both corners; x then runs over 3, -4, 0 and ends as -4 to 3.
  GxBox3f grown = GxBox3f::invalid();
  for (const GxVec3f& p : {GxVec3f{3, -1, 2}, GxVec3f{-4, 5, 2}, GxVec3f{0, 0, 7}})
    grown.extendBy(p);
  EXPECT_EQ(grown, GxBox3f({-4, -1, 2}, {3, 5, 7}));
}

// The radius is half the diagonal: sqrt(4 + 16 + 16) / 2 = 3.
TEST(GxBox3, SphereAroundABox) {
  const GxSphere3f s = GxSphere3f::aroundBox(GxBox3f({0, 0, 0}, {2, 4, 4}));
  EXPECT_EQ(s.center, (GxVec3f{1, 2, 2}));
  EXPECT_FLOAT_EQ(s.radius, 3.0f);
  EXPECT_TRUE(GxSphere3f::aroundBox(GxBox3f::invalid()).isEmpty());
}

}  // namespace
