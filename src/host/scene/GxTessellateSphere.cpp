/*
 * Builds a unit icosphere by repeatedly splitting the faces of an icosahedron. Each level turns
 * every triangle into four and adds one point per edge, pushed out to the sphere. The work is done
 * in double precision on local vectors, and only the finished points are converted to float and
 * swapped into the caller's vector, so a failure leaves that vector unchanged.
 */
#include "host/scene/GxTessellateSphere.h"

#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "host/core/GxErrorState.h"

bool tessellateSphere(GxVec<GxFixedVec<float, 3>>& points, int level) {
  if (level < 0 || level > 8)
    return GxErrorState::throwStdError("GxHost", "tessellateSphere", "level >= 0 && level <= 8",
                                       GX_SEV_ARGUMENT);
  using V3 = GxFixedVec<double, 3>;
  // The golden ratio, about 1.618, makes all edges between neighbouring corners equally long (2
  // before scaling).
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  const V3 corners[12] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                          {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                          {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  static const int kFaces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                    {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                    {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                    {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  // At level 2 this is 10 * 16 + 2 = 162. Reserving it up front leaves room for every append made
  // in midpoint.
  const std::size_t nFinal = std::size_t(10) * (std::size_t(1) << (2 * level)) + 2;
  GxVec<V3> pts;
  GxVec<int> faces, next;
  if (!pts.reserve(nFinal) || !faces.reserve(std::size_t(20) * 3))
    return GxErrorState::rethrowError();
  for (const V3& c : corners) pts.append(c * (1.0 / c.norm()));
  for (const auto& f : kFaces) faces.append(f, 3);
  for (int l = 0; l < level; ++l) {
    // Maps an edge to its midpoint, so the two faces sharing the edge use one point. At the first
    // level 30 edges add 30 points: 12 + 30 = 42.
    std::unordered_map<std::uint64_t, int> mid;
    auto midpoint = [&](int a, int b) -> int {
      // The smaller index goes into the high half, so edges (5, 11) and (11, 5) give the same key.
      const std::uint64_t key =
          a < b ? (std::uint64_t(a) << 32 | unsigned(b)) : (std::uint64_t(b) << 32 | unsigned(a));
      auto it = mid.find(key);
      if (it != mid.end()) return it->second;
      // The midpoint of a chord lies inside the sphere; dividing by its length moves it onto the
      // surface.
      V3 m = (pts[a] + pts[b]) * 0.5;
      pts.append(m * (1.0 / m.norm()));  // reserved for the final count
      const int i = int(pts.length()) - 1;
      mid.emplace(key, i);
      return i;
    };
    next.clear();
    if (!next.reserve(faces.length() * 4)) return GxErrorState::rethrowError();
    for (std::size_t f = 0; f < faces.length(); f += 3) {
      const int a = faces[f], b = faces[f + 1], c = faces[f + 2];
      // The order of these calls fixes the order in which new points are numbered.
      const int ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
      // Three corner triangles and the middle one, all wound like the parent.
      const int tri[12] = {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca};
      next.append(tri, 12);
    }
    faces.swap(next);
  }
  GxVec<GxFixedVec<float, 3>> out;
  if (!out.reserve(pts.length())) return GxErrorState::rethrowError();
  for (const V3& p : pts) out.append(GxFixedVec<float, 3>(p));
  points.swap(out);
  return true;
}
