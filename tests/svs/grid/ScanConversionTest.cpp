// Render mode 7, scan conversion: crossings of axis-aligned boxes against
// the distances their face positions give, watertightness on closed meshes
// whose edges and vertices lie on grid lines, the same grid with any number
// of pool threads, the batch renderer, its failures, and the render-target
// set-up without a context.
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/core/GxPlatform.h"
#include "host/io/GxModelImport.h"
#include "host/scene/GxGroup.h"
#include "host/render/GxRenderContext.h"
#include "host/scene/mesh/GxVertexRecordPool.h"
#include "host/scene/GxTriStripSet.h"
#include "host/scene/mesh/GxTriStripTopoMesh.h"
#include "host/render/RenderTestSupport.h"
#include "svs/SvsTestSupport.h"
#include "svs/SweptVolumeCamera.h"
#include "svs/grid/RecordingRenderContext.h"
#include "svs/grid/ScanConversion.h"

namespace {

using Gx::GxGridPoint;
using Gx::SweptVolumeSimplifier;
using svstest::Mat4;
namespace SC = Gx::ScanConversion;
using V3 = GxFixedVec<float, 3>;

constexpr unsigned kScanMode = SweptVolumeSimplifier::_cScanConversionMode;

// A shape of the given triangles (three vertex numbers each), each its own
// strip of three corners.
Gx::SharedPtr<GxShape> meshShape(const std::vector<float>& xyz, const std::vector<int>& tris) {
  Gx::SharedPtr<GxTriStripSet> sp(new GxTriStripSet());
  GxTopoMesh* pTM = nullptr;
  EXPECT_TRUE(sp->getTopoMesh(pTM));
  const int nTris = int(tris.size() / 3);
  std::vector<int> starts;
  for (int t = 0; t <= nTris; ++t) starts.push_back(3 * t);
  EXPECT_TRUE(pTM->addPrimitives(0, nTris, starts.data(), tris.data(), int(xyz.size() / 3),
                                 xyz.data(), nullptr, nullptr, nullptr, nullptr, true));
  return Gx::SharedPtr<GxShape>(sp.get());
}

// A sphere of radius r about c: an icosahedron subdivided `levels` times,
// its vertices pushed onto the sphere and, with bSnap, rounded to whole
// grid units (the mesh stays closed, its vertices all on grid points).
Gx::SharedPtr<GxShape> sphere(V3 c, float r, int levels, bool bSnap) {
  const double g = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<std::array<double, 3>> v = {{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0},
                                          {0, -1, g}, {0, 1, g}, {0, -1, -g}, {0, 1, -g},
                                          {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
  std::vector<int> f = {0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                        4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                        6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
  for (int l = 0; l < levels; ++l) {
    std::map<std::pair<int, int>, int> mid;
    auto midpoint = [&](int a, int b) {
      const auto key = std::minmax(a, b);
      auto it = mid.find(key);
      if (it != mid.end()) return it->second;
      v.push_back({(v[a][0] + v[b][0]) / 2, (v[a][1] + v[b][1]) / 2, (v[a][2] + v[b][2]) / 2});
      return mid[key] = int(v.size() - 1);
    };
    std::vector<int> nf;
    for (std::size_t t = 0; t < f.size(); t += 3) {
      const int a = f[t], b = f[t + 1], cc = f[t + 2];
      const int ab = midpoint(a, b), bc = midpoint(b, cc), ca = midpoint(cc, a);
      nf.insert(nf.end(), {a, ab, ca, b, bc, ab, cc, ca, bc, ab, bc, ca});
    }
    f = nf;
  }
  std::vector<float> xyz;
  for (const auto& p : v) {
    const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    for (int a = 0; a < 3; ++a) {
      double x = c[a] + r * p[a] / n;
      if (bSnap) x = std::round(x);
      xyz.push_back(float(x));
    }
  }
  return meshShape(xyz, f);
}

class ScanConversion : public svstest::SvsTest {
 protected:
  SweptVolumeSimplifier svs;

  // A grid over raw box `raw` with spacing `gauge`, allocated, with a slice
  // camera and nThreads pool threads.
  void makeGrid(const GxBox3<float>& raw, float gauge, unsigned nThreads = 2) {
    svs._xRawBbox = raw;
    svs._fGridGauge = gauge;
    ASSERT_TRUE(svs._computeGridParamsFromGauge());
    ASSERT_TRUE(svs._allocateWSG());
    svs._pCamera = new Gx::SweptVolumeCamera();
    ASSERT_TRUE(svs._xThreadPool.setNumPoolThreads(nThreads));
  }
  // The unit grid: points at whole coordinates 0..18 on every axis.
  void makeUnitGrid(unsigned nThreads = 2) {
    makeGrid(GxBox3<float>({1, 1, 1}, {17, 17, 17}), 1.0f, nThreads);
  }
  const GxGridPoint& point(int x, int y, int z) const {
    return svs._vGrid[GxGridPoint::index(x, y, z, svs._viGridSize)];
  }
  // The line counts of the shapes scan-converted alone (the grid is
  // written too).
  SC::LineCounts countLines(const std::vector<Gx::SharedPtr<GxShape>>& shapes) {
    SC::SlabFrame frame;
    SC::TriangleSoup soup;
    SC::LineCounts counts;
    EXPECT_TRUE(
        SC::buildSlabFrame(*svs._pCamera, svs._xGridBbox, svs._viGridSize, svs._fGridGauge, frame));
    for (const auto& sp : shapes) EXPECT_TRUE(SC::addShape(*sp, nullptr, soup));
    EXPECT_TRUE(SC::convert(soup, frame, svs._vGrid.data(), svs._xThreadPool, &counts));
    return counts;
  }
};

// ---- crossings of boxes against their face positions ----

// The byte that faces at positions `faces` (grid units along the axis) give
// the edge leaving a point at `pos` in direction `sign`: 254 per spacing to
// the nearest face on the edge, 255 without one.
int expectedByte(double pos, int sign, const std::vector<double>& faces, double& t) {
  t = 2.0;
  for (double f : faces) {
    const double d = (f - pos) * sign;
    if (d >= 0.0 && d <= 1.0) t = std::min(t, d);
  }
  return t <= 1.0 ? int(254 * t) : 255;
}

TEST_F(ScanConversion, BoxFacesCrossExactlyTheGridEdgesTheyCutAtTheirDistances) {
  struct Case {
    const char* name;
    GxBox3<float> raw;
    float gauge;
    V3 lo, hi;        // the box, world coordinates
    bool bTranslate;  // placed by a matrix instead of built in place
  };
  const Case cases[] = {
      {"unit grid, faces between planes",
       GxBox3<float>({1, 1, 1}, {17, 17, 17}),
       1.0f,
       {3.3f, 4.6f, 5.2f},
       {10.7f, 12.25f, 9.8f},
       false},
      {"faces on grid planes",
       GxBox3<float>({1, 1, 1}, {17, 17, 17}),
       1.0f,
       {3.0f, 4.5f, 6.0f},
       {10.0f, 12.5f, 9.0f},
       false},
      {"placed by a matrix",
       GxBox3<float>({1, 1, 1}, {17, 17, 17}),
       1.0f,
       {2.1f, 2.9f, 7.45f},
       {14.6f, 6.2f, 15.55f},
       true},
      {"odd gauge and origin",
       GxBox3<float>({-2.1f, 0.4f, 5.0f}, {3.5f, 6.0f, 9.0f}),
       0.37f,
       {-1.43f, 1.01f, 5.5f},
       {2.2f, 5.13f, 8.05f},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeGrid(c.raw, c.gauge);
    const V3 size{c.hi[0] - c.lo[0], c.hi[1] - c.lo[1], c.hi[2] - c.lo[2]};
    const V3 centre{(c.lo[0] + c.hi[0]) / 2, (c.lo[1] + c.hi[1]) / 2, (c.lo[2] + c.hi[2]) / 2};
    Gx::SharedPtrVec<GxShape> shapes;
    GxVec<Mat4> xforms;
    const V3 shift{1.25f, -0.5f, 2.0f};
    if (c.bTranslate) {
      shapes.append(
          svstest::box({centre[0] - shift[0], centre[1] - shift[1], centre[2] - shift[2]}, size)
              .get());
      xforms.append(Mat4::translation(shift[0], shift[1], shift[2]));
    } else {
      shapes.append(svstest::box(centre, size).get());
    }
    ASSERT_TRUE(svs._scanConvertShapes(shapes, c.bTranslate ? &xforms : nullptr));

    const auto& n = svs._viGridSize;
    const GxFixedVec<float, 3> gmin = svs._xGridBbox.min;
    auto gridUnits = [&](int a, float world) { return (double(world) - gmin[a]) / c.gauge; };
    int nCrossings = 0;
    for (int a = 0; a < 3; ++a) {
      int au, av;
      SC::lineAxes(a, au, av);
      const std::vector<double> faces = {gridUnits(a, c.lo[a]), gridUnits(a, c.hi[a])};
      for (int k = 0; k < n[av]; ++k)
        for (int j = 0; j < n[au]; ++j) {
          // Lines on the box's outline are the tie rule's (watertightness
          // tests); every other line is strictly inside or outside.
          const double u = j - gridUnits(au, c.lo[au]), U = j - gridUnits(au, c.hi[au]);
          const double v = k - gridUnits(av, c.lo[av]), W = k - gridUnits(av, c.hi[av]);
          if (std::fabs(u) < 1e-4 || std::fabs(U) < 1e-4 || std::fabs(v) < 1e-4 ||
              std::fabs(W) < 1e-4)
            continue;
          const bool bInside = u > 0 && U < 0 && v > 0 && W < 0;
          for (int i = 0; i < n[a]; ++i) {
            int p[3];
            p[a] = i;
            p[au] = j;
            p[av] = k;
            const GxGridPoint& gp = point(p[0], p[1], p[2]);
            for (int dir = 0; dir < 2; ++dir) {
              double t = 0;
              const int want = bInside ? expectedByte(i, dir == 0 ? 1 : -1, faces, t) : 255;
              const int got = gp.e[2 * a + dir];
              if (want == 255) {
                ASSERT_EQ(got, 255) << "axis " << a << " point " << p[0] << "," << p[1] << ","
                                    << p[2] << " dir " << dir;
              } else {
                ++nCrossings;
                // One spacing is 254 units; the slab's far-plane stretch and
                // the truncation take off at most one.
                ASSERT_NEAR(got, 254 * t, 1.1) << "axis " << a << " point " << p[0] << "," << p[1]
                                               << "," << p[2] << " dir " << dir;
                ASSERT_EQ(gp.uTag(), 1);
              }
            }
          }
        }
    }
    EXPECT_GT(nCrossings, 100);
    // Points nowhere near the box keep tag 0.
    EXPECT_EQ(point(0, 0, 0).uTag(), 0);
  }
}

TEST_F(ScanConversion, NearerCrossingsWinAndBatchesAddUp) {
  // Two boxes whose faces share grid edges: each edge keeps the nearer one,
  // whether both are converted at once or one call after the other.
  makeUnitGrid();
  auto a = svstest::box({6.0f, 9.0f, 9.0f}, {4.6f, 6.5f, 6.5f});  // x 3.7 .. 8.3
  auto b = svstest::box({8.0f, 9.0f, 9.0f}, {6.6f, 6.5f, 6.5f});  // x 4.7 .. 11.3
  Gx::SharedPtrVec<GxShape> both, first, second;
  both.append(a.get());
  both.append(b.get());
  first.append(a.get());
  second.append(b.get());
  ASSERT_TRUE(svs._scanConvertShapes(both, nullptr));
  const GxVec<GxGridPoint> once = svs._vGrid;
  ASSERT_TRUE(svs._allocateWSG());
  ASSERT_TRUE(svs._scanConvertShapes(first, nullptr));
  ASSERT_TRUE(svs._scanConvertShapes(second, nullptr));
  ASSERT_EQ(std::memcmp(once.data(), svs._vGrid.data(), 8 * once.length()), 0);
  // Point x = 4 on a line through both: its +X edge holds b's face at 4.7,
  // its -X edge a's face at 3.7.
  EXPECT_NEAR(point(4, 9, 9).e[0], 254 * 0.7, 1.1);
  EXPECT_NEAR(point(4, 9, 9).e[1], 254 * 0.3, 1.1);
  // x = 8: +X towards 9 holds a's face at 8.3.
  EXPECT_NEAR(point(8, 9, 9).e[0], 254 * 0.3, 1.1);
}

// ---- watertightness ----

TEST_F(ScanConversion, ClosedMeshesCrossEveryGridLineAnEvenNumberOfTimes) {
  const float x = 9, r = 6;
  struct Case {
    const char* name;
    Gx::SharedPtr<GxShape> shape;
    V3 c;      // centre
    double r;  // lines closer than this to the centre cross exactly twice; 0: not checked
  };
  const Case cases[] = {
      // Corners, edges and face diagonals on grid points and grid lines.
      {"cube on grid points", svstest::box({9, 9, 9}, {8, 8, 8}).get(), {9, 9, 9}, 0},
      {"cube on half points", svstest::box({9.5f, 9, 8.5f}, {7, 6, 9}).get(), {9.5f, 9, 8.5f}, 0},
      // Every edge from a pole runs along a grid line.
      {"octahedron on grid points",
       meshShape({x + r, x, x, x - r, x, x, x, x + r, x, x, x - r, x, x, x, x + r, x, x, x - r},
                 {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5}),
       {9, 9, 9},
       0},
      // Closed, not convex, many vertices on grid points.
      {"sphere snapped to grid points", sphere({9, 9, 9}, 7.0f, 2, true), {9, 9, 9}, 0},
      {"sphere in general position",
       sphere({9.13f, 8.71f, 9.37f}, 6.6f, 2, false),
       {9.13f, 8.71f, 9.37f},
       6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeUnitGrid();
    const SC::LineCounts counts = countLines({c.shape});
    const auto& n = svs._viGridSize;
    int nTwice = 0;
    for (int a = 0; a < 3; ++a) {
      int au, av;
      SC::lineAxes(a, au, av);
      ASSERT_EQ(counts.av[a].length(), std::size_t(n[au]) * n[av]);
      for (int k = 0; k < n[av]; ++k)
        for (int j = 0; j < n[au]; ++j) {
          const unsigned got = counts.av[a][j + std::size_t(n[au]) * k];
          ASSERT_EQ(got % 2, 0u) << "axis " << a << " line " << j << "," << k << ": " << got;
          const double du = j - c.c[au], dv = k - c.c[av];
          if (c.r > 0 && du * du + dv * dv < c.r * c.r) {
            ASSERT_EQ(got, 2u) << "axis " << a << " line " << j << "," << k;
            ++nTwice;
          }
        }
    }
    if (c.r > 0) {
      EXPECT_GT(nTwice, 300);
    }
  }
}

TEST_F(ScanConversion, LinesThroughSharedEdgesAndVerticesCrossConvexMeshesExactlyTwice) {
  // Inside a convex mesh's outline every line crosses it exactly twice, also
  // where it runs through a shared edge or vertex: no crossing is lost or
  // counted twice. The outline's own lines cross it twice or not at all.
  makeUnitGrid();
  // Cube with corners on grid points 5 and 13: its face diagonals and edges
  // pass through grid lines.
  auto cube = svstest::box({9, 9, 9}, {8, 8, 8});
  SC::LineCounts counts = countLines({Gx::SharedPtr<GxShape>(cube.get())});
  const auto& n = svs._viGridSize;
  for (int a = 0; a < 3; ++a)
    for (int k = 0; k < n[2]; ++k)  // every axis has 19 points
      for (int j = 0; j < n[0]; ++j) {
        const unsigned got = counts.av[a][j + std::size_t(n[0]) * k];
        const bool bInside = j > 5 && j < 13 && k > 5 && k < 13;
        const bool bOutline = !bInside && j >= 5 && j <= 13 && k >= 5 && k <= 13;
        if (bOutline)
          ASSERT_TRUE(got == 0 || got == 2) << a << " " << j << " " << k;
        else
          ASSERT_EQ(got, bInside ? 2u : 0u) << a << " " << j << " " << k;
      }

  // Octahedron with its six vertices on grid points: seen along any axis its
  // outline is a diamond |du| + |dv| <= 6 whose inside holds the projections
  // of the four edges from the near and far poles, all along grid lines.
  ASSERT_TRUE(svs._allocateWSG());
  const float x = 9, r = 6;
  auto octa =
      meshShape({x + r, x, x, x - r, x, x, x, x + r, x, x, x - r, x, x, x, x + r, x, x, x - r},
                {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5});
  counts = countLines({octa});
  for (int a = 0; a < 3; ++a)
    for (int k = 0; k < n[2]; ++k)  // every axis has 19 points
      for (int j = 0; j < n[0]; ++j) {
        const unsigned got = counts.av[a][j + std::size_t(n[0]) * k];
        const int m = std::abs(j - 9) + std::abs(k - 9);
        if (m == 6)
          ASSERT_TRUE(got == 0 || got == 2) << a << " " << j << " " << k;
        else
          ASSERT_EQ(got, m < 6 ? 2u : 0u) << a << " " << j << " " << k;
      }
}

// ---- against slabs drawn by OpenGL ----

// The float read-back path drawn here directly: per direction d and slice s
// the slice camera's matrices, a depth-only draw of the shapes into a
// cleared depth buffer, the depth read back as floats, and insertion's
// mapping of pixel (c, r) of slice p to a grid point, value
// (int)(depth * 255.0), kept when lower.
void drawFloatSlabs(Gx::SweptVolumeSimplifier& s, GxRenderContext& rc,
                    const std::vector<Gx::SharedPtr<GxShape>>& shapes, const Mat4& M,
                    GxVec<GxGridPoint>& grid) {
  const auto n = s._viGridSize;
  ASSERT_TRUE(grid.setLength(std::size_t(n[0]) * n[1] * n[2]));
  for (GxGridPoint& p : grid) p.reset();
  ASSERT_TRUE(rc.enableCapabilities(GxRenderContext::eCapDepth));
  ASSERT_TRUE(rc.setDepthFunc(GxRenderContext::eCmpLess));
  ASSERT_TRUE(rc.setCullMode(GxRenderContext::eCullNone));
  ASSERT_TRUE(rc.setColorMask(false, false, false, false));
  for (int d = 0; d < 6; ++d) {
    const int cols = d < 2 ? n[2] : n[0], rows = d < 4 && d >= 2 ? n[2] : n[1];
    const int nSlices = n[d / 2] - 1;
    s._pCamera->setAxis(static_cast<Gx::SweptVolumeCamera::SweepAxis>(d));
    s._pCamera->setBBox(s._xGridBbox);
    s._pCamera->setGridSize(n);
    ASSERT_TRUE(rc.setViewport(0, 0, cols, rows));
    std::vector<float> depth(std::size_t(cols) * rows);
    for (int p = 0; p < nSlices; ++p) {
      GxSquareMatrix<float, 4> V, P;
      ASSERT_TRUE(s._pCamera->getMatrices(p, V, P));
      ASSERT_TRUE(rc.setViewMatrix(V) && rc.setProjectionMatrix(P) && rc.applyMatrices());
      ASSERT_TRUE(rc.clear(GxRenderContext::eDepthBuffer));
      ASSERT_TRUE(rc.pushModelMatrix() && rc.multModelMatrix(M));
      for (const auto& sp : shapes)
        ASSERT_TRUE(sp->render(&rc, nullptr, 0)) << GxErrorState::describe();
      ASSERT_TRUE(rc.popModelMatrix());
      ASSERT_TRUE(rc.readPixels(0, 0, cols, rows, GxRenderContext::eDepthBuffer,
                                GxRenderContext::eFormatDepth, GxRenderContext::eTypeFloat,
                                depth.data(), depth.size() * 4));
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
          int x = 0, y = 0, z = 0;
          switch (d) {
            case 0:
              x = p, y = r, z = c;
              break;
            case 1:
              x = n[0] - 1 - p, y = r, z = n[2] - 1 - c;
              break;
            case 2:
              x = c, y = p, z = r;
              break;
            case 3:
              x = c, y = n[1] - 1 - p, z = n[2] - 1 - r;
              break;
            case 4:
              x = n[0] - 1 - c, y = r, z = p;
              break;
            default:
              x = c, y = r, z = n[2] - 1 - p;
              break;
          }
          const int v = static_cast<int>(depth[std::size_t(r) * cols + c] * 255.0) & 0xFF;
          GxGridPoint& gp = grid[GxGridPoint::index(x, y, z, n)];
          if (v < gp.e[d]) gp.e[d] = static_cast<GxUInt8>(v);
        }
    }
  }
}

// The triangles of the shapes' meshes placed by M, 9 world coordinates each.
std::vector<std::array<double, 9>> trianglesOf(const std::vector<Gx::SharedPtr<GxShape>>& shapes,
                                               const Mat4& M) {
  std::vector<std::array<double, 9>> tris;
  for (const auto& sp : shapes) {
    GxTopoMesh* pTM = nullptr;
    EXPECT_TRUE(sp->getTopoMesh(pTM));
    GxVec<int> corners;
    EXPECT_TRUE(pTM->getTriangles(corners));
    const float* xyz = pTM->vtxRecPool()->vtxCoords();
    for (std::size_t t = 0; t + 2 < corners.length(); t += 3) {
      std::array<double, 9> tri;
      for (int m = 0; m < 3; ++m) {
        const float* p = xyz + 3 * corners[t + m];
        const GxFixedVec<double, 3> q = M.multVecLeft(GxFixedVec<double, 3>{p[0], p[1], p[2]});
        for (int a = 0; a < 3; ++a) tri[3 * m + a] = q[a];
      }
      tris.push_back(tri);
    }
  }
  return tris;
}

// Whether the grid line along axis a through (world) point q passes within
// `tol` of the projection of a triangle edge.
bool nearAnEdge(const std::vector<std::array<double, 9>>& tris, int a, const double q[3],
                double tol) {
  int au, av;
  SC::lineAxes(a, au, av);
  for (const auto& t : tris)
    for (int m = 0; m < 3; ++m) {
      const double* p0 = &t[3 * m];
      const double* p1 = &t[3 * ((m + 1) % 3)];
      const double du = p1[au] - p0[au], dv = p1[av] - p0[av];
      const double len2 = du * du + dv * dv;
      double h = len2 > 0 ? ((q[au] - p0[au]) * du + (q[av] - p0[av]) * dv) / len2 : 0;
      h = std::clamp(h, 0.0, 1.0);
      const double eu = p0[au] + h * du - q[au], ev = p0[av] + h * dv - q[av];
      if (eu * eu + ev * ev <= tol * tol) return true;
    }
  return false;
}

// The shapes below a node, depth first.
void collectShapes(GxNode* pNode, std::vector<Gx::SharedPtr<GxShape>>& out) {
  if (pNode->isA(GxShape::classTypeID())) {
    out.push_back(Gx::SharedPtr<GxShape>(static_cast<GxShape*>(pNode)));
    return;
  }
  for (unsigned i = 0; i < pNode->numChildren(); ++i) collectShapes(pNode->child(i), out);
}

std::vector<Gx::SharedPtr<GxShape>> example(const char* name) {
  Gx::SharedPtr<GxGroup> g;
  EXPECT_TRUE(
      gxImportModel((std::string(GXSIMP_SOURCE_DIR) + "/examples/models/" + name).c_str(), g))
      << GxErrorState::describe();
  std::vector<Gx::SharedPtr<GxShape>> shapes;
  if (g) collectShapes(g.get(), shapes);
  return shapes;
}

TEST_F(ScanConversion, SameGridAsSlabsDrawnByOpenGLAndReadBackAsFloats) {
  Gx::SharedPtr<GxOGLRenderContext> rc = rendertest::makeContext(48, 48);
  ASSERT_TRUE(rc);
  ASSERT_TRUE(rc->makeCurrent());
  const Mat4 turn = Mat4::rotation(GxFixedVec<double, 3>{0.48, 0.6, 0.64}, 0.7) *
                    Mat4::translation(0.3, -0.2, 0.1);
  struct Case {
    const char* name;
    std::vector<Gx::SharedPtr<GxShape>> shapes;
    Mat4 M;
    int nCells;  // grid cells across the largest extent of the placed shapes
    // Faces in grid planes or vertices on grid points put many grid lines
    // on edges, where the tie rules decide.
    bool bOnGridLines;
  };
  const Case cases[] = {
      {"boxes",
       {svstest::box({6.3f, 7.1f, 8.45f}, {5.3f, 3.7f, 6.25f}).get(),
        svstest::box({10.2f, 9.6f, 7.3f}, {4.1f, 7.7f, 3.3f}).get()},
       Mat4(),
       0,
       false},
      // z from 5 (a grid plane) to 11.002, in the slab from plane 10.
      {"faces on and just beyond grid planes",
       {svstest::box({6.3f, 7.1f, 8.001f}, {5.3f, 3.7f, 6.002f}).get()},
       Mat4(),
       0,
       true},
      {"sphere", {sphere({9.13f, 8.71f, 9.37f}, 6.6f, 2, false)}, Mat4(), 0, false},
      {"snapped sphere", {sphere({9, 9, 9}, 7.0f, 1, true)}, Mat4(), 0, true},
      {"gear example, turned", example("gear.obj"), turn, 36, false},
      {"bracket example, turned", example("bracket.obj"), turn, 30, false},
      {"pin example, turned", example("pin.obj"), turn, 36, false},
      // A spacing of about 1.1e-6: the slabs' near offset of 0.00001 reaches
      // nine spacings back.
      {"micro box",
       {svstest::box({3.1e-5f, 2.9e-5f, 3.3e-5f}, {2.2e-5f, 1.5e-5f, 1.9e-5f}).get()},
       turn * Mat4::translation(-0.3, 0.2, -0.1),
       20,
       false},
      // As modelled: flat faces and vertices on the grid's planes and lines.
      {"pin example", example("pin.obj"), Mat4(), 36, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.shapes.empty());
    if (c.nCells == 0) {
      makeUnitGrid();
    } else {
      // A grid of about nCells cells over the placed shapes.
      GxBox3<float> raw = GxBox3<float>::invalid();
      for (const auto& sp : c.shapes) sp->_accumBBox(raw, c.M, 1);
      float fMax = 0;
      for (int a = 0; a < 3; ++a) fMax = std::max(fMax, raw.max[a] - raw.min[a]);
      makeGrid(raw, fMax / float(c.nCells));
    }
    Gx::SharedPtrVec<GxShape> shapes;
    GxVec<Mat4> xforms;
    for (const auto& sp : c.shapes) {
      shapes.append(sp.get());
      xforms.append(c.M);
    }
    ASSERT_TRUE(svs._scanConvertShapes(shapes, &xforms));
    GxVec<GxGridPoint> gl;
    drawFloatSlabs(svs, *rc, c.shapes, c.M, gl);
    const auto tris = trianglesOf(c.shapes, c.M);
    const auto& n = svs._viGridSize;
    const float gauge = svs._fGridGauge;
    const GxFixedVec<float, 3> gmin = svs._xGridBbox.min;
    int nBoth = 0, nEdge = 0;
    for (int z = 0; z < n[2]; ++z)
      for (int y = 0; y < n[1]; ++y)
        for (int x = 0; x < n[0]; ++x) {
          const GxGridPoint& mine = point(x, y, z);
          const GxGridPoint& ref = gl[GxGridPoint::index(x, y, z, n)];
          for (int d = 0; d < 6; ++d) {
            const int a = mine.e[d], b = ref.e[d];
            if (a == 255 && b == 255) continue;
            const double q[3] = {gmin[0] + double(x) * gauge, gmin[1] + double(y) * gauge,
                                 gmin[2] + double(z) * gauge};
            // OpenGL snaps vertices to 1/256 pixel: edges move by up to that.
            const double tol = gauge / 256.0;
            if (a != 255 && b != 255) {
              ++nBoth;
              if (std::abs(a - b) <= 1) continue;
            }
            // Different crossings, or a crossing on one side only: the grid
            // line runs along a triangle's edge and the two tie rules take
            // different triangles, or one crossing lies at the end of a
            // slab, where OpenGL clips the triangle and the clipped edge
            // runs as near the line.
            const bool bSlabEnd =
                std::min(a, b) <= 1 || (a != 255 && a >= 253) || (b != 255 && b >= 253);
            ASSERT_TRUE(bSlabEnd || nearAnEdge(tris, d / 2, q, tol))
                << x << " " << y << " " << z << " d " << d << ": " << a << " vs " << b;
            ++nEdge;
          }
        }
    EXPECT_GT(nBoth, 200);
    if (!c.bOnGridLines) {
      EXPECT_LT(nEdge, nBoth / 50);
    }
  }
  EXPECT_TRUE(rc->release());
}

// ---- threads ----

class ScanConversionThreadsTest : public ScanConversion {};

TEST_F(ScanConversionThreadsTest, SameGridWithOneAndWithEightPoolThreadsAndWithoutAPool) {
  // Boxes, a rotated sphere and a rotated box over a 40^3 grid: a soup that
  // the caller prepares while the pool wakes; with a fine sphere added, one
  // with enough vertices and triangles that the pool places and sorts it.
  auto scene = [](bool bFine) {
    Gx::SharedPtrVec<GxShape> shapes;
    GxVec<Mat4> xforms;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(8.0f, 30.0f), len(1.5f, 9.0f);
    for (int i = 0; i < 12; ++i) {
      shapes.append(
          svstest::box({pos(rng), pos(rng), pos(rng)}, {len(rng), len(rng), len(rng)}).get());
      xforms.append(
          Mat4::rotation(GxFixedVec<double, 3>{0.3, 1.0, 0.2} * (1.0 / std::sqrt(1.13)), 0.1 * i) *
          Mat4::translation(0.5, 0.25, 0.0));
    }
    shapes.append(sphere({19.3f, 20.1f, 18.7f}, 11.0f, 3, false).get());
    xforms.append(Mat4());
    if (bFine) {
      shapes.append(sphere({21.6f, 17.2f, 20.9f}, 7.3f, 6, false).get());
      xforms.append(Mat4::translation(0.25, -0.5, 0.125));
    }
    return std::make_pair(shapes, xforms);
  };
  for (bool bFine : {false, true}) {
    SCOPED_TRACE(bFine ? "with the fine sphere" : "boxes and a coarse sphere");
    const auto [shapes, xforms] = scene(bFine);
    // 0: a pool never sized, the caller's thread converts.
    GxVec<GxGridPoint> grids[3];
    const unsigned threads[3] = {1, 8, 0};
    for (int r = 0; r < 3; ++r) {
      SweptVolumeSimplifier s;
      s._xRawBbox = GxBox3<float>({1, 1, 1}, {38, 38, 38});
      s._fGridGauge = 1.0f;
      ASSERT_TRUE(s._computeGridParamsFromGauge());
      ASSERT_TRUE(s._allocateWSG());
      s._pCamera = new Gx::SweptVolumeCamera();
      if (threads[r] > 0) {
        ASSERT_TRUE(s._xThreadPool.setNumPoolThreads(threads[r]));
      }
      ASSERT_TRUE(s._scanConvertShapes(shapes, &xforms));
      grids[r] = s._vGrid;
    }
    ASSERT_EQ(grids[0].length(), grids[1].length());
    ASSERT_EQ(grids[0].length(), grids[2].length());
    std::size_t nLowered = 0;
    for (std::size_t i = 0; i < grids[0].length(); ++i) {
      ASSERT_EQ(grids[0][i].word(), grids[1][i].word()) << i;
      ASSERT_EQ(grids[0][i].word(), grids[2][i].word()) << i;
      nLowered += grids[0][i].uTag() == 1;
    }
    EXPECT_GT(nLowered, 1000u);
  }
}

// ---- the distance byte of a depth step ----

TEST_F(ScanConversion, TableDepthByteMatchesTheFloatReadBackAtEveryDepthStep) {
  // Every step the 24-bit depth buffer can keep below its cleared 1.0.
  const std::uint32_t kSteps = (1u << 24) - 1;
  std::uint32_t nMismatch = 0, uFirst = 0;
  for (std::uint32_t u = 0; u < kSteps; ++u)
    if (SC::depthByte(u) != SC::depthByteOf(u) && nMismatch++ == 0) uFirst = u;
  EXPECT_EQ(nMismatch, 0u) << "first at step " << uFirst;
  EXPECT_EQ(SC::depthByte(0), 0);
  EXPECT_EQ(SC::depthByte(kSteps - 1), 254);
}

// ---- the batch renderer and its failures ----

TEST_F(ScanConversion, BatchRendererConvertsEndPosesAndRuledShapesAndCountsTheSlabs) {
  makeUnitGrid();
  // One generator: a box about (3, 0, 0) turned a quarter about Z and moved
  // into the grid by its shape matrix T, then moved by its path from the
  // identity to x + 6 (P): a vertex p lands at p*T*P.
  const Mat4 T = Mat4::rotation(GxFixedVec<double, 3>{0, 0, 1}, 3.14159265358979323846 / 2) *
                 Mat4::translation(6.4, 4.4, 5.4);
  const Mat4 P1 = Mat4::translation(6, 0, 0);
  svs._vvspActShapes.setLength(1);
  svs._vvspActShapes[0].append(svstest::box({3, 0, 0}, {1.5f, 1.5f, 1.5f}).get());
  svs._vvActXforms.setLength(1);
  svs._vvActXforms[0].append(T);
  svs._vspSweepPath.append(svstest::translationPath(6, 0, 0).get());
  svs._vvfTessParams.setLength(1);
  svs._vvfTessParams[0].append(0.0f);
  svs._vvfTessParams[0].append(1.0f);
  // And one ruled shape, untransformed.
  svs._vspRuledShapes.append(svstest::box({9.4f, 13.4f, 13.4f}, {1.5f, 1.5f, 1.5f}).get());
  svs._bDrawEndPoses = true;

  const int nSlabs = 2 * 3 * 18;
  ASSERT_TRUE(
      svs._skipToProgressPhase(SweptVolumeSimplifier::kPhasePopulateGrid, {0, 0, nSlabs, 0}));
  ASSERT_TRUE(svs._renderScanConversion()) << GxErrorState::describe();
  EXPECT_EQ(svs._viCountCurPhase[2], nSlabs);
  EXPECT_EQ(svs._xPerfCounters.nSlicesRead, nSlabs);
  EXPECT_GT(svs._xPerfCounters.dRenderSlices, 0.0);

  // A box of half side 0.75 about c: the X line through its middle meets its
  // -X face at c.x - 0.75 on the +X edge of point floor(c.x - 0.75).
  auto expectBoxAt = [&](GxFixedVec<double, 3> c) {
    const int y = int(std::lround(c[1])), z = int(std::lround(c[2]));
    const double f = c[0] - 0.75;
    const int i = int(std::floor(f));
    EXPECT_NEAR(point(i, y, z).e[0], 254 * (f - i), 1.1) << c[0] << " " << c[1] << " " << c[2];
  };
  const GxFixedVec<double, 3> p{3, 0, 0};
  expectBoxAt(T.multVecLeft(p));                        // first pose
  expectBoxAt((T * P1).multVecLeft(p));                 // last pose
  expectBoxAt(GxFixedVec<double, 3>{9.4, 13.4, 13.4});  // ruled shape
  // Nothing where the other order (p*P*T) would have put the last pose.
  const GxFixedVec<double, 3> wrong = (P1 * T).multVecLeft(p);
  const int y = int(std::lround(wrong[1])), z = int(std::lround(wrong[2]));
  ASSERT_TRUE(y >= 0 && y < 19 && z >= 0 && z < 19);
  for (int x = 0; x < 19; ++x) EXPECT_EQ(point(x, y, z).uTag(), 0) << x;

  // The end poses are converted once per run: a batch without them and
  // without ruled shapes changes nothing.
  svs._bDrawEndPoses = false;
  svs._vspRuledShapes.freeMem();
  const GxVec<GxGridPoint> before = svs._vGrid;
  ASSERT_TRUE(
      svs._skipToProgressPhase(SweptVolumeSimplifier::kPhasePopulateGrid, {0, 0, nSlabs, 0}));
  ASSERT_TRUE(svs._renderScanConversion());
  EXPECT_EQ(std::memcmp(before.data(), svs._vGrid.data(), 8 * before.length()), 0);
}

TEST_F(ScanConversion, RefusesAGridItCannotConvertInto) {
  struct Case {
    const char* name;
    void (*spoil)(SweptVolumeSimplifier&);
    const char* text;
    int severity;
  };
  const Case cases[] = {
      {"grid not allocated", [](SweptVolumeSimplifier& s) { s._vGrid.freeMem(); },
       "nGridPoints == _vGrid.length()", GX_SEV_INTERNAL},
      {"no camera", [](SweptVolumeSimplifier& s) { s._pCamera.release(); }, "_pCamera",
       GX_SEV_INTERNAL},
      {"no grid box",
       [](SweptVolumeSimplifier& s) { s._xGridBbox = GxBox3<float>::indeterminate(); },
       "!_xGridBbox.isIndeterminate()", GX_SEV_INTERNAL},
      {"no gauge", [](SweptVolumeSimplifier& s) { s._fGridGauge = 0.0f; }, "_fGridGauge > 0.0f",
       GX_SEV_INTERNAL},
      {"budget spent",
       [](SweptVolumeSimplifier&) {
         g_pInstanceGxPlatform->setMemoryBudget(g_pInstanceGxPlatform->memoryInUse() + 64);
       },
       "bGranted", GX_SEV_MEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SweptVolumeSimplifier s;
    s._xRawBbox = GxBox3<float>({1, 1, 1}, {9, 9, 9});
    s._fGridGauge = 1.0f;
    ASSERT_TRUE(s._computeGridParamsFromGauge());
    ASSERT_TRUE(s._allocateWSG());
    s._pCamera = new Gx::SweptVolumeCamera();
    c.spoil(s);
    Gx::SharedPtrVec<GxShape> shapes;
    shapes.append(svstest::box({5, 5, 5}, {3, 3, 3}).get());
    GxErrorState::clearError();
    EXPECT_FALSE(s._scanConvertShapes(shapes, nullptr));
    expectError("SweptVolumeSimplifier", "_scanConvertShapes", c.text, c.severity);
    g_pInstanceGxPlatform->setMemoryBudget(0);
  }
}

TEST_F(ScanConversion, RenderTargetSetUpMakesNoContextInModeSeven) {
  svs._viGridSize = {40, 40, 40};
  svs._setRenderMode(kScanMode);
  ASSERT_TRUE(svs._setupRenderTarget());
  EXPECT_FALSE(svs._pRC);
  EXPECT_EQ(svs._xPerfCounters.uRenderMode, kScanMode);
  EXPECT_TRUE(svs._avTileBuf[0].isEmpty());
  EXPECT_TRUE(svs._avSliceBuf[0].isEmpty());
  Gx::SharedPtr<GxRenderContext> rc;
  EXPECT_TRUE(svs._createRC(64, 64, rc));
  EXPECT_FALSE(rc);

  // A context the client gives is kept, not made current, and gets no
  // display lists: the batch is converted from the meshes.
  Gx::SharedPtr<RecordingRenderContext> client(new RecordingRenderContext(64, 64));
  svs._setRC(client.get());
  ASSERT_TRUE(svs._setupRenderTarget());
  EXPECT_EQ(svs._pRC.get(), client.get());
  EXPECT_FALSE(client->isCurrent());
  svs._bDrawEndPoses = true;
  EXPECT_TRUE(svs._prepareRenderableGeom());
  EXPECT_FALSE(svs._bUseDspLists);
  EXPECT_TRUE(client->setCompiled.empty());
}

}  // namespace
