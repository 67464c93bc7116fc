// Ruled-surface geometry: which edges of a shape can trace the swept
// volume's boundary, normals carried by a pose, the quads an edge sweeps
// (culled or not) and the faces added where they touch the envelope.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "host/core/PlatformTestScope.h"
#include "host/scene/mesh/GxLineStripTopoMesh.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "host/scene/mesh/GxTriStripTopoMesh.h"
#include "svs/SweptVolumeSimplifier.h"
#include "svs/grid/RuledSurfaceGeometry.h"

namespace {

using Gx::SweptVolumeSimplifier;
using V3 = GxFixedVec<float, 3>;
using Normals = GxVec<V3>;

// A triangle mesh of the given corners (3 per triangle), equal corners
// stored once so that neighbouring triangles share their edges.
Gx::SharedPtr<GxPolygonTopoMesh> triangles(const std::vector<V3>& corners) {
  Gx::SharedPtr<GxPolygonTopoMesh> m(new GxPolygonTopoMesh());
  EXPECT_TRUE(m->setUniformPrimSize(3));
  std::vector<float> xyz;
  std::vector<int> starts;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    if (i % 3 == 0) starts.push_back(int(i));
    xyz.insert(xyz.end(), corners[i].begin(), corners[i].end());
  }
  starts.push_back(int(corners.size()));
  EXPECT_TRUE(m->addPrimitives(0, int(corners.size() / 3), starts.data(), xyz.data(), nullptr,
                               nullptr, nullptr, nullptr, true));
  return m;
}

