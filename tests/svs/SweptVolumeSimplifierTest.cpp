// The simplifier object: defaults, copying, settings and their checks, the
// memory check before a run, and the performance counters.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "svs/SvsTestSupport.h"

namespace {

using Gx::GxSweepPerfCounters;
using Gx::SweptVolumeSimplifier;
using svstest::SvsTest;

// Copies the bytes with memcpy, because reading a float through an integer pointer would break the
// aliasing rules. Equal results mean the same float to the last bit, the sign of zero included.
std::uint32_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Every setting a client can change, at its default.
void expectDefaults(const SweptVolumeSimplifier& s) {
  EXPECT_EQ(s.maxChordalError(), 0.01f);
  EXPECT_FALSE(s.isRetainingLargeAllocations());
  EXPECT_EQ(s._iLowResLevel, 0);
  EXPECT_EQ(s._pfnProgressCB, nullptr);
  EXPECT_EQ(s._pProgressCBData, nullptr);
  EXPECT_EQ(s._afMagic[0], 1.0f);
  EXPECT_EQ(s._afMagic[1], 35.0f);
  EXPECT_EQ(s._afMagic[2], 3.0f);
  svstest::expectDefaultRenderSettings(s);
  EXPECT_EQ(s._sBindMethod, 3);
  EXPECT_EQ(s._fEnvTol, 5.0f);
  EXPECT_EQ(s.uWhichPatchPts(), 350u);
  EXPECT_EQ(s.gridSize(), (GxFixedVec<int, 3>{128, 128, 128}));
  EXPECT_EQ(s._viLowGridSize, (GxFixedVec<int, 3>{0, 0, 0}));
  for (const GxBox3<float>* b : {&s._xGridBbox, &s._xRawBbox})
    for (int a = 0; a < 3; ++a) {
      // These are the bits of the largest finite float, and those on the next line the bits of its
      // negative. A box nobody has set is therefore inside out on every axis, with min above max.
      EXPECT_EQ(bits(b->min[a]), 0x7F7FFFFFu);
      EXPECT_EQ(bits(b->max[a]), 0xFF7FFFFFu);
    }
  EXPECT_EQ(s._pRC.get(), nullptr);
  EXPECT_EQ(s._iCurPhase, -1);
  EXPECT_EQ(s._fLastProgress, -1.0f);
  EXPECT_TRUE(s._bGenEnvelope && s._bMergeShapes && s._bDrawEndPoses && s._bUseDspLists);
  EXPECT_FALSE(s._bProgCBDisabled || s._bGenSliceImage || s._bGenWSGPointSet ||
               s._bGenClassifyPointSet || s._bGenPatchedVis || s._bExportRuledSurface ||
               s._bGenPickParityPointTag || s._bGenPolylineSet || s._bRunLowResolution ||
               s._bGenMultiResWSGPointSet);
  EXPECT_EQ(s._nGen, 0);
  EXPECT_TRUE(s._vvspUsrShapes.isEmpty() && s._vspSweepPath.isEmpty() && s._vGenBBox.isEmpty());
  GxSweepPerfCounters c;
  EXPECT_TRUE(s.getPerfCounters(c));
  EXPECT_EQ(c.totalTime(), 0.0);
  EXPECT_EQ(c.uBaseMemory, 0u);
}

bool noop(int, int, double, double, const char*, int, void*) { return true; }

TEST_F(SvsTest, NewSimplifierHasTheDefaultsAndRecordsNoError) {
  SweptVolumeSimplifier s;
  EXPECT_FALSE(GxErrorState::hasError()) << GxErrorState::describe();
  expectDefaults(s);
}

// Moves settings of every kind away from their defaults before cloning, so that a value carried
// over from the source would fail in expectDefaults.
TEST_F(SvsTest, CloneOfAConfiguredSimplifierStartsAfresh) {
  auto spNode = svstest::box({0, 0, 0}, {1, 1, 1});
  auto spPath = svstest::fixedPath();
  Gx::SharedPtr<SweptVolumeSimplifier> spSrc(new SweptVolumeSimplifier());
  ASSERT_TRUE(spSrc->addGenerator(spNode.get(), spPath.get()));
  int data = 0;
  ASSERT_TRUE(spSrc->setProgressCB(&noop, &data));
  ASSERT_TRUE(spSrc->setMaxChordalError(-0.25f));
  spSrc->setRetainLargeAllocations(true);
  spSrc->setLowResolutionLevel(2);
  spSrc->_setMagicConstants(2, 3, 4);
  spSrc->_setRendSize(512, 256);
  spSrc->_setblkSize(9, 3, 3);
  spSrc->_setBindMethod(1);
  spSrc->_setEnvTol(0.5f);
  spSrc->_setRenderMode(2);
  spSrc->_setGenEnvelope(false);
  spSrc->_setGenerateSliceImage(true);
  spSrc->_setRunLowResolution(true);
  spSrc->_setGeneratePatchedVis(true, 7);
  spSrc->_setEnableProgCB(false);
  spSrc->_setGridSize(10, 20, 30);
  spSrc->_setLowGridSize(1, 2, 3);
  spSrc->_setGridBbox(GxBox3<float>({0, 0, 0}, {1, 1, 1}));

  GxBase* pClone = nullptr;
  ASSERT_TRUE(spSrc->_clone(pClone));
  ASSERT_NE(pClone, nullptr);
  // Takes hold of the raw pointer that _clone handed out, so the clone is released when the test
  // ends, even if the next assertion leaves early.
  Gx::SharedPtr<GxBase> spClone(pClone);
  ASSERT_TRUE(pClone->isA(SweptVolumeSimplifier::classTypeID()));
  expectDefaults(*static_cast<SweptVolumeSimplifier*>(pClone));
  // The two references are spNode itself and the source's generator list. A clone that shared the
  // generators would raise the count to 3.
  EXPECT_EQ(spNode->refCount(), 2) << "only the source holds the generator's shape";
}

TEST_F(SvsTest, MaxChordalErrorRefusesZeroOfEitherSign) {
  SweptVolumeSimplifier s;
  // A value other than the default goes in first, so the check after each refusal shows that the
  // old setting was kept and not reset to 0.01.
  ASSERT_TRUE(s.setMaxChordalError(0.2f));
  // Negative zero compares equal to zero, so the one condition fTol != 0.0f turns both away.
  for (float f : {0.0f, -0.0f}) {
    // Without this the second pass could succeed on the error recorded by the first.
    GxErrorState::clearError();
    EXPECT_FALSE(s.setMaxChordalError(f));
    expectError("SweptVolumeSimplifier", "setMaxChordalError", "fTol != 0.0f", 1);
    EXPECT_EQ(s.maxChordalError(), 0.2f);
  }
  EXPECT_TRUE(s.setMaxChordalError(-0.05f));
  EXPECT_EQ(s.maxChordalError(), -0.05f);
  // NaN compares unequal to everything, zero included, so it gets past the zero check and is
  // stored. Code that reads the tolerance can meet NaN as well as negative values.
  EXPECT_TRUE(s.setMaxChordalError(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_TRUE(std::isnan(s.maxChordalError()));
}

TEST_F(SvsTest, SettingsAreStoredAsGiven) {
  SweptVolumeSimplifier s;
  // Only the low byte survives: 260 - 256 = 4, 257 - 256 = 1, and -1 wraps to 255. No range error
  // is reported.
  s._setblkSize(260, 257, -1);  // each kept in 8 bits
  EXPECT_EQ(s._cBlk, 4);
  EXPECT_EQ(s._cxBlk, 1);
  EXPECT_EQ(s._cyBlk, 255);
  s._setGeneratePatchedVis(true, 12);
  EXPECT_TRUE(s._bGenPatchedVis);
  EXPECT_EQ(s.uWhichPatchPts(), 12u);
  // The flag is kept in the opposite sense to the setter's argument, so enabling with false sets
  // _bProgCBDisabled.
  s._setEnableProgCB(false);
  EXPECT_TRUE(s._bProgCBDisabled);
  s._setEnableProgCB(true);
  EXPECT_FALSE(s._bProgCBDisabled);
  // Any box is copied, an inside-out one too.
  const GxBox3<float> inverted({5, 5, 5}, {-5, 0, 1});
  EXPECT_TRUE(s._setGridBbox(inverted));
  EXPECT_EQ(s.gridBox(), inverted);
  EXPECT_TRUE(s._setGridSize(GxFixedVec<int, 3>{3, 4, 5}));
  EXPECT_EQ(s.gridSize(), (GxFixedVec<int, 3>{3, 4, 5}));
}

TEST_F(SvsTest, NumTessPointsOutsideTheGeneratorsIsZero) {
  SweptVolumeSimplifier s;
  // Two generators, of which only the second has parameters. Index 0 is thus valid but empty,
  // while -1 and 2 lie just outside on either side; all three must give 0.
  ASSERT_TRUE(s._vvfTessParams.setLength(2));
  ASSERT_TRUE(s._vvfTessParams[1].setLength(3));
  EXPECT_EQ(s._numTessPoints(-1), 0);
  EXPECT_EQ(s._numTessPoints(0), 0);
  EXPECT_EQ(s._numTessPoints(1), 3);
  EXPECT_EQ(s._numTessPoints(2), 0);
}

TEST_F(SvsTest, MemoryCheckFollowsThePlatformBudget) {
  SweptVolumeSimplifier s;
  // The budget is set relative to what is in use now, leaving 1 MiB of room, so the result doesn't
  // depend on what earlier tests still hold.
  g_pInstanceGxPlatform->setMemoryBudget(g_pInstanceGxPlatform->memoryInUse() + (1u << 20));
  EXPECT_TRUE(s._ensureMemoryUsage());
  // Keeps 4096 bytes allocated, so that more than the one-byte budget below is certain to be in
  // use.
  GxVec<char> held;
  ASSERT_TRUE(held.setLength(4096));
  g_pInstanceGxPlatform->setMemoryBudget(1);  // less than is in use already
  EXPECT_FALSE(s._ensureMemoryUsage());
  expectError("SweptVolumeSimplifier", "_ensureMemoryUsage", "bGranted", 20);
  g_pInstanceGxPlatform->setMemoryBudget(0);  // no budget: physical memory decides
  EXPECT_TRUE(s._ensureMemoryUsage()) << GxErrorState::describe();
}

TEST(GxSweepPerfCounters, TotalsAndPeakMerge) {
  GxSweepPerfCounters c;
  // Eight counters are set to 1 on these two lines. Three of them have names ending in 0, and
  // totalNon0Defects leaves those out: 8 - 3 = 5.
  c.cMirrorDefects0 = c.cMirrorDefects = c.cAvgDefects = c.cInterpDefects = 1;
  c.cCornerDefects0 = c.cCornerDefects = c.cEdgeDefects0 = c.cEdgeDefects = 1;
  EXPECT_EQ(c.totalNon0Defects(), 5u);
  EXPECT_EQ(c.totalDefects(), 8u);

  double* times[] = {
      &c.dSimplifyInitialModel,  &c.dSetupAndTessSweepPaths,   &c.dCreateRuledSurfaces,
      &c.dPrepareRenderableGeom, &c.dPopulateWorkspaceGrid,    &c.dPostprocessWorkSpaceGrid,
      &c.dClassifyWorkSpaceGrid, &c.dTriangulateWorkSpaceGrid, &c.dPostProcessFinalModel};
  // Each stage gets its own power of two, 1 to 256, which add up to 511. A stage left out or
  // counted twice would change the sum by an amount that tells which one it was.
  for (int i = 0; i < 9; ++i) *times[i] = double(1 << i);
  // These four are timed too but don't belong to the total; including even one would push it past
  // 1000.
  c.dCleanUp = c.dPopulateOther = c.dRenderSlices = c.dReadSlices = 1000.0;
  EXPECT_EQ(c.totalTime(), 511.0) << "the nine stage times only";

  GxSweepPerfCounters other;
  // Odd slots hold 100 against 50 and must stay, even slots hold 5 against 50 and must rise. That
  // tells a per-slot maximum from a plain copy or a sum.
  for (int i = 0; i < 10; ++i) {
    c.auPeakMemory[i] = i % 2 ? 100 : 5;
    other.auPeakMemory[i] = 50;
  }
  // Fields outside the peaks also differ from those in c, so merging any of these by mistake would
  // show in the byte comparison below.
  other.uBaseMemory = 7;
  other.auPlatformDelta[0] = 9;
  other.nMerged = 3;
  other.dCleanUp = 2.0;
  // The snapshot is taken before the merge and later given the merged peaks, so that whatever
  // still differs is a field maxMemory should not have touched.
  GxSweepPerfCounters before = c;
  c.maxMemory(other);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(c.auPeakMemory[i], i % 2 ? 100u : 50u) << i;
  // Nothing else moves.
  std::memcpy(before.auPeakMemory, c.auPeakMemory, sizeof c.auPeakMemory);
  EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);

  GxSweepPerfCounters copy(c);
  EXPECT_EQ(std::memcmp(&copy, &c, sizeof c), 0);
  c.clear();
  EXPECT_EQ(c.totalDefects(), 0u);
  EXPECT_EQ(c.totalTime(), 0.0);
  EXPECT_EQ(c.auPeakMemory[1], 0u);
}

// Stage counters nest: the population stages time themselves inside the
// ruled-surface stage.
struct CounterProbe : SweptVolumeSimplifier {
  using SweptVolumeSimplifier::_finishStageCounters;
  using SweptVolumeSimplifier::_startStageCounters;
};

TEST_F(SvsTest, NestedStageCountersKeepTheirOwnStart) {
  CounterProbe s;
  s._xPerfCounters.uBaseMemory = g_pInstanceGxPlatform->memoryInUse();
  s._startStageCounters(GxSweepPerfCounters::kCreateRuledSurfaces);
  // The sleep lies inside the outer stage but before the inner one starts. If the inner start
  // overwrote the outer's, the outer time would lose these 30 ms and fail the 0.03 s check.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  s._startStageCounters(GxSweepPerfCounters::kPopulateWorkspaceGrid);
  // The 64 KiB stay allocated until after both stages finish, so the peak of the inner and of the
  // outer stage must include them.
  GxVec<char> held;
  ASSERT_TRUE(held.setLength(1 << 16));
  s._finishStageCounters(GxSweepPerfCounters::kPopulateWorkspaceGrid,
                         &s._xPerfCounters.dPopulateWorkspaceGrid);
  s._finishStageCounters(GxSweepPerfCounters::kCreateRuledSurfaces,
                         &s._xPerfCounters.dCreateRuledSurfaces);
  const GxSweepPerfCounters& c = s._xPerfCounters;
  EXPECT_GE(c.dCreateRuledSurfaces, 0.03);
  EXPECT_LT(c.dPopulateWorkspaceGrid, c.dCreateRuledSurfaces);
  EXPECT_GE(c.auPeakMemory[GxSweepPerfCounters::kPopulateWorkspaceGrid], 1u << 16);
  EXPECT_GE(c.auPeakMemory[GxSweepPerfCounters::kCreateRuledSurfaces], 1u << 16);
}

}  // namespace
