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

using gridtest::V3;
using Gx::SweptVolumeSimplifier;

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
                ADD_FAILURE() << "point (" << x << ", " << y << ", " << z << ") dir " << d << ": "
                              << got << ", expected " << expected;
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
  EXPECT_TRUE(
      gridtest::setTarget(s, uMode, bPlain ? 1 : 4, bPlain ? 1 : 4, bPlain ? 7 : 16, 80, 80))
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
  EXPECT_EQ(gridtest::gridDifference(ref, movingBoxGrid(0, nProc, true), 0), "")
      << "direct drawing";
  for (unsigned uMode = 1; uMode <= 6; ++uMode) {
    // Bytes and floats read back the same (int)(depth * 255); the packed
    // 24-bit depth rounds on its own and may differ by one unit.
    const int tol = (uMode == 1 || uMode == 3 || uMode == 4) ? 1 : 0;
    EXPECT_EQ(gridtest::gridDifference(ref, movingBoxGrid(uMode, nProc), tol), "")
        << "mode " << uMode;
  }
}

TEST_F(GridPopulation, EveryRenderModeGivesTheSameGridInsertingOnItsOwnThread) {
  expectEveryModeAlike(1);
}

class RendererThreads : public PlatformTestScope {};

TEST_F(RendererThreads, EveryRenderModeGivesTheSameGridThroughASliceThread) {
  expectEveryModeAlike(4);
}

// Ten boxes on one path: ten ruled shapes, rendered in two batches.
struct TenBoxesScene {
  void setUp(SweptVolumeSimplifier& s) const {
    gridtest::setGrid(s, {0, 0, 0}, 0.125f, {20, 20, 20});
    Gx::SharedPtrVec<GxShape> shapes;
    for (int i = 0; i < 10; ++i)
      shapes.append(new GxBoxShape({0.5f + 0.09f * i, 0.6f + 0.07f * (i % 3), 0.55f + 0.05f * i},
                                   {0.3f, 0.35f, 0.4f}));
    gridtest::addGenerator(s, shapes, new gridtest::LinePath(0.43, 0.31, 0.27), {0.0f, 0.6f, 1.0f});
  }
};

TEST_F(GridPopulation, SeveralBatchesGiveTheSameGridAsOne) {
  SweptVolumeSimplifier batched;
  TenBoxesScene().setUp(batched);
  batched._pNode = new GxGroup();
  batched._setExportRuledSurface(true);
  ASSERT_TRUE(gridtest::setTarget(batched, 0, 4, 4, 16, 80, 80));
  ASSERT_TRUE(batched._createRuledSurfaces()) << GxErrorState::describe();
  Gx::GxSweepPerfCounters c;
  batched.getPerfCounters(c);
  EXPECT_EQ(c.nPopulations, 2u);
  EXPECT_EQ(c.nSlicesRead, 2u * 6u * 19u);
  EXPECT_GT(c.nRuledTris, 0u);
  EXPECT_GT(c.uMaxRuledBytes, 0u);
  EXPECT_EQ(c.uGridBytes, 8u * 20 * 20 * 20);
  EXPECT_FALSE(batched._bDrawEndPoses);
  EXPECT_TRUE(batched._vspRuledShapes.isEmpty());
  // The exported ruled shapes, each lit on both sides.
  ASSERT_EQ(batched._pNode->numChildren(), 10u);
  for (unsigned i = 0; i < 10; ++i) {
    GxNode* pChild = batched._pNode->child(i);
    ASSERT_TRUE(pChild->isA(GxTriStripSet::classTypeID()));
    ASSERT_EQ(pChild->numAttributes(), 1u);
  }

  // All of it in one population: the end poses and the ten shapes.
  SweptVolumeSimplifier once;
  TenBoxesScene().setUp(once);
  ASSERT_TRUE(gridtest::setTarget(once, 0, 4, 4, 16, 80, 80));
  ASSERT_TRUE(once._allocateWSG());
  for (unsigned i = 0; i < 10; ++i)
    once._vspRuledShapes.append(static_cast<GxShape*>(batched._pNode->child(i)));
  ASSERT_TRUE(once._prepareRenderableGeom());
  ASSERT_TRUE(once._populateWorkspaceGrid()) << GxErrorState::describe();
  EXPECT_GT(gridtest::crossings(once._vGrid), 1000);
  EXPECT_EQ(gridtest::gridDifference(batched._vGrid, once._vGrid, 0), "");
}

