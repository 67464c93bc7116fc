// The final model and surface simplification: a hand-filled box grid run
// through the stages gives a closed, outward, connected shell within the
// grid's tolerance of the box in model space; the grid-to-model transform;
// an empty triangulation; the planar merge of a square with a hole; folds
// and offsets that must not merge; and the tessellator's own cases and its
// fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "host/scene/GxGroup.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "svs/SvsTestSupport.h"
#include "svs/surface/GxMonotonePgonTess.h"
#include "svs/surface/SurfaceTestSupport.h"

namespace {

using Gx::SweptVolumeSimplifier;
using surftest::fillGrid;

class FinalModelTest : public svstest::SvsTest {
 protected:
  void SetUp() override {
    SvsTest::SetUp();
    s._setEnableProgCB(false);
    s._pNode = new GxGroup();
  }
  // A triangle mesh from positions and corner triples.
  Gx::SharedPtr<GxPolygonTopoMesh> mesh(const std::vector<float>& xyz,
                                        const std::vector<int>& tris) {
    Gx::SharedPtr<GxPolygonTopoMesh> sp(new GxPolygonTopoMesh());
    EXPECT_TRUE(sp->setUniformPrimSize(3));
    std::vector<int> starts;
    for (std::size_t i = 0; i <= tris.size() / 3; ++i) starts.push_back(int(3 * i));
    EXPECT_TRUE(sp->addPrimitives(0, int(tris.size() / 3), starts.data(), tris.data(),
                                  int(xyz.size() / 3), xyz.data(), nullptr, nullptr, nullptr,
                                  nullptr, false));
    return sp;
  }
  SweptVolumeSimplifier s;
};

TEST_F(FinalModelTest, ABoxGridBecomesAClosedBoxInModelSpace) {
  // Model box (-2, 1, 0.5) .. (3.2, 4.1, 2.9) in a grid of spacing 0.25
  // around it.
  const surftest::Vec3 lo{-2, 1, 0.5}, hi{3.2, 4.1, 2.9};
  const GxFixedVec<int, 3> size{27, 19, 15};
  GxBox3<float> grid;
  for (int a = 0; a < 3; ++a) {
    grid.min[a] = float(lo[a] - 0.6);
    grid.max[a] = grid.min[a] + 0.25f * float(size[a] - 1);
  }
  fillGrid(s, size, grid, surftest::boxSolid(lo, hi));
  ASSERT_TRUE(s._postprocessWorkSpaceGrid()) << GxErrorState::describe();
  ASSERT_TRUE(s._classifyWorkSpaceGrid()) << GxErrorState::describe();
  ASSERT_TRUE(s._triangulateWorkSpaceGrid()) << GxErrorState::describe();
  const int nCellTris = s._pOutPTM->numPrims();
  ASSERT_TRUE(s._postProcessFinalModel()) << GxErrorState::describe();
  EXPECT_FALSE(s._pOutPTM);
  ASSERT_EQ(s._pNode->numChildren(), 1u);

  const surftest::Soup soup = surftest::soupOfNode(s._pNode.get());
  const auto r = surftest::checkManifold(soup);
  EXPECT_EQ(r.nBadEdges, 0);
  EXPECT_EQ(r.nShells, 1);
  // The strips' count includes the degenerate triangles that join strips.
  EXPECT_GE(s._xPerfCounters.nFinalTris, unsigned(r.nTris));
  EXPECT_LT(r.nTris, nCellTris / 4) << "flat faces were merged";
  // Within one grid spacing of the box everywhere (crossings are exact to
  // 1/254 of a spacing; the cells cut the box's edges and corners).
  const double spacing = 0.25;
  GxBox3<float> got = GxBox3<float>::invalid();
  for (const auto& p : soup.pts) {
    EXPECT_LT(surftest::distToBoxSurface(p, lo, hi), spacing);
    for (int a = 0; a < 3; ++a) {
      got.min[a] = std::min(got.min[a], float(p[a]));
      got.max[a] = std::max(got.max[a], float(p[a]));
    }
  }
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(got.min[a], lo[a], 0.01);
    EXPECT_NEAR(got.max[a], hi[a], 0.01);
  }
  const double exact = (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
  EXPECT_GT(r.volume, 0.0);
  EXPECT_NEAR(r.volume, exact, 0.03 * exact);
}

TEST_F(FinalModelTest, CurvedAndSteppedSolidsStayClosedThroughSimplification) {
  struct Case {
    const char* what;
    surftest::Inside solid;
    double volume;
  } cases[] = {
      {"sphere", surftest::sphereSolid({14.5, 13.2, 12.7}, 9.6),
       4.0 / 3.0 * 3.14159265 * 9.6 * 9.6 * 9.6},
      {"stepped block with a through hole",
       [](const surftest::Vec3& p) {
         const bool base = p[0] >= 3.3 && p[0] <= 26.6 && p[1] >= 3.4 && p[1] <= 25.7 &&
                           p[2] >= 3.2 && p[2] <= 10.7;
         const bool step = p[0] >= 3.3 && p[0] <= 15.6 && p[1] >= 3.4 && p[1] <= 17.7 &&
                           p[2] >= 3.2 && p[2] <= 20.3;
         const bool hole = p[0] >= 8.4 && p[0] <= 12.5 && p[1] >= 7.6 && p[1] <= 11.3;
         return (base || step) && !hole;
       },
       (23.3 * 22.3 * 7.5 + 12.3 * 14.3 * 9.6 - 4.1 * 3.7 * 17.1)},
      {"torus",
       [](const surftest::Vec3& p) {
         const double q = std::hypot(p[0] - 15.3, p[1] - 14.6) - 9.0;
         return q * q + (p[2] - 12.4) * (p[2] - 12.4) <= 3.6 * 3.6;
       },
       2 * 3.14159265 * 3.14159265 * 9.0 * 3.6 * 3.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SweptVolumeSimplifier x;
    x._setEnableProgCB(false);
    x._pNode = new GxGroup();
    const GxFixedVec<int, 3> size{31, 30, 26};
    fillGrid(x, size, surftest::unitBox(size), c.solid);
    ASSERT_TRUE(x._postprocessWorkSpaceGrid() && x._classifyWorkSpaceGrid() &&
                x._triangulateWorkSpaceGrid())
        << GxErrorState::describe();
    ASSERT_TRUE(x._postProcessFinalModel()) << GxErrorState::describe();
    const auto r = surftest::checkManifold(surftest::soupOfNode(x._pNode.get()));
    EXPECT_EQ(r.nBadEdges, 0);
    EXPECT_EQ(r.nShells, 1);
    EXPECT_NEAR(r.volume, c.volume, 0.06 * c.volume);
  }
}

// Answers false to the n-th report of phase iPhase.
struct StopAt {
  int iPhase, n, seen = 0;
  static bool cb(int iPhase, int, double, double, const char*, int, void* pData) {
    auto& st = *static_cast<StopAt*>(pData);
    return iPhase != st.iPhase || ++st.seen != st.n;
  }
};

TEST_F(FinalModelTest, AStopInPhasesThreeToSixReleasesEverythingAtCleanUp) {
  const GxFixedVec<int, 3> size{30, 28, 26};
  const auto solid = surftest::sphereSolid({14.5, 13.2, 12.7}, 9.6);
  auto stages = [](SweptVolumeSimplifier& x) {
    return x._postprocessWorkSpaceGrid() && x._classifyWorkSpaceGrid() &&
           x._triangulateWorkSpaceGrid() && x._postProcessFinalModel();
  };
  for (int iPhase = 3; iPhase <= 6; ++iPhase)
    for (int n = 1; n <= 2; ++n) {
      SCOPED_TRACE(testing::Message() << "phase " << iPhase << ", report " << n);
      SweptVolumeSimplifier x;
      x._iLowResLevel = 1;
      StopAt stop{iPhase, n};
      ASSERT_TRUE(x.setProgressCB(&StopAt::cb, &stop));
      x._pNode = new GxGroup();
      fillGrid(x, size, surftest::unitBox(size), solid);
      ASSERT_TRUE(x._xThreadPool.setNumPoolThreads(2));
      ASSERT_TRUE(x._skipToProgressPhase(2, {0, 0, 0, 0}));
      GxErrorState::clearError();
      const bool bOk = stages(x);
      if (stop.seen < n) {
        // The phase had no second report to refuse.
        EXPECT_TRUE(bOk);
        continue;
      }
      EXPECT_FALSE(bOk);
      EXPECT_EQ(GxErrorState::lastError().severity, GX_SEV_ABORTED) << GxErrorState::describe();
      x._cleanUp();
      EXPECT_EQ(x._vGrid.capacity(), 0u);
      EXPECT_EQ(x._vLowResGrid.capacity(), 0u);
      EXPECT_EQ(x._vClassifyStack.capacity(), 0u);
      EXPECT_FALSE(x._pOutPTM);
      // The same simplifier runs the stages again.
      ASSERT_TRUE(x._beginNewProgressPhase(-1, {0, 0, 0, 0}));
      ASSERT_TRUE(x.setProgressCB(nullptr, nullptr));
      x._pNode = new GxGroup();
      fillGrid(x, size, surftest::unitBox(size), solid);
      ASSERT_TRUE(x._skipToProgressPhase(2, {0, 0, 0, 0}));
      ASSERT_TRUE(stages(x)) << GxErrorState::describe();
      EXPECT_EQ(surftest::checkManifold(surftest::soupOfNode(x._pNode.get())).nBadEdges, 0);
    }
}

TEST_F(FinalModelTest, GridCoordinatesMapToTheirGridPoints) {
  struct Case {
    GxFixedVec<int, 3> size;
    float expected[3];
  } cases[] = {{{11, 21, 31}, {5, 10, 15}}, {{6, 21, 31}, {10, 10, 15}}};
  for (const Case& c : cases) {
    SweptVolumeSimplifier x;
    x._setEnableProgCB(false);
    x._pNode = new GxGroup();
    ASSERT_TRUE(x._setGridSize(c.size));
    x._xGridBbox = GxBox3<float>({0, 0, 0}, {10, 20, 30});
    x._pOutPTM = mesh({5, 10, 15, 6, 10, 15, 5, 11, 15}, {0, 1, 2});
    ASSERT_TRUE(x._postProcessFinalModel()) << GxErrorState::describe();
    const surftest::Soup soup = surftest::soupOfNode(x._pNode.get());
    ASSERT_FALSE(soup.pts.empty());
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(float(soup.pts[0][a]), c.expected[a]);
  }
}

TEST_F(FinalModelTest, AnEmptyTriangulationAddsNothing) {
  s._pOutPTM = new GxPolygonTopoMesh();
  ASSERT_TRUE(s._postProcessFinalModel()) << GxErrorState::describe();
  EXPECT_EQ(s._pNode->numChildren(), 0u);
  s._pOutPTM.release();
  EXPECT_FALSE(s._postProcessFinalModel());
  EXPECT_EQ(GxErrorState::lastError().text, "_pOutPTM");
}

// A 4 x 4 square with a 2 x 2 hole in the middle, split into 16 small
// triangles on the grid of points 0 .. 3 (the hole is cell (1, 1)), in the
// plane z = 0, facing +Z.
std::vector<float> squareGridPts(float zOff = 0) {
  std::vector<float> v;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      v.insert(v.end(), {float(x), float(y), (x == 3 && y == 3) ? zOff : 0.0f});
  return v;
}
std::vector<int> squareWithHoleTris() {
  std::vector<int> t;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      if (x == 1 && y == 1) continue;
      const int a = 4 * y + x, b = a + 1, c = a + 5, d = a + 4;
      t.insert(t.end(), {a, b, c, a, c, d});
    }
  return t;
}

TEST_F(FinalModelTest, ASquareWithAHoleIsOneRegionReTessellatedWithoutNewVertices) {
  s._pOutPTM = mesh(squareGridPts(), squareWithHoleTris());
  const int nVtx = s._pOutPTM->numVtxRecs();
  ASSERT_TRUE(s._simplifySurface(s._pOutPTM)) << GxErrorState::describe();
  // Outer border 4 corners, hole 4 corners; the straight border points
  // (midpoints of the outer edges) are dropped: 8 triangles.
  EXPECT_EQ(s._pOutPTM->numPrims(), 8);
  EXPECT_EQ(s._pOutPTM->numVtxRecs(), nVtx);
  double area = 0;
  const surftest::Soup soup = surftest::soupOf(*s._pOutPTM);
  for (const auto& t : soup.tris) {
    const auto &a = soup.pts[t[0]], &b = soup.pts[t[1]], &c = soup.pts[t[2]];
    const double z = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    EXPECT_GT(z, 0.0) << "the winding of the input";
    area += 0.5 * z;
  }
  EXPECT_DOUBLE_EQ(area, 9.0 - 1.0);
}

TEST_F(FinalModelTest, FoldsAndOffsetsKeepTheirTriangles) {
  // Two triangles over a shared edge, the second tilted by `deg` about it
  // or lifted by `lift` at its far corner.
  struct Case {
    const char* what;
    double deg;
    bool bMerged;
  } cases[] = {{"flat", 0.0, true}, {"fold of 1 degree", 1.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const float z = float(std::tan(c.deg * 3.14159265358979 / 180.0));
    s._pOutPTM = mesh({0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0, z}, {0, 1, 2, 0, 2, 3});
    GxVec<int> opp;
    GxVec<float> norms;
    ASSERT_TRUE(s._buildTopology(opp, norms)) << GxErrorState::describe();
    int nLinks = 0;
    for (int h : opp) nLinks += h >= 0;
    EXPECT_EQ(nLinks, c.bMerged ? 2 : 0);
  }
  // Normals agreeing but a vertex 0.002 off the first plane: cut.
  s._pOutPTM = mesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 0.002f}, {0, 1, 2, 1, 3, 2});
  GxVec<int> opp;
  GxVec<float> norms;
  ASSERT_TRUE(s._pOutPTM->ensureTopology());
  ASSERT_TRUE(s._buildTopology(opp, norms));
  EXPECT_EQ(opp[1], -1) << "the edge 1-2 to the offset triangle is cut";
  EXPECT_EQ(opp[5], -1);

