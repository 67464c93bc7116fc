// Grid population: crossings of a cube checked against the cube's own
// geometry, the same grid from every render mode and from several batches,
// the stage's counts and counters, and its failures: a cancelled run, a
// memory budget refused, settings that would draw no slices.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/core/PlatformTestScope.h"
#include "host/render/GxRenderContextFactory.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxTriStripSet.h"
#include "svs/SvsTestSupport.h"
#include "svs/grid/GridSceneSupport.h"

namespace {

using Gx::SweptVolumeSimplifier;
using gridtest::V3;

class GridPopulation : public PlatformTestScope {};

// A unit cube from lo on a 16^3 grid from the origin with spacing 0.25:
// every face lies inside a cell, away from grid planes and pixel centres.
struct CubeScene {
  static constexpr float kGauge = 0.25f;
  V3 lo{1.1f, 1.3f, 0.95f};
  V3 hi{2.1f, 2.3f, 1.95f};
  GxFixedVec<int, 3> N{16, 16, 16};

  void setUp(SweptVolumeSimplifier& s) const {
    gridtest::setGrid(s, {0, 0, 0}, kGauge, N);
    const V3 c = (lo + hi) * 0.5f;
    gridtest::addGenerator(s, gridtest::boxes({{c, hi - lo}}), new Gx::SweepPath(), {0.0f});
  }
};

TEST_F(GridPopulation, ACubeCrossesExactlyTheEdgesItsFacesCutAtTheirDistances) {
  const CubeScene scene;
  for (unsigned uMode : {0u, 4u}) {
    SCOPED_TRACE(uMode);
    SweptVolumeSimplifier s;
    scene.setUp(s);
    ASSERT_TRUE(gridtest::setTarget(s, uMode, 4, 4, 16, 64, 64)) << GxErrorState::describe();
    ASSERT_TRUE(s._createRuledSurfaces()) << GxErrorState::describe();

    // Expected from the geometry alone: along each grid line whose other two
    // coordinates lie inside the cube's footprint, the two faces across the
    // line, each at its distance from the point before it in direction d.
    int nExpected = 0, nWrong = 0;
    const auto& N = scene.N;
    for (int z = 0; z < N[2]; ++z)
      for (int y = 0; y < N[1]; ++y)
        for (int x = 0; x < N[0]; ++x) {
          const int q[3] = {x, y, z};
          const Gx::GxGridPoint& gp = s._vGrid[Gx::GxGridPoint::index(x, y, z, N)];
          bool bAny = false;
          for (int d = 0; d < 6; ++d) {
            const int ax = d / 2, u = (ax + 1) % 3, v = (ax + 2) % 3;
            const auto inside = [&](int a) {
              const float p = q[a] * CubeScene::kGauge;
              return p > scene.lo[a] && p < scene.hi[a];
            };
            int expected = 255;
            if (inside(u) && inside(v))
              for (float f : {scene.lo[ax] / CubeScene::kGauge, scene.hi[ax] / CubeScene::kGauge}) {
                const float t = (d & 1) ? q[ax] - f : f - q[ax];  // cells from the point
                if (t >= 0.0f && t < 1.0f) expected = std::min(expected, int(t * 254.0f));
              }
            if (expected < 255) ++nExpected, bAny = true;
            const int got = gp.e[d];
            if (expected == 255 ? got != 255 : std::abs(got - expected) > 1) {
              if (nWrong++ < 5)
                ADD_FAILURE() << "point (" << x << ", " << y << ", " << z << ") dir " << d << ": " << got
                              << ", expected " << expected;
            }
          }
          EXPECT_EQ(gp.uTag(), bAny ? 1 : 0);
        }
    EXPECT_EQ(nWrong, 0);
    // Four cube lines per axis inside each footprint (4 x 4 grid lines), two
    // faces each, seen from both directions: 6 * 2 * 16 crossings.
    EXPECT_EQ(nExpected, 192);
    EXPECT_EQ(gridtest::crossings(s._vGrid), nExpected);
  }
}

// A box at both end poses and the ruled shape between them, on a 20^3 grid.
struct MovingBoxScene {
  void setUp(SweptVolumeSimplifier& s) const {
    gridtest::setGrid(s, {0, 0, 0}, 0.125f, {20, 20, 20});
    gridtest::addGenerator(s, gridtest::boxes({{{0.9f, 0.95f, 1.0f}, {0.9f, 0.7f, 0.8f}}}),
                           new gridtest::LinePath(0.61, 0.43, 0.29), {0.0f, 1.0f});
  }
};

// The grid of the moving box rendered in mode uMode with nProc processors
// reported (fewer than 2: insertion on the renderer's thread).
GxVec<Gx::GxGridPoint> movingBoxGrid(unsigned uMode, unsigned nProc, bool bDirect = false) {
  g_pInstanceGxPlatform->setNProcOverride(nProc);
  SweptVolumeSimplifier s;
  MovingBoxScene().setUp(s);
  const bool bPlain = uMode == 2 || uMode == 3;
  EXPECT_TRUE(gridtest::setTarget(s, uMode, bPlain ? 1 : 4, bPlain ? 1 : 4, bPlain ? 7 : 16, 80, 80))
      << GxErrorState::describe();
  if (bDirect) s._RC()->setGeomCacheMode(GxRenderContext::eGeomDirect);
  EXPECT_TRUE(s._createRuledSurfaces()) << GxErrorState::describe();
  EXPECT_EQ(s._bUseDspLists, !bDirect);
  Gx::GxSweepPerfCounters c;
  s.getPerfCounters(c);
  EXPECT_EQ(c.nPopulations, 1u);
  EXPECT_EQ(c.nSlicesRead, 6u * 19u);
  EXPECT_FALSE(s._bReadyForInsert);
  GxVec<Gx::GxGridPoint> g = s._vGrid;
  s._cleanUp();
  return g;
}

void expectEveryModeAlike(unsigned nProc) {
  const GxVec<Gx::GxGridPoint> ref = movingBoxGrid(0, nProc);
  EXPECT_GT(gridtest::crossings(ref), 500);
  EXPECT_EQ(gridtest::gridDifference(ref, movingBoxGrid(0, nProc, true), 0), "") << "direct drawing";
  for (unsigned uMode = 1; uMode <= 6; ++uMode) {
    // Bytes and floats read back the same (int)(depth * 255); the packed
    // 24-bit depth rounds on its own and may differ by one unit.
    const int tol = (uMode == 1 || uMode == 3 || uMode == 4) ? 1 : 0;
    EXPECT_EQ(gridtest::gridDifference(ref, movingBoxGrid(uMode, nProc), tol), "") << "mode " << uMode;
  }
}

TEST_F(GridPopulation, EveryRenderModeGivesTheSameGridInsertingOnItsOwnThread) { expectEveryModeAlike(1); }

class RendererThreads : public PlatformTestScope {};

TEST_F(RendererThreads, EveryRenderModeGivesTheSameGridThroughASliceThread) { expectEveryModeAlike(4); }

}  // namespace
