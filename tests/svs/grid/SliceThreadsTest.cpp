// Slice threads: the hand-over inserts every posted pass exactly once and in
// order, also when the renderer stops right after posting; a thread that
// cannot make its context fails the population instead of leaving the
// renderer waiting; a run cancelled or refused memory while slice threads
// insert ends cleanly. These suites also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <thread>

#include "host/core/GxThread.h"
#include "host/core/PlatformTestScope.h"
#include "host/render/GxRenderContextFactory.h"
#include "svs/SvsTestSupport.h"
#include "svs/grid/GridSceneSupport.h"

namespace {

using Gx::GxGridPoint;
using Gx::SweptVolumeSimplifier;

class SliceThreadsTest : public PlatformTestScope {};

TEST_F(SliceThreadsTest, EveryPostedPassIsInsertedOnceAndInOrder) {
  // Plain 8-bit passes of one slice in direction +X on a 64 x 3 x 5 grid:
  // pass i writes the value v(i) at pixel (0, 0), that is e[0] of point
  // (i, 0, 0). Before posting pass i the renderer checks that pass i-1 went
  // in and resets its point, so a pass inserted twice would show again.
  SweptVolumeSimplifier s;
  s._uRenderMode = 2;
  s._viGridSize = {64, 3, 5};
  const int cols = 5, rows = 3, nPasses = 63;
  ASSERT_TRUE(s._vGrid.setLength(64 * 3 * 5));
  for (GxGridPoint& gp : s._vGrid) gp.reset();
  for (int bank : {0, 16}) {
    ASSERT_TRUE(s._avSliceBuf[bank].setLength(8 * rows));
    s._apSlice[bank] = s._avSliceBuf[bank].data();
  }
  auto v = [](int i) { return 1 + i % 250; };
  auto point = [&](int x) -> GxGridPoint& {
    return s._vGrid[GxGridPoint::index(x, 0, 0, s._viGridSize)];
  };

  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    s._iRendBuf = 0;
    s._iInsBuf = 16;
    s._bSliceThreadRun = 1;
    GxThread thread;
    thread.setKickoffRoutine(&SweptVolumeSimplifier::_sliceThreadFunction, &s);
    ASSERT_TRUE(thread.create());
    for (int i = 0; i < nPasses; ++i) {
      GxVec<unsigned char>& buf = s._avSliceBuf[s._iRendBuf];
      for (unsigned char& b : buf) b = 255;
      buf[0] = static_cast<unsigned char>(v(i));
      for (;;) {
        s._xMutex.enter();
        if (!s._bReadyForInsert) break;
        s._xMutex.leave();
        std::this_thread::yield();
      }
      if (i > 0) {
        EXPECT_EQ(point(i - 1).e[0], v(i - 1)) << "pass " << i - 1;
        EXPECT_EQ(point(i - 1).uTag(), 1);
        point(i - 1).reset();
      }
      std::swap(s._iRendBuf, s._iInsBuf);
      s._eInsAxis = 0;
      s._cxSlice = cols;
      s._cySlice = rows;
      s._iInsFirst = i;
      s._nInsCount = 1;
      s._bReadyForInsert = true;
      if (i == nPasses - 1) s._bSliceThreadRun = 0;  // stops right after its last post
      s._xMutex.leave();
    }
    ASSERT_TRUE(thread.waitForExit());
    EXPECT_FALSE(s._bReadyForInsert);
    EXPECT_EQ(point(nPasses - 1).e[0], v(nPasses - 1));
    point(nPasses - 1).reset();
    EXPECT_EQ(gridtest::crossings(s._vGrid), 0) << "a pass went in twice";
  }
}

TEST_F(SliceThreadsTest, AThreadWithoutAContextFailsThePopulation) {
  g_pInstanceGxPlatform->setNProcOverride(4);
  const int nLive = g_pInstanceGxRenderContextFactory->numLiveContexts();
  for (unsigned uMode : {1u, 3u, 6u}) {
    SCOPED_TRACE(uMode);
    GxErrorState::clearError();
    SweptVolumeSimplifier s;
    gridtest::setGrid(s, {0, 0, 0}, 0.25f, {16, 16, 16});
    gridtest::addGenerator(s, gridtest::boxes({{{1.6f, 1.8f, 1.45f}, {1, 1, 1}}}),
                           new Gx::SweepPath(), {0.0f});
    const bool bPlain = uMode == 3;
    ASSERT_TRUE(gridtest::setTarget(s, uMode, bPlain ? 1 : 4, bPlain ? 1 : 4, 16, 64, 64))
        << GxErrorState::describe();
    ASSERT_TRUE(s._allocateWSG());
    ASSERT_TRUE(s._prepareRenderableGeom());
    // The slice thread asks for a context of _w x _h: wider than any pbuffer.
    s._w = 1 << 20;
    EXPECT_FALSE(s._populateWorkspaceGrid());
    expectError("SweptVolumeSimplifier", "_createRC", "Failed to create RC", 200);
    EXPECT_FALSE(s._bReadyForInsert);
    EXPECT_FALSE(s._bSliceThreadFailed);
    for (unsigned u : s._auPBO) EXPECT_EQ(u, 0u);
  }
  EXPECT_EQ(g_pInstanceGxRenderContextFactory->numLiveContexts(), nLive);
}

