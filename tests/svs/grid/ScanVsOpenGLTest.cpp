// Render mode 7 (scan conversion) against render mode 5 (OpenGL slabs with
// float read-back) through the whole population stage and the whole run:
// the grids of the bundled examples and of moving boxes agree edge by edge,
// and the final surfaces of a sweep lie within one grid spacing of each
// other (symmetric Hausdorff distance).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "host/io/GxModelImport.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxShape.h"
#include "host/scene/mesh/GxTopoMesh.h"
#include "host/scene/mesh/GxVertexRecordPool.h"
#include "svs/SvsTestSupport.h"
#include "sweep/KeyFrameSweepPath.h"

namespace {

using Gx::GxGridPoint;
using Gx::SweptVolumeSimplifier;
using svstest::Mat4;

Gx::SharedPtr<GxGroup> example(const char* name) {
  Gx::SharedPtr<GxGroup> g;
  EXPECT_TRUE(
      gxImportModel((std::string(GXSIMP_SOURCE_DIR) + "/examples/models/" + name).c_str(), g))
      << GxErrorState::describe();
  return g;
}

// A screw motion: a quarter turn about z and a rise of `rise`, in 4 frames,
// about the point (cx, cy).
Gx::SharedPtr<Gx::SweepPath> screw(double cx, double cy, double rise) {
  Gx::SharedPtr<Gx::KeyFrameSweepPath> sp(new Gx::KeyFrameSweepPath());
  GxVec<GxSquareMatrix<float, 4>> frames;
  for (int i = 0; i < 4; ++i) {
    const Mat4 k = Mat4::translation(-cx, -cy, 0) *
                   Mat4::rotation(GxFixedVec<double, 3>{0, 0, 1}, i * M_PI / 6) *
                   Mat4::translation(cx, cy, rise * i / 3);
    frames.append(GxSquareMatrix<float, 4>(k));
  }
  EXPECT_TRUE(sp->setKeyFrames(frames));
  return Gx::SharedPtr<Gx::SweepPath>(sp.get());
}

struct Scene {
  const char* name;
  Gx::SharedPtr<GxNode> node;
  Gx::SharedPtr<Gx::SweepPath> path;
};

std::vector<Scene> scenes() {
  std::vector<Scene> v;
  v.push_back({"gear", Gx::SharedPtr<GxNode>(example("gear.obj").get()), screw(0, 0, 5)});
  v.push_back({"bracket", Gx::SharedPtr<GxNode>(example("bracket.obj").get()), screw(10, 5, 8)});
  v.push_back({"box along a line",
               Gx::SharedPtr<GxNode>(svstest::box({0.2f, 0.1f, 0.3f}, {1.0f, 2.0f, 0.5f}).get()),
               svstest::translationPath(3.0f, 1.0f, 0.5f)});
  return v;
}

// Runs the first three stages (through grid population) in render mode
// uMode and keeps the grid.
void populate(const Scene& sc, unsigned uMode, SweptVolumeSimplifier& s) {
  s._setEnableProgCB(false);
  ASSERT_TRUE(s.addGenerator(sc.node.get(), sc.path.get())) << GxErrorState::describe();
  s._setRenderMode(uMode);
  ASSERT_TRUE(s._simplifyInitialModel() && s._setupAndTessSweepPaths() && s._createRuledSurfaces())
      << GxErrorState::describe();
}

TEST(ScanVsOpenGL, PopulationGivesTheGridOfTheFloatReadBack) {
  for (const Scene& sc : scenes()) {
    SCOPED_TRACE(sc.name);
    SweptVolumeSimplifier gl, scan;
    populate(sc, 5, gl);
    populate(sc, SweptVolumeSimplifier::_cScanConversionMode, scan);
    ASSERT_EQ(gl._viGridSize, scan._viGridSize);
    ASSERT_EQ(gl._vGrid.length(), scan._vGrid.length());
    std::size_t nBoth = 0, nApart = 0;
    for (std::size_t i = 0; i < gl._vGrid.length(); ++i)
      for (int d = 0; d < 6; ++d) {
        const int a = scan._vGrid[i].e[d], b = gl._vGrid[i].e[d];
        if (a == 255 && b == 255) continue;
        if (a != 255 && b != 255 && std::abs(a - b) <= 1) {
          ++nBoth;
          continue;
        }
        // Crossings at a slab's end, where OpenGL clips, may fall to either
        // slab; the others differ only where a grid line runs within a
        // rounding distance of a triangle edge.
        if (std::min(a, b) <= 1 || (a != 255 && a >= 253) || (b != 255 && b >= 253)) continue;
        ++nApart;
      }
    EXPECT_GT(nBoth, 1000u);
    EXPECT_LT(nApart, nBoth / 100) << nApart << " of " << nBoth;
    EXPECT_EQ(scan._xPerfCounters.nSlicesRead, gl._xPerfCounters.nSlicesRead);
  }
}

// The triangles of every shape below a node (placed by the transforms of
// the groups on the way), 9 coordinates each.
void collectTriangles(const GxNode* pNode, std::vector<std::array<double, 9>>& out) {
  if (pNode->isA(GxShape::classTypeID())) {
    GxTopoMesh* pTM = nullptr;
    ASSERT_TRUE(static_cast<const GxShape*>(pNode)->getTopoMesh(pTM));
    if (!pTM || !pTM->vtxRecPool()) return;
    GxVec<int> corners;
    ASSERT_TRUE(pTM->getTriangles(corners, nullptr, true));
    const float* xyz = pTM->vtxRecPool()->vtxCoords();
    for (std::size_t t = 0; t + 2 < corners.length(); t += 3) {
      std::array<double, 9> tri;
      for (int m = 0; m < 3; ++m)
        for (int a = 0; a < 3; ++a) tri[3 * m + a] = xyz[3 * corners[t + m] + a];
      out.push_back(tri);
    }
    return;
  }
  for (unsigned i = 0; i < pNode->numChildren(); ++i) collectTriangles(pNode->child(i), out);
}

// Distance from p to triangle t.
double pointTriangle(const double p[3], const std::array<double, 9>& t) {
  auto sub = [](const double* a, const double* b, double* r) {
    for (int i = 0; i < 3; ++i) r[i] = a[i] - b[i];
  };
  auto dot = [](const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  const double *a = &t[0], *b = &t[3], *c = &t[6];
  double ab[3], ac[3], ap[3];
  sub(b, a, ab);
  sub(c, a, ac);
  sub(p, a, ap);
  // The closest point: a corner, a point of an edge or of the face, by the
  // region of the triangle's plane p projects into.
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  double q[3];
  auto at = [&](double v, double w) {
    for (int i = 0; i < 3; ++i) q[i] = a[i] + v * ab[i] + w * ac[i];
  };
  if (d1 <= 0 && d2 <= 0) {
    at(0, 0);
  } else {
    double bp[3], cp[3];
    sub(p, b, bp);
    sub(p, c, cp);
    const double d3 = dot(ab, bp), d4 = dot(ac, bp), d5 = dot(ab, cp), d6 = dot(ac, cp);
    const double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
    if (d3 >= 0 && d4 <= d3) {
      at(1, 0);
    } else if (vc <= 0 && d1 >= 0 && d3 <= 0) {
      at(d1 / (d1 - d3), 0);
    } else if (d6 >= 0 && d5 <= d6) {
      at(0, 1);
    } else if (vb <= 0 && d2 >= 0 && d6 <= 0) {
      at(0, d2 / (d2 - d6));
    } else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
      const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
      at(1 - w, w);
    } else {
      const double den = 1.0 / (va + vb + vc);
      at(vb * den, vc * den);
    }
  }
  double e[3];
  sub(p, q, e);
  return std::sqrt(dot(e, e));
}

// The largest distance from a corner or centroid of A to the surface B, as
// far as it matters to a bound r: B's triangles are bucketed in cells of
// side r, and a point with no triangle of B within r of its cell's
// neighbourhood counts as infinitely far.
double directedHausdorff(const std::vector<std::array<double, 9>>& A,
                         const std::vector<std::array<double, 9>>& B, double r) {
  using Key = std::array<long long, 3>;
  std::map<Key, std::vector<std::size_t>> cells;
  auto cellOf = [r](double v) { return static_cast<long long>(std::floor(v / r)); };
  for (std::size_t k = 0; k < B.size(); ++k) {
    const auto& u = B[k];
    Key lo, hi;
    for (int i = 0; i < 3; ++i) {
      lo[i] = cellOf(std::min({u[i], u[3 + i], u[6 + i]}));
      hi[i] = cellOf(std::max({u[i], u[3 + i], u[6 + i]}));
    }
    for (long long x = lo[0]; x <= hi[0]; ++x)
      for (long long y = lo[1]; y <= hi[1]; ++y)
        for (long long z = lo[2]; z <= hi[2]; ++z) cells[{x, y, z}].push_back(k);
  }
  double worst = 0;
  std::vector<char> seen(B.size());
  for (const auto& t : A)
    for (int m = 0; m < 4; ++m) {
      double p[3];
      for (int i = 0; i < 3; ++i) p[i] = m < 3 ? t[3 * m + i] : (t[i] + t[3 + i] + t[6 + i]) / 3;
      const Key c{cellOf(p[0]), cellOf(p[1]), cellOf(p[2])};
      double best = INFINITY;
      std::vector<std::size_t> tried;
      for (long long dx = -1; dx <= 1; ++dx)
        for (long long dy = -1; dy <= 1; ++dy)
          for (long long dz = -1; dz <= 1; ++dz) {
            const auto it = cells.find({c[0] + dx, c[1] + dy, c[2] + dz});
            if (it == cells.end()) continue;
            for (std::size_t k : it->second) {
              if (seen[k]) continue;
              seen[k] = 1;
              tried.push_back(k);
              best = std::min(best, pointTriangle(p, B[k]));
            }
          }
      for (std::size_t k : tried) seen[k] = 0;
      worst = std::max(worst, best);
    }
  return worst;
}

TEST(ScanVsOpenGL, SweptSurfacesOfModesFiveAndSevenLieWithinOneSpacing) {
  for (const Scene& sc : scenes()) {
    SCOPED_TRACE(sc.name);
    std::vector<std::array<double, 9>> tris[2];
    float fGauge = 0;
    const unsigned modes[2] = {5, SweptVolumeSimplifier::_cScanConversionMode};
    for (int r = 0; r < 2; ++r) {
      SweptVolumeSimplifier s;
      ASSERT_TRUE(s.addGenerator(sc.node.get(), sc.path.get()));
      s._setRenderMode(modes[r]);
      GxNode* pResult = nullptr;
      ASSERT_TRUE(s._apply(*sc.node, pResult)) << GxErrorState::describe();
      // The result's reference is ours: detached with a count of 0.
      const Gx::SharedPtr<GxNode> spResult(pResult);
      collectTriangles(spResult.get(), tris[r]);
      ASSERT_FALSE(tris[r].empty());
      fGauge = std::max(fGauge, s._fGridGauge);
    }
    EXPECT_LE(directedHausdorff(tris[0], tris[1], fGauge), fGauge);
    EXPECT_LE(directedHausdorff(tris[1], tris[0], fGauge), fGauge);
  }
}

}  // namespace