  // An isolated triangle comes out as it was.
  s._pOutPTM = mesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  ASSERT_TRUE(s._simplifySurface(s._pOutPTM));
  ASSERT_EQ(s._pOutPTM->numPrims(), 1);
  std::vector<int> tri(s._pOutPTM->vtxIndices(), s._pOutPTM->vtxIndices() + 3);
  std::rotate(tri.begin(), std::min_element(tri.begin(), tri.end()), tri.end());
  EXPECT_EQ(tri, (std::vector<int>{0, 1, 2})) << "the same corners, the same winding";
}

TEST_F(FinalModelTest, AStraightBorderVertexLeavesBothRegionsOrNeither) {
  // A flat square (two triangles per half, the halves meeting along x = 1
  // with a midpoint there) folded along x = 1: two regions whose shared
  // border runs straight through (1, 1, 0). The vertex goes from both loops;
  // each half becomes two triangles and no crack opens along the fold.
  const float h = 0.5f;
  s._pOutPTM = mesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 2, 0, 0, 2, 0, 2, 0, h, 2, 2, h},
                    {0, 1, 2, 0, 2, 4, 4, 2, 3, 1, 5, 2, 2, 5, 6, 2, 6, 3});
  ASSERT_TRUE(s._simplifySurface(s._pOutPTM)) << GxErrorState::describe();
  EXPECT_EQ(s._pOutPTM->numPrims(), 4);
  GxVec<int> corners;
  ASSERT_TRUE(s._pOutPTM->getTriangles(corners));
  for (int v : corners) EXPECT_NE(v, 2) << "the straight border vertex is used by neither region";
}