// Whole runs of a moving box with slice threads inserting.
class PopulationThreadsTest : public svstest::SvsTest {
 protected:
  void SetUp() override {
    svstest::SvsTest::SetUp();
    g_pInstanceGxPlatform->setNProcOverride(4);
  }
  // A run whose progress probe acts once, at the third report of grid
  // population; the result, the phases reported and the error are kept.
  bool run(SweptVolumeSimplifier& s, void (*pfnAct)(svstest::ProgressLog&)) {
    log = svstest::ProgressLog();
    log.pProbeData = reinterpret_cast<void*>(pfnAct);
    log.pfnProbe = [](svstest::ProgressLog& l, int iPhase) {
      int n = 0;
      for (const svstest::Report& r : l.reports)
        n += r.iPhase == SweptVolumeSimplifier::kPhasePopulateGrid;
      if (iPhase == SweptVolumeSimplifier::kPhasePopulateGrid && n == 3 && l.pProbeData)
        reinterpret_cast<void (*)(svstest::ProgressLog&)>(l.pProbeData)(l);
    };
    EXPECT_TRUE(s.setProgressCB(&svstest::ProgressLog::cb, &log));
    Gx::SharedPtr<GxNode> spResult;
    const bool bOk = s.apply(*spBox, spResult);
    return bOk;
  }
  void expectReleased(const SweptVolumeSimplifier& s) {
    EXPECT_EQ(s._RC(), nullptr);
    EXPECT_EQ(g_pInstanceGxRenderContextFactory->numLiveContexts(), nLive);
    EXPECT_TRUE(s._vspRuledShapes.isEmpty());
    EXPECT_EQ(s._vGrid.capacity(), 0u);
    EXPECT_EQ(s._avTileBuf[0].capacity() + s._avTileBuf[1].capacity(), 0u);
    for (unsigned u : s._auPBO) EXPECT_EQ(u, 0u);
    EXPECT_FALSE(s._bReadyForInsert);
    EXPECT_EQ(s._vhZRDspList.length(), 0u);
    svstest::expectDefaultRenderSettings(s);
  }

  Gx::SharedPtr<GxBoxShape> spBox = svstest::box({0, 0, 0}, {1, 2, 3});
  Gx::SharedPtr<Gx::SweepPath> spPath = svstest::translationPath(4, 1, 0);
  svstest::ProgressLog log;
  const int nLive = g_pInstanceGxRenderContextFactory->numLiveContexts();
};

TEST_F(PopulationThreadsTest, ACancelDuringPopulationEndsTheRunCleanly) {
  SweptVolumeSimplifier s;
  ASSERT_TRUE(s.addGenerator(spBox.get(), spPath.get()));
  // A first run makes what the simplifier keeps between runs (its
  // pre-tessellation tables).
  ASSERT_TRUE(run(s, nullptr)) << GxErrorState::describe();
  for (unsigned uMode : {0xFFFFFFFFu, 3u}) {
    SCOPED_TRACE(uMode);
    const std::uint64_t uBefore = g_pInstanceGxPlatform->memoryInUse();
    if (uMode != 0xFFFFFFFFu) {
      s._setRenderMode(uMode);
      s._setRendSize(256, 256);
    }
    EXPECT_FALSE(run(s, [](svstest::ProgressLog& l) {
      l.iStopPhase = SweptVolumeSimplifier::kPhasePopulateGrid;
    }));
    expectError("SweptVolumeSimplifier", "_tallyProgress", "Simplifier aborted", 103);
    Gx::GxSweepPerfCounters c;
    s.getPerfCounters(c);
    EXPECT_GT(c.nSlicesRead, 0u) << "stopped while slices were drawn";
    ASSERT_FALSE(log.phases().empty());
    EXPECT_EQ(log.phases().back(), SweptVolumeSimplifier::kPhaseTerminated);
    expectReleased(s);
    EXPECT_EQ(g_pInstanceGxPlatform->memoryInUse(), uBefore);
  }
  // The simplifier runs again.
  GxErrorState::clearError();
  EXPECT_TRUE(run(s, nullptr)) << GxErrorState::describe();
  EXPECT_EQ(log.phases().back(), SweptVolumeSimplifier::kPhaseComplete);
}

TEST_F(PopulationThreadsTest, AMemoryBudgetRefusedDuringPopulationFailsWithoutALeak) {
  SweptVolumeSimplifier s;
  ASSERT_TRUE(s.addGenerator(spBox.get(), spPath.get()));
  ASSERT_TRUE(run(s, nullptr)) << GxErrorState::describe();
  const std::uint64_t uBefore = g_pInstanceGxPlatform->memoryInUse();
  EXPECT_FALSE(run(s, [](svstest::ProgressLog&) { g_pInstanceGxPlatform->setMemoryBudget(1); }));
  const GxErrorRecord e = GxErrorState::lastError();
  EXPECT_EQ(e.text, "bGranted");
  EXPECT_EQ(e.severity, 20);
  EXPECT_TRUE(e.operation == "_createRuledSurfaces" || e.operation == "_populateWorkspaceGrid")
      << e.operation;
  g_pInstanceGxPlatform->setMemoryBudget(0);
  expectReleased(s);
  EXPECT_EQ(g_pInstanceGxPlatform->memoryInUse(), uBefore);
}

}  // namespace
