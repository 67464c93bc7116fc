/*
 * Drives the simplifier's grid steps one at a time: a box and a gauge give a size, the size gives
 * storage, and the fine grid is then sampled into a coarser one. The tests write the simplifier's
 * fields directly, call one internal step and read the fields back. Order matters, since
 * allocation uses the size set before it and populating the coarse grid reads an allocated fine
 * one. Refusals are checked twice, by the recorded error and by the box, size or storage that must
 * survive.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "host/core/GxPlatform.h"
#include "host/core/PlatformTestScope.h"
#include "svs/SweptVolumeSimplifier.h"

namespace {

using Gx::GxGridPoint;
using Size = GxFixedVec<int, 3>;

constexpr std::uint64_t kMiB = 1u << 20;

class WorkspaceGrid : public PlatformTestScope {
 protected:
  Gx::SweptVolumeSimplifier svs;

  // Sets what sizing reads and leaves the grid's own box and size alone, so a test can tell
  // whether sizing changed them.
  void sizeFrom(const GxBox3<float>& raw, float gauge, int level = 0) {
    svs._xRawBbox = raw;
    svs._fGridGauge = gauge;
    svs._iLowResLevel = level;
  }
  // The index is worked out from the current _viGridSize, so it fits the storage only while that
  // is the size last allocated. The reference dies if the grid is reallocated.
  GxGridPoint& point(int x, int y, int z) {
    return svs._vGrid[GxGridPoint::index(x, y, z, svs._viGridSize)];
  }
  GxGridPoint& lowPoint(int x, int y, int z) {
    return svs._vLowResGrid[GxGridPoint::index(x, y, z, svs._viLowGridSize)];
  }
};

// On an axis of one point, 0 and n - 1 coincide, so the whole grid counts as face.
bool onFace(int x, int y, int z, const Size& n) {
  return x == 0 || y == 0 || z == 0 || x == n[0] - 1 || y == n[1] - 1 || z == n[2] - 1;
}

// Every point reset, with bGridBndry exactly on the faces.
void expectFreshGrid(const GxVec<GxGridPoint>& grid, const Size& n) {
  // The first factor is widened so that the product is not computed in int. The assertion also
  // guards the indexing below, though it leaves just this helper and not the calling test.
  ASSERT_EQ(grid.length(), std::size_t(n[0]) * n[1] * n[2]);
  for (int z = 0; z < n[2]; ++z)
    for (int y = 0; y < n[1]; ++y)
      for (int x = 0; x < n[0]; ++x) {
        const GxGridPoint& p = grid[GxGridPoint::index(x, y, z, n)];
        ASSERT_FALSE(p.hasCrossing()) << x << " " << y << " " << z;
        // Element 6 is compared as a whole, so any other flag left set in it fails as well.
        ASSERT_EQ(p.e[6], onFace(x, y, z, n) ? GxGridPoint::_cGridBndry : 0)
            << x << " " << y << " " << z;
        ASSERT_EQ(p.uTag(), 0);
      }
}

TEST_F(WorkspaceGrid, SizeFollowsTheGaugeWithAMarginOnEveryAxis) {
  // x: 10 gauges, y: none (degenerate), z: 2046.5 gauges (the largest accepted).
  const GxBox3<float> raw({3.0f, -2.0f, 5.0f}, {13.0f, -2.0f, 2051.5f});
  struct Case {
    int level;
    Size n;
  };
  // The sizes fit gauges rounded up to whole cells, at least one per axis, plus 3 points: 10 gives
  // 13, 0 gives 1 + 3 = 4, 2046.5 gives 2047 + 3 = 2050. Level 2 also rounds the cells up to a
  // multiple of 4: 10 becomes 12, hence 15.
  for (const Case& c : {Case{0, {13, 4, 2050}}, Case{2, {15, 7, 2051}}}) {
    SCOPED_TRACE(c.level);
    sizeFrom(raw, 1.0f, c.level);
    ASSERT_TRUE(svs._computeGridParamsFromGauge()) << GxErrorState::describe();
    EXPECT_EQ(svs.gridSize(), c.n);
    for (int a = 0; a < 3; ++a) {
      // The box starts one gauge below the raw one and spans one gauge less than its point count:
      // 13 points on x run from 2 to 14 around the raw 3 to 13.
      EXPECT_FLOAT_EQ(svs.gridBox().min[a], raw.min[a] - 1.0f);
      EXPECT_FLOAT_EQ(svs.gridBox().max[a], raw.min[a] - 1.0f + float(c.n[a] - 1));
    }
  }
  // The low-resolution grid of the level-2 grid: ((15 - 3) >> 2) + 3 = 6 across x.
  svs._viGridSize = {15, 7, 7};
  // The level is still 2 from the last pass of the loop; y and z give ((7 - 3) >> 2) + 3 = 4.
  ASSERT_TRUE(svs._allocateLowResWSG());
  EXPECT_EQ(svs._viLowGridSize, (Size{6, 4, 4}));
}

TEST_F(WorkspaceGrid, SizingRefusesTooManyCellsOrNoGaugeAndKeepsTheGrid) {
  const GxBox3<float> before({0, 0, 0}, {1, 1, 1});
  svs._setGridBbox(before);
  svs._setGridSize(7, 8, 9);

  // 2047.5 gauges round up to 2048 cells, the first count refused; one gauge less passes in the
  // test above.
  sizeFrom(GxBox3<float>({0, 0, 0}, {1, 2047.5f, 1}), 1.0f);
  EXPECT_FALSE(svs._computeGridParamsFromGauge());
  expectError("SweptVolumeSimplifier", "_computeGridParamsFromGauge",
              "(GxInt32(viCellSize[0]) < 2048) && (GxInt32(viCellSize[1]) < 2048) && "
              "(GxInt32(viCellSize[2]) < 2048)",
              20);
  EXPECT_EQ(svs.gridBox(), before);
  EXPECT_EQ(svs.gridSize(), (Size{7, 8, 9}));

  // NaN fails the check because any comparison with it is false; a test for gauge <= 0 would let
  // it through.
  for (float gauge : {0.0f, -1.0f, std::nanf("")}) {
    sizeFrom(GxBox3<float>({0, 0, 0}, {1, 1, 1}), gauge);
    EXPECT_FALSE(svs._computeGridParamsFromGauge());
    expectError("SweptVolumeSimplifier", "_computeGridParamsFromGauge", "_fGridGauge > 0.0f", 5);
  }
  // A raw box that bounds nothing has no size to cover.
  sizeFrom(GxBox3<float>::invalid(), 1.0f);
  EXPECT_FALSE(svs._computeGridParamsFromGauge());
  expectError("SweptVolumeSimplifier", "_computeGridParamsFromGauge", "_xRawBbox.isValid()", 5);
}

TEST_F(WorkspaceGrid, ChordalSizingKeepsAKnownBoxAndSizesAnUnknownOne) {
  sizeFrom(GxBox3<float>({0, 0, 0}, {10, 10, 10}), 1.0f);
  const GxBox3<float> known({0, 0, 0}, {1, 1, 1});
  svs._setGridBbox(known);
  svs._setGridSize(7, 8, 9);
  // The raw box and gauge would give 13 points per axis, so an unchanged 7, 8, 9 shows that a
  // known box stops the sizing.
  ASSERT_TRUE(svs._computeGridParamsFromChordal());
  EXPECT_EQ(svs.gridBox(), known);
  EXPECT_EQ(svs.gridSize(), (Size{7, 8, 9}));

  svs._setGridBbox(GxBox3<float>::indeterminate());
  ASSERT_TRUE(svs._computeGridParamsFromChordal());
  EXPECT_EQ(svs.gridSize(), (Size{13, 13, 13}));

  // The call before filled in the box. Unless it is made unknown again, the gauge would not be
  // looked at.
  svs._setGridBbox(GxBox3<float>::indeterminate());
  svs._fGridGauge = 0.0f;
  EXPECT_FALSE(svs._computeGridParamsFromChordal());
  expectError("SweptVolumeSimplifier", "_computeGridParamsFromGauge", "_fGridGauge > 0.0f", 5);
}

TEST_F(WorkspaceGrid, AllocationResetsEveryPointAndMarksTheFaces) {
  // The first size alone has inner points, 3 * 2 * 1 = 6 of them; in the others each point lies on
  // a face.
  for (const Size& n : {Size{5, 4, 3}, Size{3, 1, 2}, Size{1, 1, 1}}) {
    svs._setGridSize(n);
    ASSERT_TRUE(svs._allocateWSG()) << GxErrorState::describe();
    expectFreshGrid(svs._vGrid, n);
  }
}

TEST_F(WorkspaceGrid, AllocatingAgainKeepsTheStorageAndClearsThePoints) {
  svs._setGridSize(6, 5, 4);
  ASSERT_TRUE(svs._allocateWSG());
  const GxGridPoint* storage = svs._vGrid.data();
  // Spoils an inner point's crossing, visited mark and tag, and wipes the boundary flag of a face
  // point, so the reset has to both clear and set.
  point(2, 2, 2).e[3] = 17;
  point(2, 2, 2).setVisited();
  point(2, 2, 2).setTag(1);
  point(0, 3, 1).e[6] = 0;

  ASSERT_TRUE(svs._allocateWSG());
  EXPECT_EQ(svs._vGrid.data(), storage);
  expectFreshGrid(svs._vGrid, {6, 5, 4});
}

TEST_F(WorkspaceGrid, MemoryChecksRefuseAGridAndKeepTheOldOne) {
  svs._setGridSize(4, 4, 4);
  ASSERT_TRUE(svs._allocateWSG());
  const GxGridPoint* storage = svs._vGrid.data();

  struct Case {
    const char* name;
    Size n;
    std::int64_t budgetAboveCommitted;  // 0: no budget
    std::uint64_t allowOnly;            // 0: no allocation limit
    const char* className;
    const char* text;
    int severity;
  };
  // A point has at least seven elements, so 200^3 points exceed 16 MiB and 100^3 exceed 1 MiB. The
  // overflowing case asks for 2^90 points, more than 64 bits can count; a size that wrapped round
  // could look small enough to pass.
  const Case cases[] = {
      {"budget too small",
       {200, 200, 200},
       16 * kMiB,
       0,
       "SweptVolumeSimplifier",
       "uWSGSize < uMemBudget - uCommitMem",
       20},
      {"budget below the process",
       {8, 8, 8},
       -1,
       0,
       "SweptVolumeSimplifier",
       "uMemBudget > uCommitMem",
       5},
      {"beyond physical memory",
       {8192, 8192, 8192},
       0,
       0,
       "SweptVolumeSimplifier",
       "uWSGSize < uPhysMem - uCommitMem",
       20},
      {"overflowing size",
       {1 << 30, 1 << 30, 1 << 30},
       0,
       0,
       "SweptVolumeSimplifier",
       "uWSGSize < uPhysMem - uCommitMem",
       20},
      {"storage refused", {100, 100, 100}, 0, kMiB, "GxVecBase", nullptr, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, because the budget is relative to what the process has committed at
    // that moment.
    const std::uint64_t committed = g_pInstanceGxPlatform->processCommittedMem();
    g_pInstanceGxPlatform->setMemoryBudget(
        c.budgetAboveCommitted == 0 ? 0 : committed + c.budgetAboveCommitted);
    if (c.allowOnly) allowOnly(c.allowOnly);
    svs._setGridSize(c.n);
    EXPECT_FALSE(svs._allocateWSG());
    const GxErrorRecord& e = GxErrorState::lastError();
    EXPECT_EQ(e.className, c.className);
    if (c.text) {
      EXPECT_EQ(e.operation, "_allocateWSG");
      EXPECT_EQ(e.text, c.text);
    }
    EXPECT_EQ(e.severity, c.severity);
    g_pInstanceGxPlatform->setMemoryBudget(0);
    g_pInstanceGxPlatform->setAllocationLimit(0);
    // The size checks come before the storage is touched, so the old 4 * 4 * 4 = 64 points must
    // remain. Nothing is asserted about them when the vector itself is refused memory.
    if (c.allowOnly == 0) {
      EXPECT_EQ(svs._vGrid.data(), storage);
      EXPECT_EQ(svs._vGrid.length(), 64u);
    }
  }

  // Two negative counts multiply to a positive 64, so the product alone would not reveal them.
  svs._setGridSize(-4, -4, 4);
  EXPECT_FALSE(svs._allocateWSG());
  expectError("SweptVolumeSimplifier", "_allocateWSG", "nx >= 0 && ny >= 0 && nz >= 0", 5);
}

TEST_F(WorkspaceGrid, LowResolutionNeedsALevelAndKeepsAGridOfTheRightSize) {
  svs._setGridSize(7, 7, 7);
  svs._iLowResLevel = 0;
  EXPECT_FALSE(svs._allocateLowResWSG());
  expectError("SweptVolumeSimplifier", "_allocateLowResWSG", "_iLowResLevel >= 1", 5);
  // The error names the allocation step, which populating runs first.
  EXPECT_FALSE(svs._populateLowResWSG());
  expectError("SweptVolumeSimplifier", "_allocateLowResWSG", "_iLowResLevel >= 1", 5);

  svs._iLowResLevel = 1;
  ASSERT_TRUE(svs._allocateLowResWSG());
  EXPECT_EQ(svs._viLowGridSize, (Size{5, 5, 5}));
  expectFreshGrid(svs._vLowResGrid, {5, 5, 5});
  // A mark that must survive: unlike _allocateWSG, this allocation leaves a grid of the right size
  // as it is.
  lowPoint(2, 2, 2).e[0] = 9;
  ASSERT_TRUE(svs._allocateLowResWSG());
  EXPECT_EQ(lowPoint(2, 2, 2).e[0], 9);

  // Populating needs the full grid it samples.
  EXPECT_FALSE(svs._populateLowResWSG());
  expectError("SweptVolumeSimplifier", "_populateLowResWSG", "pGrid", 5);
}

TEST_F(WorkspaceGrid, LowResolutionDistancesComeFromTheFinePointOrItsNeighbours) {
  struct Case {
    const char* name;
    int level;
    int x, y, z, d;  // the fine point set, and the direction
    GxUInt8 value;
    GxUInt8 expected;  // low point (1, 1, 1), direction 0
  };
  // A fine step is 254 units, and the result is scaled down by the level. With level 2, a crossing
  // 100 back from the next point gives (254 - 100) >> 2 = 38, and from two steps on (508 - 100) >>
  // 2 = 102. The value 255 means no crossing.
  const Case cases[] = {
      {"own crossing, level 1", 1, 1, 1, 1, 0, 200, 100},
      {"own crossing, level 2", 2, 1, 1, 1, 0, 200, 50},
      {"neighbour's crossing back towards it", 2, 2, 1, 1, 1, 100, (254 - 100) >> 2},
      {"neighbour's crossing onwards", 2, 2, 1, 1, 0, 50, (254 + 50) >> 2},
      {"crossing two steps on", 2, 3, 1, 1, 1, 100, (2 * 254 - 100) >> 2},
      {"crossing beyond the search", 2, 4, 1, 1, 1, 100, 255},
      {"crossing in another direction", 2, 2, 1, 1, 2, 100, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A coarse grid of the right size is kept, so without this a level 2 case would start from the
    // points of the case before.
    svs._vLowResGrid.freeMem();
    svs._iLowResLevel = c.level;
    svs._setGridSize(9, 9, 9);
    ASSERT_TRUE(svs._allocateWSG());
    point(c.x, c.y, c.z).e[c.d] = c.value;
    ASSERT_TRUE(svs._populateLowResWSG()) << GxErrorState::describe();
    EXPECT_EQ(lowPoint(1, 1, 1).e[0], c.expected);
    // Faces keep no crossing; flags and tags stay as allocated.
    for (int d = 0; d < 6; ++d) EXPECT_EQ(lowPoint(0, 1, 1).e[d], 255);
    EXPECT_TRUE(lowPoint(0, 1, 1).bGridBndry());
    EXPECT_EQ(lowPoint(1, 1, 1).e[6], 0);
    EXPECT_EQ(lowPoint(1, 1, 1).uTag(), 0);
  }
}

}  // namespace