// The directed edges that one triangle of the soup uses and none runs back.
std::set<std::pair<int, int>> borderEdges(const surftest::Soup& soup) {
  std::set<std::pair<int, int>> e;
  for (const auto& t : soup.tris)
    for (int k = 0; k < 3; ++k) e.insert({t[k], t[(k + 1) % 3]});
  std::set<std::pair<int, int>> border;
  for (const auto& [a, b] : e)
    if (!e.count({b, a})) border.insert({a, b});
  return border;
}

TEST_F(FinalModelTest, ATriangleOfNoAreaJoinsThePatchAcrossItsLongestEdge) {
  // A flat patch in z = 0 around b = (2, 0, 0), a triangle of no area
  // (a, b, m) on the line y = 0 with m between a and b, the patch on both its
  // long edge a-b and its short edge m-b, and a wall rising from its other
  // short edge a-m. Joined to the patch, the flat triangle disappears into a
  // pentagon a, p, r, q, m of three triangles; left a region of its own, the
  // patch's border would run m -> b -> a, out and back along the line.
  s._pOutPTM = mesh({0, 0, 0, 0.5f, 0, 0, 2, 0, 0, 1, -1, 0, 3, 0, 0, 1.5f, 1, 0, 0.25f, 0, 1},
                    {0, 3, 2, 0, 2, 1, 3, 4, 2, 2, 4, 5, 1, 2, 5, 0, 1, 6});
  const auto before = borderEdges(surftest::soupOf(*s._pOutPTM));
  ASSERT_TRUE(s._simplifySurface(s._pOutPTM)) << GxErrorState::describe();
  const surftest::Soup soup = surftest::soupOf(*s._pOutPTM);
  EXPECT_EQ(soup.tris.size(), 4u) << "the pentagon's three and the wall";
  double floorArea = 0;
  for (const auto& t : soup.tris) {
    const auto &a = soup.pts[t[0]], &b = soup.pts[t[1]], &c = soup.pts[t[2]];
    const double nx = (b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]);
    const double ny = (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]);
    const double nz = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    EXPECT_GT(std::sqrt(nx * nx + ny * ny + nz * nz), 1e-6) << "no triangle without area";
    if (a[2] == 0 && b[2] == 0 && c[2] == 0) floorArea += 0.5 * nz;
  }
  EXPECT_DOUBLE_EQ(floorArea, 2.75);
  EXPECT_EQ(borderEdges(soup), before) << "the same border, no crack inside";
}

