// Classification and triangulation of hand-filled grids: the fill against a
// plain breadth-first oracle, a closed box, the low-resolution seal, the
// cell cases of the polygon walk, surface points at the grid's sides, the
// dihedral choice, the surface of a box and a sphere as a closed 2-manifold,
// and a mesh independent of the number of pool threads.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "svs/SvsTestSupport.h"
#include "svs/surface/SurfaceTestSupport.h"

namespace {

using Gx::GxGridPoint;
using Gx::SweptVolumeSimplifier;
using surftest::fillGrid;
using surftest::unitBox;
using V3 = GxFixedVec<float, 3>;

class ClassifyTest : public svstest::SvsTest {
 protected:
  void SetUp() override {
    SvsTest::SetUp();
    s._setEnableProgCB(false);
  }
  GxGridPoint& at(int x, int y, int z) {
    return s._vGrid[GxGridPoint::index(x, y, z, s._viGridSize)];
  }
  SweptVolumeSimplifier s;
};

// Reached points by a plain breadth-first search over edges without a
// crossing at the point the search leaves.
std::vector<char> reachedByOracle(const SweptVolumeSimplifier& s) {
  const auto& n = s._viGridSize;
  std::vector<char> seen(s._vGrid.length(), 0);
  std::deque<std::array<int, 3>> q{{0, 0, 0}};
  seen[0] = 1;
  while (!q.empty()) {
    const auto p = q.front();
    q.pop_front();
    const GxGridPoint& g = s._vGrid[GxGridPoint::index(p[0], p[1], p[2], n)];
    for (int d = 0; d < 6; ++d) {
      auto r = p;
      r[d >> 1] += (d & 1) ? -1 : 1;
      if (r[d >> 1] < 0 || r[d >> 1] >= n[d >> 1] || g.e[d] != 255) continue;
      const auto i = GxGridPoint::index(r[0], r[1], r[2], n);
      if (!seen[i]) {
        seen[i] = 1;
        q.push_back(r);
      }
    }
  }
  return seen;
}

TEST_F(ClassifyTest, AGridWithoutCrossingsIsAllOutside) {
  ASSERT_TRUE(s._setGridSize(17, 19, 16));
  ASSERT_TRUE(s._allocateWSG());
  s._bGridReady = true;  // filled by hand below, as a population would
  ASSERT_TRUE(s._classifyWSGKernel(s._vGrid.data(), s._viGridSize));
  for (const auto& p : s._vGrid) ASSERT_EQ(p.pointClass(), 1);
  EXPECT_EQ(s._xPerfCounters.nOutsidePts, s._vGrid.length());
  EXPECT_EQ(s._xPerfCounters.nSurfacePts, 0u);
}

TEST_F(ClassifyTest, AClosedBoxKeepsItsInsideAndMarksItsSkin) {
  const GxFixedVec<int, 3> size{20, 18, 16};
  fillGrid(s, size, unitBox(size), surftest::boxSolid({4.3, 3.6, 5.2}, {14.7, 12.1, 10.8}));
  ASSERT_TRUE(s._postprocessWorkSpaceGrid()) << GxErrorState::describe();
  ASSERT_TRUE(s._classifyWorkSpaceGrid()) << GxErrorState::describe();
  for (int z = 0; z < size[2]; ++z)
    for (int y = 0; y < size[1]; ++y)
      for (int x = 0; x < size[0]; ++x) {
        const bool in = x >= 5 && x <= 14 && y >= 4 && y <= 12 && z >= 6 && z <= 10;
        const bool skin = !in && x >= 4 && x <= 15 && y >= 3 && y <= 13 && z >= 5 && z <= 11 &&
                          ((x >= 5 && x <= 14) + (y >= 4 && y <= 12) + (z >= 6 && z <= 10)) == 2;
        const int c = at(x, y, z).pointClass();
        if (in)
          ASSERT_EQ(c, 0) << x << "," << y << "," << z;
        else if (skin)
          ASSERT_EQ(c, 2) << x << "," << y << "," << z;
        else
          ASSERT_NE(c, 0) << x << "," << y << "," << z;
      }
  EXPECT_EQ(s._vClassifyStack.capacity(), 0u);
}

TEST_F(ClassifyTest, TheFillReachesWhatABreadthFirstSearchReaches) {
  struct Case {
    const char* what;
    surftest::Inside solid;
  } cases[] = {
      {"sphere", surftest::sphereSolid({15.2, 14.1, 13.3}, 9.4)},
      // A hollow shell with an opening on one side: the fill must wind in.
      {"open shell",
       [](const surftest::Vec3& p) {
         const double dx = p[0] - 15, dy = p[1] - 14, dz = p[2] - 13;
         const double r2 = dx * dx + dy * dy + dz * dz;
         return r2 <= 100 && r2 >= 36 && !(dx > 3 && std::abs(dy) < 2.5);
       }},
      {"two balls touching the first point",
       [](const surftest::Vec3& p) {
         return p[0] * p[0] + p[1] * p[1] + p[2] * p[2] < 9 ||
                (p[0] - 20) * (p[0] - 20) + (p[1] - 8) * (p[1] - 8) + (p[2] - 20) * (p[2] - 20) <
                    30;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GxFixedVec<int, 3> size{31, 29, 27};
    fillGrid(s, size, unitBox(size), c.solid);
    ASSERT_TRUE(s._postProcessWSGKernel(s._vGrid.data(), size));
    const std::vector<char> oracle = reachedByOracle(s);
    s._xPerfCounters.nSurfacePts = 0;  // as the phase does; the fill sets the outside count
    ASSERT_TRUE(s._classifyWSGKernel(s._vGrid.data(), size));
    std::size_t nReached = 0, nWrong = 0;
    for (std::size_t i = 0; i < oracle.size(); ++i) {
      const GxGridPoint& p = s._vGrid[i];
      nReached += oracle[i];
      const int expected = !oracle[i] ? 0 : p.hasCrossing() ? 2 : 1;
      nWrong += p.pointClass() != expected;
    }
    EXPECT_EQ(nWrong, 0u);
    EXPECT_EQ(s._xPerfCounters.nOutsidePts + s._xPerfCounters.nSurfacePts, nReached);
  }
}

TEST_F(ClassifyTest, TheLowResolutionLevelSealsTheDeepInside) {
  // Level 1: every deep-inside low-resolution point seals a 5 x 5 x 5 cube
  // of the full grid, which classification never enters.
  const GxFixedVec<int, 3> size{35, 35, 35};
  fillGrid(s, size, unitBox(size), surftest::sphereSolid({17, 17, 17}, 13.3));
  s._iLowResLevel = 1;
  ASSERT_TRUE(s._classifyWorkSpaceGrid()) << GxErrorState::describe();
  EXPECT_EQ(s._vLowResGrid.capacity(), 0u);
  int nCentres = 0;
  for (int z = 0; z < size[2]; ++z)
    for (int y = 0; y < size[1]; ++y)
      for (int x = 0; x < size[0]; ++x) {
        if (at(x, y, z).uTag() != 11) continue;
        ++nCentres;
        for (int dz = -2; dz <= 2; ++dz)
          for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) ASSERT_EQ(at(x + dx, y + dy, z + dz).pointClass(), 0);
      }
  EXPECT_GT(nCentres, 0);
  EXPECT_EQ(at(17, 17, 17).pointClass(), 0);
  EXPECT_EQ(at(1, 1, 1).pointClass(), 1);
}

TEST_F(ClassifyTest, TheLowResolutionSealLeavesOneClosedShell) {
  // The sealed cubes lie deep inside: no surface grows around them, and the
  // outer surface (post-processed once more) encloses the same volume.
  const GxFixedVec<int, 3> size{35, 35, 35};
  std::vector<surftest::ManifoldReport> reports;
  for (int L : {0, 1}) {
    SweptVolumeSimplifier x;
    x._setEnableProgCB(false);
    fillGrid(x, size, unitBox(size), surftest::sphereSolid({17.2, 16.9, 17.1}, 13.1));
    x._iLowResLevel = L;
    ASSERT_TRUE(x._postprocessWorkSpaceGrid() && x._classifyWorkSpaceGrid() &&
                x._triangulateWorkSpaceGrid())
        << GxErrorState::describe();
    reports.push_back(surftest::checkManifold(surftest::soupOf(*x._pOutPTM)));
    EXPECT_EQ(reports.back().nBadEdges, 0);
    EXPECT_EQ(reports.back().nShells, 1);
  }
  EXPECT_NEAR(reports[1].volume, reports[0].volume, 0.01 * reports[0].volume);
}

TEST_F(ClassifyTest, ANullGridIsRefused) {
  EXPECT_FALSE(s._classifyWSGKernel(nullptr, {4, 4, 4}));
  EXPECT_EQ(GxErrorState::lastError().text, "pGrid");
  EXPECT_EQ(GxErrorState::lastError().severity, GX_SEV_ARGUMENT);
}

// ---- triangulation ----

class TriangulateTest : public ClassifyTest {
 protected:
  // A 2 x 2 x 2 grid (one cell) whose classes and distances the case sets.
  void oneCell() {
    ASSERT_TRUE(s._setGridSize(2, 2, 2));
    ASSERT_TRUE(s._allocateWSG());
    s._bGridReady = true;  // filled by hand below, as a population would
    for (auto& p : s._vGrid) p.setOutside(true);
  }
  GxGridPoint& corner(int c) { return at(c & 1, (c >> 1) & 1, (c >> 2) & 1); }
  void surface(int c, std::initializer_list<std::pair<int, int>> dv) {
    corner(c).setOutside(false);
    corner(c).setNearSurface(true);
    for (auto [d, v] : dv) corner(c).e[d] = GxUInt8(v);
  }
  int triangles() {
    EXPECT_TRUE(s._triangulateWorkSpaceGrid()) << GxErrorState::describe();
    return s._pOutPTM ? s._pOutPTM->numPrims() : -1;
  }
};

TEST_F(TriangulateTest, CellCases) {
  // One class-2 corner with three crossings: one triangle.
  oneCell();
  surface(0, {{0, 100}, {2, 100}, {4, 100}});
  EXPECT_EQ(triangles(), 1);
  EXPECT_EQ(s._xPerfCounters.nOutputPrims, 1u);
  EXPECT_EQ(s._vGrid.capacity(), 0u) << "the grid is released";

  // Four class-2 corners on the x = 0 face, each crossing towards x = 1: a
  // quadrilateral in two triangles, facing -X (towards the outside corners).
  oneCell();
  for (int c : {0, 2, 4, 6}) surface(c, {{0, 127}});
  EXPECT_EQ(triangles(), 2);
  const surftest::Soup soup = surftest::soupOf(*s._pOutPTM);
  EXPECT_EQ(soup.pts.size(), 4u) << "the quadrilateral's corners are shared";
  for (const auto& t : soup.tris) {
    const auto &a = soup.pts[t[0]], &b = soup.pts[t[1]], &c = soup.pts[t[2]];
    const double nx = (b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]);
    EXPECT_LT(nx, 0.0);
  }

  // Two corners seeing the same point from both ends of an edge (254 from
  // one, 0 from the other): the duplicate is dropped, so corner 0's three
  // crossings and corner 1's one on the shared edge give one triangle.
  oneCell();
  surface(0, {{0, 254}, {2, 100}, {4, 100}});
  surface(1, {{1, 0}});
  EXPECT_EQ(triangles(), 1);

  // No class-2 corner: nothing.
  oneCell();
  EXPECT_EQ(triangles(), 0);
}

TEST_F(TriangulateTest, SurfacePointsAtTheGridsSidesGiveTheirTriangles) {
  // Class-2 points in a 6 x 5 x 4 grid, each with three crossings half a
  // spacing away, towards the inside of the grid: every point gives one
  // triangle in the cell those crossings bound, wherever in its row, its
  // layer or the grid it lies (the first and last cells of a row included).
  struct Pt {
    int x, y, z;
    int d[3];
  };
  struct Case {
    const char* what;
    std::vector<Pt> pts;
  } cases[] = {
      {"first point", {{0, 0, 0, {0, 2, 4}}}},
      {"last point", {{5, 4, 3, {1, 3, 5}}}},
      {"end of the first row of the top layer", {{5, 0, 3, {1, 2, 5}}}},
      {"start of the last row of the bottom layer", {{0, 4, 0, {0, 3, 4}}}},
      {"inside", {{2, 2, 1, {0, 3, 4}}}},
      // The cells between a row's first point and another row's last one.
      {"two rows of one cell row", {{0, 1, 1, {0, 2, 4}}, {5, 2, 2, {1, 3, 5}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(s._setGridSize(6, 5, 4));
    ASSERT_TRUE(s._allocateWSG());
    s._bGridReady = true;  // filled by hand below, as a population would
    for (auto& p : s._vGrid) p.setOutside(true);
    std::vector<V3> expected;
    for (const Pt& p : c.pts) {
      GxGridPoint& g = at(p.x, p.y, p.z);
      g.setOutside(false);
      g.setNearSurface(true);
      for (int d : p.d) {
        g.e[d] = 127;
        V3 q{float(p.x), float(p.y), float(p.z)};
        q[d >> 1] += (d & 1) ? -0.5f : 0.5f;
        expected.push_back(q);
      }
    }
    ASSERT_EQ(triangles(), int(c.pts.size()));
    const surftest::Soup soup = surftest::soupOf(*s._pOutPTM);
    ASSERT_EQ(soup.pts.size(), expected.size());
    for (const V3& q : expected) {
      bool bFound = false;
      for (const auto& v : soup.pts)
        bFound |= std::abs(v[0] - q[0]) < 1e-5 && std::abs(v[1] - q[1]) < 1e-5 &&
                  std::abs(v[2] - q[2]) < 1e-5;
      EXPECT_TRUE(bFound) << q[0] << "," << q[1] << "," << q[2];
    }
  }
}

TEST_F(TriangulateTest, TheMeshDoesNotDependOnThePoolsThreads) {
  // A grid large enough for its cells to be walked on the pool: with any
  // number of pool threads, the same vertices in the same order and the
  // same triangles as on the calling thread alone.
  const GxFixedVec<int, 3> size{60, 58, 56};
  SweptVolumeSimplifier src;
  src._setEnableProgCB(false);
  fillGrid(src, size, unitBox(size), surftest::sphereSolid({29.3, 28.6, 27.8}, 26.2));
  ASSERT_TRUE(src._postprocessWorkSpaceGrid() && src._classifyWorkSpaceGrid())
      << GxErrorState::describe();
  ASSERT_GT(src._xPerfCounters.nSurfacePts, 6000u) << "too small a surface to use the pool";
  surftest::Soup reference;
  for (unsigned nThreads : {0u, 1u, 3u, 8u}) {
    SCOPED_TRACE(nThreads);
    SweptVolumeSimplifier x;
    x._setEnableProgCB(false);
    ASSERT_TRUE(x._xThreadPool.setNumPoolThreads(nThreads));
    x._viGridSize = src._viGridSize;
    x._xGridBbox = src._xGridBbox;
    ASSERT_TRUE(x._vGrid.copyFrom(src._vGrid));
    x._bGridReady = true;
    ASSERT_TRUE(x._triangulateWorkSpaceGrid()) << GxErrorState::describe();
    const surftest::Soup soup = surftest::soupOf(*x._pOutPTM);
    if (nThreads == 0) {
      reference = soup;
      const auto r = surftest::checkManifold(soup);
      EXPECT_GT(r.nTris, 1000);
      EXPECT_EQ(r.nBadEdges, 0);
      EXPECT_EQ(r.nShells, 1);
      continue;
    }
    EXPECT_EQ(soup.pts, reference.pts);
    EXPECT_EQ(soup.tris, reference.tris);
  }
}

TEST_F(TriangulateTest, DihedralChoice) {
  ASSERT_TRUE(s._ensurePgonPreTess());
  Gx::SharedPtr<GxPolygonTopoMesh> spMesh(new GxPolygonTopoMesh());
  ASSERT_TRUE(spMesh->setUniformPrimSize(3));
  int idx[10];
  GxFixedVec<float, 2> e;
  // A flat pentagon takes table 0 and scores 1.
  const V3 flat[5] = {{0, 0, 0}, {2, 0, 0}, {3, 1.5f, 0}, {1, 3, 0}, {-1, 1.5f, 0}};
  ASSERT_TRUE(s._minimizeDihedral(flat, 5, idx, spMesh.get(), &e));
  EXPECT_EQ(e[0], 1.0f);
  EXPECT_EQ(spMesh->numPrims(), 3);
  const int* vi = spMesh->vtxIndices();
  const GxVec<char>& t0 = s._vvPreTessTbls[5][0]._vIndices;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(vi[i], int(t0[i]));

  // A folded quadrilateral: of its two diagonals the valley fold costs more
  // than the ridge, so the ridge is chosen; scores of all tables agree.
  const V3 quad[4] = {{0, 0, 0}, {1, 0, 0.8f}, {2, 0, 0}, {1, 1, 0}};
  const GxFixedVec<float, 2> e0 = s._dihedralEnergy(s._vvPreTessTbls[4][0], quad);
  const GxFixedVec<float, 2> e1 = s._dihedralEnergy(s._vvPreTessTbls[4][1], quad);
  EXPECT_NE(e0[0], e1[0]);
  ASSERT_TRUE(s._minimizeDihedral(quad, 4, idx, spMesh.get(), &e));
  EXPECT_EQ(e[0] * e[1], std::max(e0[0] * e0[1], e1[0] * e1[1]));

  // With every magic constant 0 every factor is 1: table 0.
  ASSERT_TRUE(s._setMagicConstants(0, 0, 0));
  EXPECT_EQ(s._dihedralEnergy(s._vvPreTessTbls[4][1], quad)[0], 1.0f);

  // Polygons of fewer than 3 or more than 10 points add nothing.
  const int nBefore = spMesh->numPrims();
  V3 many[11] = {};
  ASSERT_TRUE(s._minimizeDihedral(many, 11, idx, spMesh.get(), nullptr));
  ASSERT_TRUE(s._minimizeDihedral(many, 2, idx, spMesh.get(), nullptr));
  EXPECT_EQ(spMesh->numPrims(), nBefore);
  EXPECT_FALSE(s._minimizeDihedral(nullptr, 4, idx, spMesh.get(), nullptr));
  EXPECT_EQ(GxErrorState::lastError().operation, "_minimizeDihedral2");
  EXPECT_EQ(GxErrorState::lastError().text, "paPolyPts && paiIndices && pPTM");
}

TEST_F(TriangulateTest, ABoxAndASphereGiveClosedOutwardShells) {
  struct Case {
    const char* what;
    surftest::Inside solid;
    double volume;
  } cases[] = {
      {"box", surftest::boxSolid({4.3, 3.6, 5.2}, {17.7, 12.1, 10.8}), 13.4 * 8.5 * 5.6},
      {"sphere", surftest::sphereSolid({11.5, 10.2, 9.7}, 6.6),
       4.0 / 3.0 * 3.14159265 * 6.6 * 6.6 * 6.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GxFixedVec<int, 3> size{23, 21, 20};
    fillGrid(s, size, unitBox(size), c.solid);
    ASSERT_TRUE(s._postprocessWorkSpaceGrid()) << GxErrorState::describe();
    ASSERT_TRUE(s._classifyWorkSpaceGrid()) << GxErrorState::describe();
    ASSERT_TRUE(s._triangulateWorkSpaceGrid()) << GxErrorState::describe();
    const auto r = surftest::checkManifold(surftest::soupOf(*s._pOutPTM));
    EXPECT_GT(r.nTris, 0);
    EXPECT_EQ(r.nBadEdges, 0);
    EXPECT_EQ(r.nShells, 1);
    // The surface lies within a spacing of the solid's: its volume too.
    EXPECT_NEAR(r.volume, c.volume, 0.08 * c.volume);
  }
}

TEST_F(TriangulateTest, ASheetOnAGridPlaneClosesFromBothSidesAndCancels) {
  // A box with a sheet of no thickness sticking out of it in the grid plane
  // y = 8: the sheet's grid points are inside, their neighbours above and
  // below are outside, so the cells on both sides of the plane close their
  // part with polygons lying in that plane, in opposite turns. Those pairs
  // bound nothing and must go, leaving the box's closed shell; alone, the
  // sheet leaves nothing at all.
  const auto box = surftest::boxSolid({4.3, 3.6, 5.2}, {10.7, 12.1, 10.8});
  const auto sheet = surftest::boxSolid({10.0, 8.0, 6.0}, {16.0, 8.0, 10.0});
  struct Case {
    const char* what;
    surftest::Inside solid;
    bool bEmpty;
  } cases[] = {
      {"box with a sheet", [&](const surftest::Vec3& p) { return box(p) || sheet(p); }, false},
      {"sheet alone", sheet, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GxFixedVec<int, 3> size{21, 17, 16};
    fillGrid(s, size, unitBox(size), c.solid);
    ASSERT_TRUE(s._postprocessWorkSpaceGrid() && s._classifyWorkSpaceGrid() &&
                s._triangulateWorkSpaceGrid())
        << GxErrorState::describe();
    const auto r = surftest::checkManifold(surftest::soupOf(*s._pOutPTM));
    if (c.bEmpty) {
      EXPECT_EQ(r.nTris, 0);
      continue;
    }
    EXPECT_GT(r.nTris, 0);
    EXPECT_EQ(r.nBadEdges, 0);
    EXPECT_EQ(r.nShells, 1);
    EXPECT_NEAR(r.volume, 6.4 * 8.5 * 5.6, 0.1 * 6.4 * 8.5 * 5.6);
  }
}

}  // namespace