// The unit cube, counter-clockwise seen from outside, two triangles a face.
std::vector<V3> cubeCorners() {
  const V3 p[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                   {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                           {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
  std::vector<V3> c;
  for (const auto& q : quads)
    for (int i : {q[0], q[1], q[2], q[0], q[2], q[3]}) c.push_back(p[i]);
  return c;
}

class RuledSurfaceGeometry : public PlatformTestScope {
 protected:
  SweptVolumeSimplifier s;
};

TEST_F(RuledSurfaceGeometry, TheMinimalPolylineSetKeepsBoundariesAndConvexCreasesOnly) {
  struct Case {
    const char* name;
    std::vector<V3> corners;
    int nEdges;
  } cases[] = {
      {"one triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 3},
      {"two coplanar", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 4},
      // A roof: the shared edge y = 0 turns outwards (convex), kept.
      {"convex fold", {{0, 0, 0}, {1, 0, 0}, {1, 1, -1}, {0, 0, 0}, {1, -1, -1}, {1, 0, 0}}, 5},
      // A valley: the shared edge turns inwards, dropped.
      {"concave fold", {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, -1, 1}, {1, 0, 0}}, 4},
      {"cube", cubeCorners(), 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = triangles(c.corners);
    GxVec<int> edges;
    Normals normals;
    ASSERT_TRUE(s._createMinimalPolylineSet(m.get(), edges, normals)) << GxErrorState::describe();
    EXPECT_EQ(int(edges.length()), c.nEdges);
    ASSERT_EQ(int(normals.length()), m->numPrims());
    for (const V3& n : normals) EXPECT_NEAR(n.norm(), 1.0f, 1e-6f);
    if (std::string(c.name) == "cube") {
      // Every kept edge is a cube edge (one coordinate changes), never a
      // face diagonal, and no edge is kept twice.
      GxTopoMesh::Internals in;
      ASSERT_TRUE(m->acquireInternals(in));
      std::vector<std::pair<int, int>> seen;
      for (int h : edges) {
        const int a = in.paiHEdgeVtx[h], b = in.paiHEdgeVtx[3 * (h / 3) + (h % 3 + 1) % 3];
        int nDiff = 0;
        for (int k = 0; k < 3; ++k)
          nDiff += in.pafVtxCoords[3 * a + k] != in.pafVtxCoords[3 * b + k];
        EXPECT_EQ(nDiff, 1) << "edge " << a << "-" << b;
        seen.push_back({std::min(a, b), std::max(a, b)});
      }
      m->releaseInternals(in);
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    }
  }
}

TEST_F(RuledSurfaceGeometry, LineStripsGiveTheirSegmentsAndBadMeshesAreRefused) {
  Gx::SharedPtr<GxLineStripTopoMesh> ls(new GxLineStripTopoMesh());
  const float xyz[15] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 1, 0};
  const int starts[2] = {0, 5};
  ASSERT_TRUE(ls->addPrimitives(0, 1, starts, xyz));
  GxVec<int> edges;
  Normals normals;
  ASSERT_TRUE(s._createMinimalPolylineSet(ls.get(), edges, normals));
  EXPECT_EQ(edges, (GxVec<int>{0, 1, 2, 3}));
  EXPECT_TRUE(normals.isEmpty());

  EXPECT_FALSE(s._createMinimalPolylineSet(static_cast<const GxLineStripTopoMesh*>(nullptr), edges,
                                           normals));
  expectError("SweptVolumeSimplifier", "_createMinimalPolylineSet", "pLSMesh", 1);
  EXPECT_FALSE(
      s._createMinimalPolylineSet(static_cast<const GxPolygonTopoMesh*>(nullptr), edges, normals));
  expectError("SweptVolumeSimplifier", "_createMinimalPolylineSet", "pPolyMesh", 1);
  Gx::SharedPtr<GxPolygonTopoMesh> quads(new GxPolygonTopoMesh());
  ASSERT_TRUE(quads->setUniformPrimSize(4));
  EXPECT_FALSE(s._createMinimalPolylineSet(quads.get(), edges, normals));
  expectError("SweptVolumeSimplifier", "_createMinimalPolylineSet",
              "3 == pPolyMesh->uniformPrimSize()", 1);
}

TEST_F(RuledSurfaceGeometry, NormalsFollowThePoseAndASingularPoseIsRefused) {
  const Normals in{{0, 0, 1}, {1, 0, 0}};
  const auto rot = GxSquareMatrix<float, 4>::rotation({0, 1, 0}, float(M_PI / 2));  // z -> x
  struct Case {
    const char* name;
    GxSquareMatrix<float, 4> m;
    V3 n0;  // the image of (0, 0, 1)
  } cases[] = {
      {"rotation and translation", rot * GxSquareMatrix<float, 4>::translation(5, 6, 7),
       rot.multDirLeft({0, 0, 1})},
      {"uniform scale 2", rot * GxSquareMatrix<float, 4>::scaling(2, 2, 2),
       rot.multDirLeft({0, 0, 0.5f})},
      {"non-uniform scale", GxSquareMatrix<float, 4>::scaling(1, 1, 3), {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Normals out;
    ASSERT_TRUE(s._transformNormals(out, in, c.m)) << GxErrorState::describe();
    ASSERT_EQ(out.length(), 2u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[0][k], c.n0[k], 1e-5f);
  }
  // A shear keeps normals perpendicular to the sheared faces: the face
  // z = 0 stays a face z = 0 under x += z.
  GxSquareMatrix<float, 4> shear;
  shear[2][0] = 1;
  Normals out;
  ASSERT_TRUE(s._transformNormals(out, Normals{{0, 0, 1}, {1, 0, 0}}, shear));
  const V3 e = shear.multDirLeft({0, 0, 1}) - shear.multDirLeft({0, 0, 0});
  EXPECT_NEAR(out[1].dot(e), 0.0f, 1e-6f);

  GxSquareMatrix<float, 4> flat = GxSquareMatrix<float, 4>::scaling(1, 1, 0);  // a zero column
  EXPECT_FALSE(s._transformNormals(out, in, flat));
  expectError("SweptVolumeSimplifier", "_transformNormals", "!bSingular", 5);
}

// Positions of n vertices at the poses 0 .. nPoses-1, vertex x at pose j
// moved by j * move(x), and a strip mesh whose pool holds them.
struct Window {
  int n, nPoses;
  std::vector<float> pos;
  Gx::SharedPtr<GxTriStripTopoMesh> dst{new GxTriStripTopoMesh()};
  Normals normals[6];

  Window(const std::vector<V3>& verts, int nPoses_, const std::vector<V3>& moves)
      : n(int(verts.size())), nPoses(nPoses_) {
    for (int j = 0; j < nPoses; ++j)
      for (int x = 0; x < n; ++x) {
        V3 p = verts[x];
        for (int i = 0; i < j; ++i) p += moves[i];
        pos.insert(pos.end(), p.begin(), p.end());
      }
    EXPECT_TRUE(dst->vtxRecPool()->allocate(n * nPoses));
  }
  Gx::RuledWindow window() const {
    Gx::RuledWindow w;
    w.pafPos = pos.data();
    w.n = n;
    w.j0 = 0;
    w.w = 0;
    w.wEnd = nPoses - 1;
    w.avNormals = normals;
    return w;
  }
  // The same triangle normals at every pose.
  void setNormals(const Normals& v) {
    for (auto& nrm : normals) nrm = v;
  }
};

TEST_F(RuledSurfaceGeometry, CreaseQuadsAreCulledOnlyWhenTheEdgeMovesOnOneSideOfBothFaces) {
  // A roof over the edge (0,0,0)-(1,0,0): its faces tilt up to +z on both sides.
  auto roof = triangles({{0, 0, 0}, {1, 0, 0}, {1, 1, -1}, {0, 0, 0}, {1, -1, -1}, {1, 0, 0}});
  GxVec<int> edges;
  Normals normals;
  ASSERT_TRUE(s._createMinimalPolylineSet(roof.get(), edges, normals));
  GxTopoMesh::Internals in;
  ASSERT_TRUE(roof->acquireInternals(in));
  Gx::RuledSource src;
  src.paiHEdgeVtx = in.paiHEdgeVtx;
  src.paiOppHEdges = in.paiOppHEdges;
  src.nTris = in.nPrims;
  GxVec<int> crease;
  for (int h : edges)
    if (in.paiOppHEdges[h] >= 0) crease.append(h);
  ASSERT_EQ(crease.length(), 1u);
  std::vector<V3> verts;
  for (int v = 0; v < in.nVtxRecs; ++v)
    verts.push_back(
        {in.pafVtxCoords[3 * v], in.pafVtxCoords[3 * v + 1], in.pafVtxCoords[3 * v + 2]});

  struct Case {
    const char* name;
    V3 move;
    int nPrims;        // strips made
    unsigned nSplits;  // 2 per culled quad
  } cases[] = {
      {"up, in front of both faces", {0, 0, 1}, 0, 6},
      {"down, behind both faces", {0, 0, -1}, 0, 6},
      {"along the edge, in both planes' direction", {1, 0, 0}, 1, 0},
      {"sideways, in front of one face only", {0, 1, 0}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(verts, 4, {c.move, c.move, c.move});
    w.setNormals(normals);
    std::uint32_t nSplits = 0;
    ASSERT_TRUE(Gx::addEdgeStrips(*w.dst, src, w.window(), crease, nSplits))
        << GxErrorState::describe();
    EXPECT_EQ(w.dst->numPrims(), c.nPrims);
    EXPECT_EQ(nSplits, c.nSplits);
    if (c.nPrims) {
      EXPECT_EQ(w.dst->numVtxIndices(), 8);  // 3 quads in one strip
    }
  }
  // Boundary edges sweep their quads whatever the motion; six edges per call.
  GxVec<int> borders;
  for (int h : edges)
    if (in.paiOppHEdges[h] < 0) borders.append(h);
  Window w(verts, 3, {{0, 0, 1}, {0, 0, 1}});
  w.setNormals(normals);
  std::uint32_t nSplits = 0;
  ASSERT_TRUE(Gx::addEdgeStrips(*w.dst, src, w.window(), borders, nSplits));
  EXPECT_EQ(w.dst->numPrims(), 4);
  EXPECT_EQ(nSplits, 0u);
  roof->releaseInternals(in);
}

// A segment 10 long from the z axis, turning 10 degrees about z while it
// rises 1 between two poses, sweeps a helicoid. Its single quad, two flat
// triangles, strays from the helicoid by about a quarter of its twist
// (10 * 2 sin 5deg / 4 = 0.44); cut into pieces for a tolerance of 0.1 it
// stays within 0.1 plus the motion's own chord error (10 (1 - cos 5deg)).
TEST_F(RuledSurfaceGeometry, LongTwistedEdgesAreCutSoTheirQuadsFollowTheSweptSurface) {
  const double kTurn = 10.0 * M_PI / 180.0, kLen = 10.0;
  auto pose = [&](double t) {
    return GxSquareMatrix<float, 4>::rotation({0, 0, 1}, float(t * kTurn)) *
           GxSquareMatrix<float, 4>::translation(0, 0, float(t));
  };
  const GxSquareMatrix<float, 4> poses[2] = {pose(0), pose(1)};
  const float src[6] = {0, 0, 0, float(kLen), 0, 0};
  const int line[2] = {0, 1};
  Gx::RuledSource lines;
  lines.paiLineVtx = line;
  GxVec<int> edges;
  edges.append(0);

  // Distance of p to the helicoid, by a dense search over (s, t) refined
  // around the best sample.
  auto helicoid = [&](double sp, double t) {
    const double a = t * kTurn;
    return std::array<double, 3>{sp * std::cos(a), sp * std::sin(a), t};
  };
  auto distance = [&](const V3& p) {
    auto d2 = [&](double sp, double t) {
      const auto q = helicoid(sp, t);
      return std::pow(q[0] - p[0], 2) + std::pow(q[1] - p[1], 2) + std::pow(q[2] - p[2], 2);
    };
    double bs = 0, bt = 0, best = HUGE_VAL;
    for (int i = 0; i <= 100; ++i)
      for (int j = 0; j <= 100; ++j)
        if (const double v = d2(kLen * i / 100, j / 100.0); v < best) {
          best = v;
          bs = kLen * i / 100;
          bt = j / 100.0;
        }
    for (double step = 0.05; step > 1e-5; step *= 0.5)
      for (int k = 0; k < 8; ++k)
        for (const auto& [ds, dt] :
             {std::pair{step * kLen, 0.0}, {-step * kLen, 0.0}, {0.0, step}, {0.0, -step}})
          if (const double s2 = std::clamp(bs + ds, 0.0, kLen), t2 = std::clamp(bt + dt, 0.0, 1.0);
              d2(s2, t2) < best) {
            best = d2(s2, t2);
            bs = s2;
            bt = t2;
          }
    return std::sqrt(best);
  };

  // The worst distance of the strips' triangles (sampled) to the helicoid.
  auto worstDeviation = [&](float fTol, int& nPrims) {
    Gx::EdgeSplits splits;
    EXPECT_TRUE(splits.plan(lines, edges, src, poses, 0, 1, fTol));
    const int nStride = 2 + splits.nInner;
    std::vector<float> pos(std::size_t(2 * nStride) * 3);
    for (int j = 0; j < 2; ++j)
      for (int v = 0; v < 2; ++v) {
        const V3 q = poses[j].multVecLeft(V3{src[3 * v], src[3 * v + 1], src[3 * v + 2]});
        std::copy(q.begin(), q.end(), pos.begin() + 3 * (j * nStride + v));
      }
    splits.place(lines, edges, pos.data(), 2, 0, 1);
    Gx::SharedPtr<GxTriStripTopoMesh> dst(new GxTriStripTopoMesh());
    EXPECT_TRUE(dst->vtxRecPool()->allocate(2 * nStride));
    Gx::RuledWindow win;
    win.pafPos = pos.data();
    win.n = 2;
    win.nStride = nStride;
    win.wEnd = 1;
    std::uint32_t nCulled = 0;
    EXPECT_TRUE(Gx::addEdgeStrips(*dst, lines, win, edges, nCulled, &splits))
        << GxErrorState::describe();
    nPrims = dst->numPrims();
    GxVec<int> corners;
    EXPECT_TRUE(dst->getTriangles(corners));
    EXPECT_EQ(int(corners.length()), 3 * 2 * nPrims);
    auto at = [&](int i) { return V3{pos[3 * i], pos[3 * i + 1], pos[3 * i + 2]}; };
    double worst = 0;
    for (std::size_t t = 0; t + 2 < corners.length(); t += 3)
      for (int u = 0; u <= 8; ++u)
        for (int v = 0; u + v <= 8; ++v) {
          const V3 p = at(corners[t]) * (1 - (u + v) / 8.0f) + at(corners[t + 1]) * (u / 8.0f) +
                       at(corners[t + 2]) * (v / 8.0f);
          worst = std::max(worst, distance(p));
        }
    return worst;
  };

  int nWhole = 0, nCut = 0;
  EXPECT_GT(worstDeviation(0.0f, nWhole), 0.3) << "one flat quad strays by its twist";
  EXPECT_EQ(nWhole, 1);
  const double chord = kLen * (1 - std::cos(kTurn / 2));
  EXPECT_LE(worstDeviation(0.1f, nCut), 0.1 + chord);
  EXPECT_EQ(nCut, 5) << "ceil(0.436 / 0.1) pieces";

  // What does not twist is not cut: a slide, and a turn about the edge itself.
  for (const auto& m : {GxSquareMatrix<float, 4>::translation(3, 4, 5),
                        GxSquareMatrix<float, 4>::rotation({1, 0, 0}, 1.0f)}) {
    const GxSquareMatrix<float, 4> still[2] = {GxSquareMatrix<float, 4>(), m};
    Gx::EdgeSplits splits;
    ASSERT_TRUE(splits.plan(lines, edges, src, still, 0, 1, 0.01f));
    EXPECT_EQ(splits.nInner, 0);
    EXPECT_EQ(splits.viPieces[0], 1);
  }
  // A huge twist is cut into at most kMaxPieces.
  Gx::EdgeSplits splits;
  ASSERT_TRUE(splits.plan(lines, edges, src, poses, 0, 1, 1e-6f));
  EXPECT_EQ(splits.viPieces[0], Gx::EdgeSplits::kMaxPieces);
}

TEST_F(RuledSurfaceGeometry, EnvelopeFacesAreAddedWhereTheFaceIsSweptEdgeOnOrTurnsBack) {
  const std::vector<V3> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};  // normal +z
  const int corners[3] = {0, 1, 2};
  Gx::RuledSource src;
  src.paiHEdgeVtx = corners;
  const int opp[3] = {-1, -1, -1};
  src.paiOppHEdges = opp;
  src.nTris = 1;
  const V3 up{0, 0, 1}, down{0, 0, -1}, side{1, 0.5f, 0};
  struct Case {
    const char* name;
    std::vector<V3> moves;   // of the 4 intervals of 5 poses
    std::vector<int> poses;  // of the triangles added
  } cases[] = {
      // Poses 1 to 3 are examined (not the first, not the window's last).
      {"in its own plane", {side, side, side, side}, {1, 2, 3, 4}},
      {"along its normal", {up, up, up, up}, {}},
      {"up, then back down at pose 2", {up, up, down, down}, {2}},
      {"tilted half a degree off its plane",
       {V3{1, 0, 0.008f}, V3{1, 0, 0.008f}, side, side},
       {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(tri, 5, c.moves);
    w.setNormals(Normals{{0, 0, 1}});
    GxVec<std::uint8_t> flags;
    ASSERT_TRUE(Gx::addEnvelopeFaces(*w.dst, src, w.window(), flags)) << GxErrorState::describe();
    ASSERT_EQ(w.dst->numPrims(), int(c.poses.size()));
    for (int p = 0; p < w.dst->numPrims(); ++p) {
      EXPECT_EQ(w.dst->primStarts()[p + 1] - w.dst->primStarts()[p], 3);
      EXPECT_EQ(w.dst->vtxIndices()[3 * p], c.poses[p] * 3) << "triangle " << p;
    }
  }
}

}  // namespace