TEST_F(FinalModelTest, ARegionThatFallsBackKeepsItsBorderInItsNeighbours) {
  // A flat fan around the origin turning one and a quarter times (its last
  // ring points lie on its first ones), which the tessellator cannot do, so
  // it comes out as its own triangles. One of its ring edges has a midpoint
  // n on the straight border to a wall; the wall would leave n out, the fan
  // keeps it: the wall must keep it too, or a crack opens along that edge.
  // c, v0 .. v5 (v4 on v0, v5 on v1), n, t1 (over v3), t2 (over v2).
  const std::vector<float> xyz = {0, 0, 0, 1, 0, 0, 0,     1,     0, -1, 0,  0, 0,  -1, 0,
                                  1, 0, 0, 0, 1, 0, -0.5f, -0.5f, 0, 0,  -1, 1, -1, 0,  1};
  // The fan, then the wall.
  const std::vector<int> tris = {0, 1, 2, 0, 2, 3, 0, 3, 7, 0, 7, 4, 0, 4,
                                 5, 0, 5, 6, 4, 7, 8, 7, 3, 9, 7, 9, 8};
  s._pOutPTM = mesh(xyz, tris);
  const auto before = borderEdges(surftest::soupOf(*s._pOutPTM));
  ASSERT_TRUE(s._simplifySurface(s._pOutPTM)) << GxErrorState::describe();
  const surftest::Soup soup = surftest::soupOf(*s._pOutPTM);
  EXPECT_EQ(borderEdges(soup), before) << "the same border, no crack inside";
  int nUsingN = 0;
  for (const auto& t : soup.tris) nUsingN += t[0] == 7 || t[1] == 7 || t[2] == 7;
  EXPECT_GE(nUsingN, 3) << "n stays in the fan's two triangles and in the wall";
}

