// Grid post-processing: the mirror and zero rules of pass 1, the consistency
// kernels' rules, the same grid for any number of pool threads, and a stop
// by the client.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "svs/SvsTestSupport.h"
#include "svs/surface/SurfaceTestSupport.h"

namespace {

using Gx::GxGridPoint;
using Gx::SweptVolumeSimplifier;
using surftest::fillGrid;
using surftest::unitBox;

constexpr int N = 255;

class PostProcessTest : public svstest::SvsTest {
 protected:
  void SetUp() override {
    SvsTest::SetUp();
    s._setEnableProgCB(false);
    ASSERT_TRUE(s._setGridSize(5, 5, 5));
    ASSERT_TRUE(s._allocateWSG());
    s._bGridReady = true;  // filled by hand below, as a population would
    for (int d = 0; d < 6; ++d) off[d] = int(GxGridPoint::neighbourOffset(d, s._viGridSize));
  }
  GxGridPoint& at(int x, int y, int z) {
    return s._vGrid[GxGridPoint::index(x, y, z, s._viGridSize)];
  }
  GxGridPoint& c() { return at(2, 2, 2); }
  // The neighbour of the centre in direction d.
  GxGridPoint& nb(int d) { return (&c())[off[d]]; }
  void kernels() {
    ASSERT_TRUE(s._consistencyKernel1(s._vGrid.data(), &c(), off));
    ASSERT_TRUE(s._consistencyKernel2(s._vGrid.data(), &c(), off));
  }
  SweptVolumeSimplifier s;
  int off[6];
};

TEST_F(PostProcessTest, PassOneMirrorsCrossingsAndSpreadsZeros) {
  const GxFixedVec<int, 3> lo{0, 0, 0}, hi{4, 4, 4};
  // 100 in +X gives the +X neighbour 154 in -X; 0 in +Y gives 254; an
  // existing crossing of the neighbour stays.
  c().e[0] = 100;
  c().e[2] = 0;
  c().e[4] = 30;
  nb(4).e[5] = 200;
  ASSERT_TRUE(s._postProcessBlockPass1(s._vGrid.data(), s._viGridSize, lo, hi));
  EXPECT_EQ(nb(0).e[1], 154);
  EXPECT_EQ(nb(2).e[3], 254);
  EXPECT_EQ(nb(4).e[5], 200);
  // The zero on +Y is one on -Y as well, 254 from the -Y neighbour.
  EXPECT_EQ(c().e[3], 0);
  EXPECT_EQ(nb(3).e[2], 254);
  EXPECT_EQ(s._xPerfCounters.cMirrorDefects, 1u);   // the 100; the neighbours' new crossings
  EXPECT_GE(s._xPerfCounters.cMirrorDefects0, 1u);  // the 0 (and mirrored 254s)
}

TEST_F(PostProcessTest, ZeroRuleCopiesBeforeItLowers) {
  // e[0] = 0 and e[1] = 80: -X becomes 0; the +X neighbour gets 254, the -X
  // neighbour 174 (copied from 80, then only lowered to at most 254).
  c().e[0] = 0;
  c().e[1] = 80;
  ASSERT_TRUE(s._postProcessBlockPass1(s._vGrid.data(), s._viGridSize, {2, 2, 2}, {3, 3, 3}));
  EXPECT_EQ(c().e[1], 0);
  EXPECT_EQ(nb(0).e[1], 254);
  EXPECT_EQ(nb(1).e[0], 174);
}

TEST_F(PostProcessTest, PassOneLeavesEdgesThatLeaveTheGrid) {
  // A crossing on an edge out of the grid has no far end: nothing is
  // written beyond the grid (the row before holds the grid's last points).
  at(0, 1, 1).e[1] = 50;
  at(4, 0, 1).e[0] = 7;  // last point of the row before (0, 1, 1)
  const auto before = s._vGrid[GxGridPoint::index(4, 0, 1, s._viGridSize)].word();
  ASSERT_TRUE(s._postProcessBlockPass1(s._vGrid.data(), s._viGridSize, {0, 0, 0}, {4, 4, 4}));
  EXPECT_EQ(at(4, 0, 1).word(), before);
}

TEST_F(PostProcessTest, KernelRules) {
  struct Nbr {
    int D, d, v;
  };
  struct Case {
    const char* what;
    std::vector<Nbr> centre;  // (D ignored) distances of the centre
    std::vector<Nbr> nbrs;
    int d, expected;           // the centre's distance d afterwards
    int nbD, nbd, nbExpected;  // and neighbour nbD's distance nbd
  } cases[] = {
      {"rule 1: average of the rows above and below",
       {},
       {{2, 0, 100}, {3, 0, 60}},
       0,
       80,
       0,
       1,
       174},
      {"rule 2: interpolation across", {}, {{2, 0, 100}, {3, 1, 40}}, 0, 30, 0, 1, 224},
      {"corner rule", {{0, 3, 127}}, {{2, 0, 254}}, 0, 84, 0, 1, 170},
      {"kernel 2: edge between two perpendicular crossings",
       {{0, 2, 100}},
       {{0, 3, 100}},
       0,
       127,
       0,
       1,
       127},
      {"kernel 2 with both distances 0", {{0, 2, 0}}, {{0, 3, 0}}, 0, 0, 0, 1, 254},
      {"no crossings anywhere", {}, {}, 0, N, 0, 1, N},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(s._allocateWSG());
    s._bGridReady = true;  // filled by hand below, as a population would
    for (const Nbr& v : k.centre) c().e[v.d] = GxUInt8(v.v);
    for (const Nbr& v : k.nbrs) nb(v.D).e[v.d] = GxUInt8(v.v);
    kernels();
    EXPECT_EQ(c().e[k.d], k.expected);
    EXPECT_EQ(nb(k.nbD).e[k.nbd], k.nbExpected);
    EXPECT_TRUE(c().bConsistant());
  }
}

TEST_F(PostProcessTest, KernelTwoAloneChangesNothingButTheEdge) {
  // p with only +Y = 100 and its +X neighbour with only -Y = 100: kernel 1
  // leaves p's distances; kernel 2 places +X at 127.
  c().e[2] = 100;
  nb(0).e[3] = 100;
  ASSERT_TRUE(s._consistencyKernel1(s._vGrid.data(), &c(), off));
  const GxGridPoint expected{{N, N, 100, N, N, N, 0, 0}};
  EXPECT_EQ(c().distances(), expected.distances());
  ASSERT_TRUE(s._consistencyKernel2(s._vGrid.data(), &c(), off));
  EXPECT_EQ(c().e[0], 127);
  EXPECT_EQ(s._xPerfCounters.cEdgeDefects, 1u);
}

TEST_F(PostProcessTest, AGridWithoutCrossingsOnlyGainsTheConsistencyFlag) {
  ASSERT_TRUE(s._setGridSize(40, 36, 34));
  ASSERT_TRUE(s._allocateWSG());
  s._bGridReady = true;  // filled by hand below, as a population would
  ASSERT_TRUE(s._postProcessWSGKernel(s._vGrid.data(), s._viGridSize));
  for (std::size_t i = 0; i < s._vGrid.length(); ++i) {
    const GxGridPoint& p = s._vGrid[i];
    ASSERT_FALSE(p.hasCrossing());
    ASSERT_EQ(p.bConsistant(), !p.bGridBndry()) << i;
  }
  EXPECT_EQ(s._xPerfCounters.totalDefects(), 0u);
}

// The grid and the defect counts after post-processing a sphere seen only
// from outside, with some of its crossings dropped, on `nThreads` pool
// threads. The grid has 70 points along x: three blocks (0-31, 32-63,
// 64-68), so crossings sit on block faces.
struct Outcome {
  std::vector<GxUInt64> words;
  std::uint64_t defects[8];
};
Outcome postProcessSphere(unsigned nThreads) {
  SweptVolumeSimplifier s;
  s._setEnableProgCB(false);
  const GxFixedVec<int, 3> size{70, 40, 36};
  fillGrid(s, size, unitBox(size), surftest::sphereSolid({34.5, 19.3, 17.8}, 15.2));
  // Drop every seventh crossing, as a surface seen edge-on leaves gaps.
  int k = 0;
  for (auto& p : s._vGrid)
    for (int d = 0; d < 6; ++d)
      if (p.e[d] < N && ++k % 7 == 0) p.e[d] = N;
  EXPECT_TRUE(s._xThreadPool.setNumPoolThreads(nThreads));
  EXPECT_TRUE(s._postprocessWorkSpaceGrid()) << GxErrorState::describe();
  Outcome o;
  for (const auto& p : s._vGrid) o.words.push_back(p.word());
  const auto& pc = s._xPerfCounters;
  const std::uint32_t v[8] = {pc.cMirrorDefects0, pc.cMirrorDefects,  pc.cAvgDefects,
                              pc.cInterpDefects,  pc.cCornerDefects0, pc.cCornerDefects,
                              pc.cEdgeDefects0,   pc.cEdgeDefects};
  for (int i = 0; i < 8; ++i) o.defects[i] = v[i];
  return o;
}

// The platform is taken to have more processors than the pool has threads,
// so that every worker the blocks give work to takes part, also on a
// machine of two processors.
class PostProcessThreadsTest : public svstest::SvsTest {
 protected:
  void SetUp() override {
    svstest::SvsTest::SetUp();
    g_pInstanceGxPlatform->setNProcOverride(16);
  }
};

TEST_F(PostProcessThreadsTest, OneAndEightThreadsGiveTheSameGrid) {
  const Outcome one = postProcessSphere(1);
  const Outcome eight = postProcessSphere(8);
  ASSERT_EQ(one.words.size(), eight.words.size());
  std::size_t nDiff = 0;
  for (std::size_t i = 0; i < one.words.size(); ++i) nDiff += one.words[i] != eight.words[i];
  EXPECT_EQ(nDiff, 0u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(one.defects[i], eight.defects[i]) << "counter " << i;
  EXPECT_GT(one.defects[1], 0u) << "pass 1 mirrored crossings";
  EXPECT_GT(one.defects[2] + one.defects[3] + one.defects[5] + one.defects[7], 0u)
      << "the kernels filled gaps";
}

// Answers false to the n-th report of phase 3.
struct StopAt {
  int n, seen = 0;
  static bool cb(int iPhase, int, double, double, const char*, int, void* pData) {
    auto& st = *static_cast<StopAt*>(pData);
    return iPhase != 3 || ++st.seen != st.n;
  }
};

TEST_F(PostProcessThreadsTest, AStopEndsThePhaseAfterEveryWorkerHasReturned) {
  // Phase 3 spans one percent: it reports at its start and at its end.
  for (unsigned nThreads : {1u, 4u})
    for (int n : {1, 2}) {
      SCOPED_TRACE(testing::Message() << nThreads << " threads, stop at report " << n);
      SweptVolumeSimplifier s;
      StopAt stop{n};
      ASSERT_TRUE(s.setProgressCB(&StopAt::cb, &stop));
      const GxFixedVec<int, 3> size{70, 40, 36};
      fillGrid(s, size, unitBox(size), surftest::sphereSolid({34.5, 19.3, 17.8}, 15.2));
      ASSERT_TRUE(s._xThreadPool.setNumPoolThreads(nThreads));
      ASSERT_TRUE(s._skipToProgressPhase(2, {0, 0, 0, 0}));
      GxErrorState::clearError();
      EXPECT_FALSE(s._postprocessWorkSpaceGrid());
      EXPECT_EQ(GxErrorState::lastError().severity, GX_SEV_ABORTED);
      EXPECT_EQ(stop.seen, n);
      // The pool is free again: another run of the passes is accepted.
      s._setEnableProgCB(false);
      EXPECT_TRUE(s._postProcessWSGKernel(s._vGrid.data(), s._viGridSize))
          << GxErrorState::describe();
    }
}

TEST_F(PostProcessThreadsTest, PhaseProgressCountsLayersOfBlocks) {
  SweptVolumeSimplifier s;
  svstest::ProgressLog log;
  ASSERT_TRUE(s.setProgressCB(&svstest::ProgressLog::cb, &log));
  const GxFixedVec<int, 3> size{40, 40, 70};  // three layers of blocks along z
  fillGrid(s, size, unitBox(size), surftest::sphereSolid({19.5, 19.5, 34.5}, 12));
  ASSERT_TRUE(s._xThreadPool.setNumPoolThreads(3));
  ASSERT_TRUE(s._skipToProgressPhase(2, {0, 0, 0, 0}));
  ASSERT_TRUE(s._postprocessWorkSpaceGrid()) << GxErrorState::describe();
  EXPECT_EQ(s._vnCountCurPhase, (GxFixedVec<int, 4>{7, 0, 0, 0}));
  EXPECT_EQ(s._viCountCurPhase, s._vnCountCurPhase);
}

TEST_F(PostProcessThreadsTest, AMemoryBudgetExceededAfterThePassesIsReported) {
  SweptVolumeSimplifier s;
  s._setEnableProgCB(false);
  const GxFixedVec<int, 3> size{20, 20, 20};
  fillGrid(s, size, unitBox(size), surftest::sphereSolid({9.5, 9.5, 9.5}, 6));
  ASSERT_TRUE(s._xThreadPool.setNumPoolThreads(2));
  g_pInstanceGxPlatform->setMemoryBudget(1);
  EXPECT_FALSE(s._postprocessWorkSpaceGrid());
  g_pInstanceGxPlatform->setMemoryBudget(0);
  EXPECT_EQ(GxErrorState::lastError().text, "bGranted");
  EXPECT_EQ(GxErrorState::lastError().severity, GX_SEV_MEMORY);
}

}  // namespace