TEST_F(GridPopulation, ThePhaseCountsRuledShapesAndSlices) {
  struct Case {
    const char* name;
    bool bMoving;
    int nShapes;
    GxFixedVec<int, 4> counts;
    unsigned nPopulations;
  } cases[] = {
      // Nothing moves: only the end poses, in one population.
      {"fixed", false, 10, {1, 0, 2 * 60 - 5, 0}, 1},
      // Eight ruled shapes: one population after the eighth, none after.
      {"eight moving", true, 8, {9, 0, 2 * 60 - 5, 0}, 1},
      // Ten ruled shapes: two populations.
      {"ten moving", true, 10, {11, 0, 2 * (2 * 60 - 5), 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SweptVolumeSimplifier s;
    TenBoxesScene().setUp(s);
    if (!c.bMoving) s._vvfTessParams[0].setLength(1);
    s._vvspActShapes[0].setLength(c.nShapes);
    s._vvActXforms[0].setLength(c.nShapes);
    ASSERT_TRUE(gridtest::setTarget(s, 0, 4, 4, 16, 80, 80));
    s._setEnableProgCB(true);
    ASSERT_TRUE(s._skipToProgressPhase(SweptVolumeSimplifier::kPhaseSetupSweepPaths, {0, 0, 0, 0}));
    ASSERT_TRUE(s._createRuledSurfaces()) << GxErrorState::describe();
    EXPECT_EQ(s._iCurPhase, SweptVolumeSimplifier::kPhasePopulateGrid);
    EXPECT_EQ(s._vnCountCurPhase, c.counts);
    EXPECT_EQ(s._viCountCurPhase, c.counts);
    EXPECT_FALSE(GxErrorState::hasError()) << GxErrorState::describe();
    Gx::GxSweepPerfCounters pc;
    s.getPerfCounters(pc);
    EXPECT_EQ(pc.nPopulations, c.nPopulations);
  }
}

TEST_F(GridPopulation, LineAndStripShapesSweepAndOtherMeshesAreRefused) {
  struct Case {
    const char* name;
    Gx::SharedPtr<GxShape> sp;
    const char* error;  // null: the stage succeeds
  } cases[] = {
      {"polyline", svstest::polyline({0.5f, 0.5f, 0.5f, 1.0f, 0.6f, 0.7f, 1.2f, 1.1f, 0.6f}).get(),
       nullptr},
      {"triangle strip", svstest::stripShape(3).get(), nullptr},
      {"points", svstest::pointSet({0.5f, 0.5f, 0.5f}).get(), "pReadAcquiredTM"},
      {"empty strip set", new GxTriStripSet(), "pTopoMesh->numPrims() > 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GxErrorState::clearError();
    SweptVolumeSimplifier s;
    gridtest::setGrid(s, {-0.5f, -0.5f, -0.5f}, 0.125f, {24, 24, 24});
    Gx::SharedPtrVec<GxShape> shapes;
    shapes.append(c.sp.get());
    gridtest::addGenerator(s, shapes, new gridtest::LinePath(0.3, 0.2, 0.1), {0.0f, 0.5f, 1.0f});
    ASSERT_TRUE(gridtest::setTarget(s, 0, 4, 4, 16, 96, 96));
    s._bDrawEndPoses = false;  // only what the ruled shape crosses
    if (!c.error) {
      ASSERT_TRUE(s._createRuledSurfaces()) << GxErrorState::describe();
      EXPECT_GT(gridtest::crossings(s._vGrid), 20);
    } else {
      EXPECT_FALSE(s._createRuledSurfaces());
      expectError("SweptVolumeSimplifier", "_createRuledSurfaces", c.error, 5);
    }
  }
}

TEST_F(GridPopulation, RenderersRefuseSettingsThatCannotRenderAPass) {
  struct Case {
    const char* name;
    unsigned uMode;
    void (*change)(SweptVolumeSimplifier&);
    const char* op;
    const char* error;
  } cases[] = {
      {"a pass still posted", 0, [](SweptVolumeSimplifier& s) { s._bReadyForInsert = true; },
       "_renderTiled", "_bReadyForInsert == false"},
      {"no slices per pass", 0, [](SweptVolumeSimplifier& s) { s._cBlk = 0; }, "_renderTiled",
       "_cBlk > 0"},
      {"fewer tiles than slices", 5, [](SweptVolumeSimplifier& s) { s._cxBlk = 3; }, "_renderFloat",
       "_cxBlk*_cyBlk == _cBlk"},
      {"more slices than a bank", 2, [](SweptVolumeSimplifier& s) { s._cBlk = 17; }, "_render",
       "_cBlk <= 16"},
      {"more slices than a bank, pixel buffers", 3, [](SweptVolumeSimplifier& s) { s._cBlk = 20; },
       "_renderPBO", "_cBlk <= 16"},
      {"grid wider than the target", 3, [](SweptVolumeSimplifier& s) { s._w = 15; }, "_renderPBO",
       "cVPortWidth <= _w && cVPortHeight <= _h"},
      {"tiles wider than the target", 1, [](SweptVolumeSimplifier& s) { s._w = 40; },
       "_renderTiledPBO", "_cxBlk*cVPortWidth <= _w && _cyBlk*cVPortHeight <= _h"},
      {"frame buffers of no size", 4, [](SweptVolumeSimplifier& s) { s._w = s._h = 0; },
       "_renderFBO", "status == 0x8CD5"},
  };
  const int nLive = g_pInstanceGxRenderContextFactory->numLiveContexts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GxErrorState::clearError();
    {
      SweptVolumeSimplifier s;
      CubeScene().setUp(s);
      const bool bPlain = c.uMode == 2 || c.uMode == 3;
      ASSERT_TRUE(gridtest::setTarget(s, c.uMode, 4, 4, bPlain ? 16 : 16, 64, 64))
          << GxErrorState::describe();
      ASSERT_TRUE(s._allocateWSG());
      ASSERT_TRUE(s._prepareRenderableGeom());
      c.change(s);
      EXPECT_FALSE(s._populateWorkspaceGrid());
      expectError("SweptVolumeSimplifier", c.op, c.error, 5);
      EXPECT_EQ(gridtest::crossings(s._vGrid), 0);
      for (unsigned u : s._auPBO) EXPECT_EQ(u, 0u);
      s._bReadyForInsert = false;
    }
    EXPECT_EQ(g_pInstanceGxRenderContextFactory->numLiveContexts(), nLive);
  }
}

TEST_F(GridPopulation, PopulationChecksTheGridItFills) {
  struct Case {
    void (*change)(SweptVolumeSimplifier&);
    const char* error;
  } cases[] = {
      {[](SweptVolumeSimplifier& s) { s._xRawBbox = GxBox3<float>::indeterminate(); },
       "!_xRawBbox.isIndeterminate()"},
      {[](SweptVolumeSimplifier& s) { s._xGridBbox = GxBox3<float>::indeterminate(); },
       "!_xGridBbox.isIndeterminate()"},
      {[](SweptVolumeSimplifier& s) { s._viGridSize[1] = 1; },
       "_viGridSize[0] >= 2 && _viGridSize[1] >= 2 && _viGridSize[2] >= 2"},
      {[](SweptVolumeSimplifier& s) { s._vGrid.setLength(10); }, "nGridPoints == _vGrid.length()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    SweptVolumeSimplifier s;
    CubeScene().setUp(s);
    ASSERT_TRUE(gridtest::setTarget(s, 0, 4, 4, 16, 64, 64));
    ASSERT_TRUE(s._allocateWSG());
    c.change(s);
    EXPECT_FALSE(s._populateWorkspaceGrid());
    expectError("SweptVolumeSimplifier", "_populateWorkspaceGrid", c.error, 5);
  }
  // Nothing to draw: nothing is done.
  SweptVolumeSimplifier s;
  s._bDrawEndPoses = false;
  EXPECT_TRUE(s._populateWorkspaceGrid());
}

}  // namespace