TEST_F(FinalModelTest, TheLowPassFilterMovesAVertexAtMostOneUnitTowardsItsRing) {
  EXPECT_FALSE(s._lowPassFilter());
  EXPECT_EQ(GxErrorState::lastError().text, "_pOutPTM");
  // The flat 4 x 4 grid of points with its centre-left vertex (1, 1) lifted:
  // the filter pulls it down by 1/254 (its ring is flat); an unlifted ring
  // vertex moves less than that towards its own ring.
  std::vector<float> pts = squareGridPts();
  pts[3 * 5 + 2] = 0.5f;
  std::vector<int> tris;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      const int a = 4 * y + x;
      tris.insert(tris.end(), {a, a + 1, a + 5, a, a + 5, a + 4});
    }
  s._pOutPTM = mesh(pts, tris);
  ASSERT_TRUE(s._lowPassFilter()) << GxErrorState::describe();
  const float* v = s._pOutPTM->vtxRecPool()->vtxCoords();
  EXPECT_NEAR(v[3 * 5 + 2], 0.5f - 0.003937008f, 1e-4);
  EXPECT_NEAR(v[3 * 5 + 0], 1.0f, 1e-4);
  for (int i : {0, 3, 12, 15}) EXPECT_LE(std::abs(v[3 * i + 2]), 0.003937008f + 1e-6f) << i;
}

// ---- the tessellator on its own ----

struct TessInput {
  std::vector<float> xyz;
  std::vector<float> norms;
  std::vector<int> loopVtx, loopStart, primStart, opp, idx, seeds;
};

