/*
 * Checks the packed grid point: eight bytes that are also read as one 64-bit word. The tests write
 * through one view and read through the other, so they tie byte positions, flag bits and the
 * distance mask together. The last test ties the linear index to the six neighbour offsets, which
 * must agree for a walk over the grid to land on the right point.
 */
#include "svs/GxGridPoint.h"

#include <gtest/gtest.h>

namespace {

using Gx::GxGridPoint;

// The kernels treat the low 48 bits of the word as the six distances, so the
// word must be little-endian over e[0..7] and the flags and tag must stay
// outside the mask.
TEST(GxGridPoint, WordViewIsLittleEndianWithDistancesInTheLow48Bits) {
  GxGridPoint gp{};
  for (int i = 0; i < 8; ++i) gp.e[i] = static_cast<GxUInt8>(0x10 * i + 1);
  EXPECT_EQ(gp.word(), 0x7161514131211101ull);
  EXPECT_EQ(gp.distances(), 0x514131211101ull);

  // All 64 bits are passed in, yet bytes 6 and 7 must keep 0x61 and 0x71: the setter has to mask
  // its argument.
  gp.setDistances(0xffffffffffffffffull);
  for (int d = 0; d < 6; ++d) EXPECT_EQ(gp.e[d], GxGridPoint::_cNoCrossing);
  EXPECT_EQ(gp.e[6], 0x61) << "flags kept";
  EXPECT_EQ(gp.e[7], 0x71) << "tag kept";
  EXPECT_FALSE(gp.hasCrossing());
  gp.e[3] = GxGridPoint::_cOneGauge;
  EXPECT_TRUE(gp.hasCrossing());

  gp.reset();
  EXPECT_EQ(gp.word(), 0x0000ffffffffffffull);
}

TEST(GxGridPoint, FlagsUseTheirOwnBitsOfByteSix) {
  struct Flag {
    void (GxGridPoint::*set)(bool);
    bool (GxGridPoint::*get)() const;
    GxUInt8 bit;
  };
  const Flag flags[] = {{&GxGridPoint::setOutside, &GxGridPoint::bOutside, 0x01},
                        {&GxGridPoint::setNearSurface, &GxGridPoint::bNearSurface, 0x02},
                        {&GxGridPoint::setQueued, &GxGridPoint::bQueued, 0x04},
                        {&GxGridPoint::setVisited, &GxGridPoint::bVisited, 0x08},
                        {&GxGridPoint::setConsistant, &GxGridPoint::bConsistant, 0x10},
                        {&GxGridPoint::setGridBndry, &GxGridPoint::bGridBndry, 0x20}};
  for (const Flag& f : flags) {
    GxGridPoint gp{};
    gp.reset();
    (gp.*f.set)(true);
    EXPECT_EQ(gp.e[6], f.bit);
    EXPECT_TRUE((gp.*f.get)());
    EXPECT_EQ(gp.distances(), GxGridPoint::_cDistMask) << "distances untouched";
    // Starting from all six flags shows that clearing one leaves the other five, as 0x3f without
    // 0x04 gives 0x3b.
    gp.e[6] = 0x3f;
    (gp.*f.set)(false);
    EXPECT_EQ(gp.e[6], 0x3f & ~f.bit);
    EXPECT_FALSE((gp.*f.get)());
  }
  GxGridPoint gp{};
  gp.setNearSurface();
  gp.setVisited();
  // The class is the low two bits, so the visited bit 0x08 must not show in it.
  EXPECT_EQ(gp.pointClass(), 2);
}

TEST(GxGridPoint, IndexRunsXFastestAndNeighboursMatchIt) {
  const GxFixedVec<int, 3> size{5, 7, 9};
  EXPECT_EQ(GxGridPoint::index(1, 0, 0, size), 1);
  EXPECT_EQ(GxGridPoint::index(0, 1, 0, size), 5);
  EXPECT_EQ(GxGridPoint::index(4, 6, 8, size), 5 * 7 * 9 - 1);
  // 2 + 5 * 3 + 35 * 4 = 157, with neighbours 1, 5 and 35 away.
  const GxInt64 here = GxGridPoint::index(2, 3, 4, size);
  const int steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int d = 0; d < 6; ++d) {
    EXPECT_EQ(here + GxGridPoint::neighbourOffset(d, size),
              GxGridPoint::index(2 + steps[d][0], 3 + steps[d][1], 4 + steps[d][2], size));
    EXPECT_EQ(GxGridPoint::neighbourOffset(GxGridPoint::opposite(d), size),
              -GxGridPoint::neighbourOffset(d, size));
  }
  // The largest grids have more points than a 32-bit index holds.
  const GxFixedVec<int, 3> big{2049, 2049, 2049};
  // The last index is 8602523648, above 2^32; the ll suffix keeps the expected product in 64 bits
  // too.
  EXPECT_EQ(GxGridPoint::index(2048, 2048, 2048, big), 2049ll * 2049 * 2049 - 1);
}

}  // namespace
