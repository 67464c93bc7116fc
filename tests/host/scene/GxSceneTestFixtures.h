#pragma once
// Small meshes and helpers shared by the scene tests.
#include <algorithm>
#include <array>
#include <vector>

#include "host/core/GxSharedPtr.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "host/scene/mesh/GxTriStripTopoMesh.h"

namespace gxtest {

using Tri = std::array<int, 3>;

// A triangle mesh over the given points (3 floats each) and corners.
inline Gx::SharedPtr<GxPolygonTopoMesh> triMesh(const std::vector<float>& xyz,
                                                const std::vector<int>& corners,
                                                GxUInt64 binding = GX_GEOMBIND_VTXCOORD3) {
  Gx::SharedPtr<GxPolygonTopoMesh> m(new GxPolygonTopoMesh(binding));
  m->setUniformPrimSize(3);
  int first = 0;
  m->vtxRecPool()->allocate(int(xyz.size() / 3), &first);
  GxVertexRecordPool::Internals in;
  m->vtxRecPool()->acquireInternals(in);
  std::copy(xyz.begin(), xyz.end(), in.pafVtxCoords);
  std::vector<int> starts;
  for (std::size_t t = 0; t <= corners.size() / 3; ++t) starts.push_back(int(3 * t));
  m->addPrimitives(0, int(corners.size() / 3), starts.data(), corners.data());
  return m;
}

// The unit cube: 8 corners, 12 counter-clockwise triangles seen from outside.
inline Gx::SharedPtr<GxPolygonTopoMesh> cubeMesh() {
  std::vector<float> xyz;
  for (int i = 0; i < 8; ++i)
    for (int a = 0; a < 3; ++a) xyz.push_back(float((i >> a) & 1));
  return triMesh(xyz, {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                       2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5});
}

// An n x n grid of quads in the z = 0 plane, each split into two triangles.
inline Gx::SharedPtr<GxPolygonTopoMesh> gridMesh(int n) {
  std::vector<float> xyz;
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x) xyz.insert(xyz.end(), {float(x), float(y), 0.0f});
  std::vector<int> c;
  auto v = [n](int x, int y) { return y * (n + 1) + x; };
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      c.insert(c.end(),
               {v(x, y), v(x + 1, y), v(x + 1, y + 1), v(x, y), v(x + 1, y + 1), v(x, y + 1)});
  return triMesh(xyz, c);
}

// A triangle rotated so that its smallest corner comes first (the winding
// is kept).
inline Tri canonical(Tri t) {
  while (t[0] > t[1] || t[0] > t[2]) t = {t[1], t[2], t[0]};
  return t;
}

// Every non-degenerate triangle of a mesh, canonical and sorted.
inline std::vector<Tri> sortedTriangles(const GxTopoMesh& m) {
  GxVec<int> c;
  m.getTriangles(c, nullptr, true);
  std::vector<Tri> out;
  for (std::size_t i = 0; i + 2 < c.length(); i += 3)
    out.push_back(canonical({c[i], c[i + 1], c[i + 2]}));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace gxtest