// Region codes of the input triangles: a half-edge linked to its opposite
// within the same region, else -3 - the region's seed.
std::vector<int> codes(const std::vector<int>& idx, const std::vector<int>& region,
                       const std::vector<int>& seeds) {
  std::vector<int> c(idx.size());
  for (std::size_t h = 0; h < idx.size(); ++h) {
    const int a = idx[h], b = idx[3 * (h / 3) + (h % 3 + 1) % 3];
    c[h] = -3 - seeds[region[h / 3]];
    for (std::size_t g = 0; g < idx.size(); ++g)
      if (idx[g] == b && idx[3 * (g / 3) + (g % 3 + 1) % 3] == a && region[g / 3] == region[h / 3])
        c[h] = int(g);
  }
  return c;
}

bool runTess(GxMonotonePgonTess<float>& t, const TessInput& in) {
  return t.setMonotonePgonParams(in.xyz.data(), in.norms.data(), in.loopVtx.data(),
                                 in.loopStart.data(), in.primStart.data(), in.opp.data(),
                                 in.idx.data(), in.seeds.data(), 3, int(in.loopStart.size()) - 1,
                                 int(in.primStart.size()) - 1, int(in.idx.size())) &&
         t.apply();
}

double signedAreaZ(const TessInput& in, const GxVec<int>& out, std::size_t i) {
  const float* a = &in.xyz[3 * out[i]];
  const float* b = &in.xyz[3 * out[i + 1]];
  const float* c = &in.xyz[3 * out[i + 2]];
  return 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
}

TEST(MonotonePgonTessTest, SquaresHolesAndTheUndersideKeepTheirTurningSense) {
  // Outer square 0..4 and a hole 1..3 (clockwise), facing +Z; then the same
  // region seen from below (normal -Z, loops reversed).
  for (bool bBelow : {false, true}) {
    SCOPED_TRACE(bBelow ? "normal -Z" : "normal +Z");
    TessInput in;
    in.xyz = {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 1, 1, 0, 1, 3, 0, 3, 3, 0, 3, 1, 0};
    in.norms = {0, 0, bBelow ? -1.0f : 1.0f};
    in.loopVtx = bBelow ? std::vector<int>{3, 2, 1, 0, 7, 6, 5, 4}
                        : std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7};
    in.loopStart = {0, 4, 8};
    in.primStart = {0, 2};
    in.idx = {0, 1, 2};
    in.opp = {-3, -3, -3};
    in.seeds = {0};
    GxMonotonePgonTess<float> t;
    ASSERT_TRUE(runTess(t, in)) << GxErrorState::describe();
    ASSERT_EQ(t.output().length(), 24u) << "eight triangles";
    EXPECT_EQ(t.numFallbacks(), 0);
    double area = 0;
    for (std::size_t i = 0; i < 24; i += 3) {
      const double a = signedAreaZ(in, t.output(), i);
      EXPECT_TRUE(bBelow ? a < 0 : a > 0);
      area += a;
    }
    EXPECT_DOUBLE_EQ(std::abs(area), 12.0);
  }
}

