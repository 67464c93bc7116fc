#pragma once
// Support of the grid-to-surface tests: a workspace grid filled by hand with
// the crossings of a closed solid given analytically, a run of the stages on
// it, and mesh checks (closed 2-manifold, orientation, volume, distance to a
// solid) that do not use the code under test.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <tuple>
#include <vector>

#include "host/core/GxErrorState.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxShape.h"
#include "host/scene/mesh/GxTopoMesh.h"
#include "svs/SweptVolumeSimplifier.h"

namespace surftest {

using Gx::GxGridPoint;
using Gx::SweptVolumeSimplifier;
using Vec3 = std::array<double, 3>;
using Inside = std::function<bool(const Vec3&)>;

// Makes s's grid a fresh grid of `size` points spanning `box`, and writes the
// crossings of the solid `inside` (a closed set, true inside) on every grid
// edge whose ends lie on different sides. A crossing is recorded at the
// outside end (as the slicing camera sees it), and also at the inside end
// when bBothEnds; its distance is the fraction of the spacing to the surface,
// found by bisection, in units of 1/254.
inline void fillGrid(SweptVolumeSimplifier& s, const GxFixedVec<int, 3>& size,
                     const GxBox3<float>& box, const Inside& inside, bool bBothEnds = false) {
  ASSERT_TRUE(s._setGridSize(size));
  s._xGridBbox = box;
  ASSERT_TRUE(s._allocateWSG()) << GxErrorState::describe();
  Vec3 g;
  for (int a = 0; a < 3; ++a) g[a] = (double(box.max[a]) - box.min[a]) / (size[a] - 1);
  auto pos = [&](int x, int y, int z) {
    return Vec3{box.min[0] + x * g[0], box.min[1] + y * g[1], box.min[2] + z * g[2]};
  };
  std::vector<char> in(std::size_t(size[0]) * size[1] * size[2]);
  for (int z = 0; z < size[2]; ++z)
    for (int y = 0; y < size[1]; ++y)
      for (int x = 0; x < size[0]; ++x)
        in[GxGridPoint::index(x, y, z, size)] = inside(pos(x, y, z));
  for (int z = 0; z < size[2]; ++z)
    for (int y = 0; y < size[1]; ++y)
      for (int x = 0; x < size[0]; ++x) {
        const int c[3] = {x, y, z};
        const auto i = GxGridPoint::index(x, y, z, size);
        for (int d = 0; d < 6; ++d) {
          int q[3] = {x, y, z};
          q[d >> 1] += (d & 1) ? -1 : 1;
          if (q[d >> 1] < 0 || q[d >> 1] >= size[d >> 1]) continue;
          const auto j = GxGridPoint::index(q[0], q[1], q[2], size);
          if (in[i] == in[j]) continue;
          if (in[i] && !bBothEnds) continue;
          // Bisection from this point (t = 0) to the neighbour (t = 1).
          const Vec3 p0 = pos(c[0], c[1], c[2]), p1 = pos(q[0], q[1], q[2]);
          double lo = 0, hi = 1;
          for (int it = 0; it < 40; ++it) {
            const double m = 0.5 * (lo + hi);
            const Vec3 pm{p0[0] + m * (p1[0] - p0[0]), p0[1] + m * (p1[1] - p0[1]),
                          p0[2] + m * (p1[2] - p0[2])};
            (inside(pm) == bool(in[i]) ? lo : hi) = m;
          }
          const int v = std::min(254, std::max(0, int(std::lround(0.5 * (lo + hi) * 254))));
          s._vGrid[i].e[d] = static_cast<GxUInt8>(v);
        }
      }
  // The grid stands in for a completed population.
  s._bGridReady = true;
}

// Grid coordinates of a grid filled over the box (0, 0, 0) .. size - 1.
inline GxBox3<float> unitBox(const GxFixedVec<int, 3>& size) {
  GxBox3<float> b;
  for (int a = 0; a < 3; ++a) {
    b.min[a] = 0.0f;
    b.max[a] = float(size[a] - 1);
  }
  return b;
}

inline Inside boxSolid(Vec3 lo, Vec3 hi) {
  return [=](const Vec3& p) {
    for (int a = 0; a < 3; ++a)
      if (p[a] < lo[a] || p[a] > hi[a]) return false;
    return true;
  };
}
inline Inside sphereSolid(Vec3 c, double r) {
  return [=](const Vec3& p) {
    const double dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
    return dx * dx + dy * dy + dz * dz <= r * r;
  };
}

// A triangle soup: positions and corner triples.
struct Soup {
  std::vector<Vec3> pts;
  std::vector<std::array<int, 3>> tris;
};

// The triangles of every shape below `node`, with the positions of their
// vertex records (in the shapes' own coordinates).
inline Soup soupOf(const GxTopoMesh& mesh) {
  Soup s;
  GxVec<int> corners;
  EXPECT_TRUE(mesh.getTriangles(corners, nullptr, true));
  const float* v = mesh.vtxRecPool()->vtxCoords();
  for (int i = 0; i < mesh.numVtxRecs(); ++i)
    s.pts.push_back({v[3 * i], v[3 * i + 1], v[3 * i + 2]});
  for (std::size_t i = 0; i + 2 < corners.length(); i += 3)
    s.tris.push_back({corners[i], corners[i + 1], corners[i + 2]});
  return s;
}

inline Soup soupOfNode(const GxNode* pNode) {
  Soup all;
  auto* pGroup = dynamic_cast<const GxGroup*>(pNode);
  if (!pGroup) return all;
  for (unsigned i = 0; i < pGroup->numChildren(); ++i) {
    auto* pShape = dynamic_cast<const GxShape*>(pGroup->child(i));
    if (!pShape) continue;
    GxTopoMesh* pTM = nullptr;
    if (!pShape->getTopoMesh(pTM) || !pTM) continue;
    Soup s = soupOf(*pTM);
    const int base = int(all.pts.size());
    all.pts.insert(all.pts.end(), s.pts.begin(), s.pts.end());
    for (auto t : s.tris) all.tris.push_back({t[0] + base, t[1] + base, t[2] + base});
  }
  return all;
}

// What the manifold check found.
struct ManifoldReport {
  int nTris = 0;
  int nBadEdges = 0;  // directed edges used other than once, or without their reverse
  int nShells = 0;    // edge-connected components
  double volume = 0;  // signed; positive for outward normals
};

// Vertices are taken by position, so that records split for normals count
// as one vertex.
inline ManifoldReport checkManifold(const Soup& s) {
  ManifoldReport r;
  std::map<Vec3, int> ids;
  std::vector<int> vid(s.pts.size());
  for (std::size_t i = 0; i < s.pts.size(); ++i)
    vid[i] = ids.emplace(s.pts[i], int(ids.size())).first->second;
  std::map<std::pair<int, int>, std::vector<int>> directed;
  r.nTris = int(s.tris.size());
  for (std::size_t t = 0; t < s.tris.size(); ++t) {
    const auto& tr = s.tris[t];
    for (int k = 0; k < 3; ++k) directed[{vid[tr[k]], vid[tr[(k + 1) % 3]]}].push_back(int(t));
    const Vec3 &a = s.pts[tr[0]], &b = s.pts[tr[1]], &c = s.pts[tr[2]];
    r.volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                 a[2] * (b[0] * c[1] - b[1] * c[0])) /
                6.0;
  }
  std::vector<int> parent(s.tris.size());
  std::iota(parent.begin(), parent.end(), 0);
  std::function<int(int)> find = [&](int x) {
    return parent[x] == x ? x : parent[x] = find(parent[x]);
  };
  for (const auto& [e, ts] : directed) {
    auto rev = directed.find({e.second, e.first});
    if (ts.size() != 1 || rev == directed.end() || rev->second.size() != 1) {
      ++r.nBadEdges;
      continue;
    }
    parent[find(ts[0])] = find(rev->second[0]);
  }
  for (std::size_t t = 0; t < s.tris.size(); ++t)
    if (find(int(t)) == int(t)) ++r.nShells;
  return r;
}

// Distance of p to the surface of the box [lo, hi].
inline double distToBoxSurface(const Vec3& p, const Vec3& lo, const Vec3& hi) {
  double out = 0, in = 1e300;
  bool inside = true;
  for (int a = 0; a < 3; ++a) {
    const double d = std::max({lo[a] - p[a], 0.0, p[a] - hi[a]});
    out += d * d;
    if (p[a] < lo[a] || p[a] > hi[a]) inside = false;
    in = std::min({in, p[a] - lo[a], hi[a] - p[a]});
  }
  return inside ? in : std::sqrt(out);
}

}  // namespace surftest