TEST(MonotonePgonTessTest, SplitAndMergePointsArePartitioned) {
  // Outlines (counter-clockwise, z = 0) whose sweep meets merge points (an
  // M), split points (a W upside down) and both (a comb with two holes).
  struct Case {
    const char* what;
    std::vector<std::vector<float>> loops;  // x, y pairs
    double area;
  } cases[] = {
      {"M", {{0, 0, 4, 0, 4, 4, 3, 4, 2, 1, 1, 4, 0, 4}}, 16 - 3},
      {"upside-down W", {{0, 0, 1, 0, 2, 3, 3, 0, 4, 0, 4, 4, 0, 4}}, 16 - 3},
      {"comb with two holes",
       {{0, 0, 9, 0, 9, 5, 8, 5, 7, 1.5f, 6, 5, 5, 5, 4.5f, 2, 4, 5, 0, 5},
        {1, 3, 1, 4, 2, 4, 2.5f, 3.5f, 2, 3},
        {1, 1, 1, 2, 3, 1.5f}},
       40.0 - 1.25 - 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TessInput in;
    in.loopStart = {0};
    int nPts = 0;
    for (const auto& loop : c.loops) {
      for (std::size_t i = 0; i < loop.size(); i += 2) {
        in.xyz.insert(in.xyz.end(), {loop[i], loop[i + 1], 0.0f});
        in.loopVtx.push_back(nPts++);
      }
      in.loopStart.push_back(nPts);
    }
    in.norms = {0, 0, 1};
    in.primStart = {0, int(c.loops.size())};
    in.idx = {0, 1, 2};
    in.opp = {-3, -3, -3};
    in.seeds = {0};
    GxMonotonePgonTess<float> t;
    ASSERT_TRUE(runTess(t, in)) << GxErrorState::describe();
    EXPECT_EQ(t.numFallbacks(), 0);
    const int nHoles = int(c.loops.size()) - 1;
    EXPECT_EQ(int(t.output().length()), 3 * (nPts - 2 + 2 * nHoles));
    double area = 0;
    for (std::size_t i = 0; i < t.output().length(); i += 3) {
      const double a = signedAreaZ(in, t.output(), i);
      EXPECT_GT(a, 0.0);
      area += a;
    }
    EXPECT_NEAR(area, c.area, 1e-5);
  }
}

TEST(MonotonePgonTessTest, ASquareGivesTwoTrianglesAndATrianglePassesThrough) {
  TessInput in;
  in.xyz = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 5, 5, 0, 6, 5, 0, 5, 6, 0};
  in.norms = {0, 0, 1, 0, 0, 1};
  in.loopVtx = {0, 1, 2, 3, 4, 5, 6};
  in.loopStart = {0, 4, 7};
  in.primStart = {0, 1, 2};
  in.idx = {0, 1, 2, 0, 2, 3, 4, 5, 6};
  in.seeds = {0, 2};
  in.opp = codes(in.idx, {0, 0, 1}, in.seeds);
  GxMonotonePgonTess<float> t;
  ASSERT_TRUE(runTess(t, in));
  ASSERT_EQ(t.output().length(), 9u);
  EXPECT_EQ((std::vector<int>(t.output().begin() + 6, t.output().end())),
            (std::vector<int>{4, 5, 6}));
}

TEST(MonotonePgonTessTest, AFailedRegionFallsBackToItsInputTriangles) {
  // An L-shaped region of three squares (six input triangles) whose
  // tessellation is made to fail: its six triangles come out, reached from
  // the seed through the linked half-edges.
  TessInput in;
  in.xyz = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0, 0, 2, 0, 1, 2, 0};
  in.norms = {0, 0, 1};
  in.loopVtx = {0, 1, 2, 5, 4, 7, 6, 3};
  in.loopStart = {0, 8};
  in.primStart = {0, 1};
  in.idx = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4, 3, 4, 7, 3, 7, 6};
  in.seeds = {0};
  in.opp = codes(in.idx, {0, 0, 0, 0, 0, 0}, in.seeds);
  GxMonotonePgonTess<float> ok;
  ASSERT_TRUE(runTess(ok, in)) << GxErrorState::describe();
  EXPECT_EQ(ok.numFallbacks(), 0);
  EXPECT_EQ(ok.output().length(), 3u * 6) << "8 border points, no hole: 6 triangles";

  GxMonotonePgonTess<float> t;
  t._failPrimitive(0);
  ASSERT_TRUE(runTess(t, in));
  EXPECT_EQ(t.numFallbacks(), 1);
  ASSERT_EQ(t.output().length(), in.idx.size());
  std::vector<std::array<int, 3>> got, want;
  for (std::size_t i = 0; i < in.idx.size(); i += 3) {
    got.push_back({t.output()[i], t.output()[i + 1], t.output()[i + 2]});
    want.push_back({in.idx[i], in.idx[i + 1], in.idx[i + 2]});
  }
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST(MonotonePgonTessTest, ParametersAreChecked) {
  GxMonotonePgonTess<float> t;
  const float f[3] = {};
  const int i[3] = {};
  EXPECT_FALSE(t.setMonotonePgonParams(nullptr, f, i, i, i, i, i, i, 3, 1, 1, 3));
  EXPECT_EQ(GxErrorState::lastError().text, "pafVtxCoords");
  EXPECT_FALSE(t.setMonotonePgonParams(f, f, i, i, i, i, i, i, 3, 0, 1, 3));
  EXPECT_EQ(GxErrorState::lastError().text, "nPgons > 0");
  EXPECT_EQ(GxErrorState::lastError().className, "GxMonotonePgonTess");
  EXPECT_FALSE(t.apply());
  EXPECT_EQ(GxErrorState::lastError().text, "_pafVtxCoords");
  GxErrorState::clearError();
}

}  // namespace
