// The measured report of a result: topology, the BVH of its distance
// queries, and the sampled comparison with the motion (see MeshReport.h).
//
// The BVH is our own: the queries needed are closest point and the sign of a
// point against a closed mesh, a few hundred lines, while the Debian
// candidates bring much more than that (CGAL's AABB tree pulls in its
// kernels and GMP, Embree needs its own ray set-up and gives no closest
// point) for no gain at these sizes.
#include "MeshReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <unordered_map>

#include "host/core/GxErrorState.h"
#include "host/core/GxVec.h"
#include "host/scene/GxPath.h"
#include "host/scene/GxShape.h"
#include "host/scene/GxSimplifier.h"
#include "host/scene/mesh/GxTopoMesh.h"
#include "host/scene/mesh/GxVertexRecordPool.h"
#include "host/scene/mesh/GxMeshLock.h"
#include "svs/SweptVolumeSimplifier.h"

namespace gxcli {
namespace {

const char* const kClass = "MeshReport";
using V3 = std::array<double, 3>;
using Mat4 = GxSquareMatrix<double, 4>;

V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 scale(const V3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const V3& a) { return std::sqrt(dot(a, a)); }
V3 toV3(const std::array<float, 3>& p) { return {p[0], p[1], p[2]}; }
// Treats p as the row vector (x, y, z, 1) times M, so the translation is row 3. The fourth column
// is not used and nothing is divided by w: M must be affine.
V3 place(const V3& p, const Mat4& M) {
  V3 q;
  for (int j = 0; j < 3; ++j)
    q[j] = p[0] * M.m[0][j] + p[1] * M.m[1][j] + p[2] * M.m[2][j] + M.m[3][j];
  return q;
}

// Gives both directions of an edge the same key, with the smaller vertex number in the high half:
// (5, 2) and (2, 5) both become 2 * 2^32 + 5. measureTopology and the edge normals of TriangleBvh
// rely on this.
std::uint64_t edgeKey(int a, int b) {
  if (a > b) std::swap(a, b);
  return (std::uint64_t(std::uint32_t(a)) << 32) | std::uint32_t(b);
}

// Merges vertices at bit-equal positions (-0 taken as 0) while triangles are
// appended to a mesh.
class VertexMerger {
 public:
  // Indexes the vertices that the mesh already has, so shapes appended through separate mergers
  // still share vertices where they meet. The mesh is held by reference and must outlive the
  // merger; vertices added to it other than through add() would be unknown to the index.
  explicit VertexMerger(TriangleMesh& m) : _m(m) {
    for (std::size_t i = 0; i < m.vertices.size(); ++i) _index.emplace(key(m.vertices[i]), int(i));
  }
  int add(const std::array<float, 3>& p) {
    // Offers the current vertex count as the number of p. For a new position the push_back below
    // puts the vertex at exactly that number; for a known one emplace changes nothing and the
    // earlier number is returned.
    auto [it, inserted] = _index.emplace(key(p), int(_m.vertices.size()));
    if (inserted) _m.vertices.push_back(p);
    return it->second;
  }

 private:
  // Equality is that of the bits, in step with the hash. There is no tolerance: positions that
  // differ in the last bit stay two vertices.
  struct Key {
    std::uint32_t b[3];
    bool operator==(const Key& o) const { return std::memcmp(b, o.b, sizeof b) == 0; }
  };
  struct Hash {
    std::size_t operator()(const Key& k) const {
      std::uint64_t h = 1469598103934665603ull;
      for (std::uint32_t x : k.b) h = (h ^ x) * 1099511628211ull;
      return std::size_t(h);
    }
  };
  static Key key(const std::array<float, 3>& p) {
    Key k;
    for (int j = 0; j < 3; ++j) {
      // -0 and 0 compare equal but differ in their sign bit, so without this a seam lying in a
      // coordinate plane could stay open.
      const float f = p[j] == 0.0f ? 0.0f : p[j];
      std::memcpy(&k.b[j], &f, 4);
    }
    return k;
  }
  TriangleMesh& _m;
  std::unordered_map<Key, int, Hash> _index;
};

// Corners are placed in double precision and rounded to float before merging, so those that round
// to the same position become one vertex. A shape without a mesh or vertex pool adds nothing and
// succeeds. A failure part way leaves the triangles appended so far in `out`.
bool appendShape(const GxShape& shape, const Mat4& T, VertexMerger& merger, TriangleMesh& out) {
  const char* op = "collectTriangles";
  GxTopoMesh* pTM = nullptr;
  if (!shape.getTopoMesh(pTM)) return GxErrorState::rethrowError();
  if (!pTM || !pTM->vtxRecPool()) return true;
  // Stays in scope until the function returns, because pCoords below points straight into the
  // mesh's vertex pool.
  GxMeshLock lock(*pTM, false);
  if (!lock.ok()) return GxErrorState::rethrowError();
  if (!T.isFinite())
    return GxErrorState::throwStdError(kClass, op, "A non-finite transform above a shape",
                                       GX_SEV_ARGUMENT);
  GxVec<int> tris;
  if (!pTM->getTriangles(tris, nullptr, true)) return GxErrorState::rethrowError();
  const GxVertexRecordPool& pool = *pTM->vtxRecPool();
  const float* pCoords = pool.vtxCoords();
  const int nRecs = pool.numVtxRecs();
  // A negative determinant means that T mirrors, which turns triangles inside out. Swapping two
  // corners below restores the orientation on which the volume and the sign of distances depend.
  const bool bMirror = T.det3() < 0;
  // The number in `out` of each pool record, -1 until a triangle first uses it. Records that no
  // triangle uses are therefore neither placed, checked nor added.
  std::vector<int> local(std::size_t(nRecs), -1);
  for (std::size_t t = 0; t + 2 < tris.length(); t += 3) {
    std::array<int, 3> c;
    for (int k = 0; k < 3; ++k) {
      const int r = tris[t + k];
      if (r < 0 || r >= nRecs)
        return GxErrorState::throwStdError(kClass, op, "A mesh names a vertex outside its pool",
                                           GX_SEV_INTERNAL);
      if (local[std::size_t(r)] < 0) {
        const float* p = pCoords + 3 * std::size_t(r);
        const V3 q = place({p[0], p[1], p[2]}, T);
        std::array<float, 3> f{float(q[0]), float(q[1]), float(q[2])};
        // Tested after the rounding, since a coordinate that is finite as a double, such as 1e39,
        // becomes infinite as a float.
        if (!std::isfinite(f[0]) || !std::isfinite(f[1]) || !std::isfinite(f[2]))
          return GxErrorState::throwStdError(
              kClass, op, "Non-finite coordinates after the transforms", GX_SEV_ARGUMENT);
        local[std::size_t(r)] = merger.add(f);
      }
      c[std::size_t(k)] = local[std::size_t(r)];
    }
    if (bMirror) std::swap(c[1], c[2]);
    // Merging can bring two corners of a thin triangle to one vertex. Such a triangle is dropped:
    // an edge from a vertex to itself would upset the edge counts of measureTopology.
    if (c[0] != c[1] && c[1] != c[2] && c[0] != c[2]) out.triangles.push_back(c);
  }
  return true;
}

// Closest point of triangle abc to p (after Ericson, Real-Time Collision
// Detection 5.1.5), with the feature it lies on.
V3 closestOnTriangle(const V3& p, const V3& a, const V3& b, const V3& c, int& feature) {
  // `feature` becomes 0 for the face, 1, 2, 3 for the edges ab, bc, ca and 4, 5, 6 for the corners
  // a, b, c. pseudoNormal turns these numbers back into vertices, so the two must change together.
  const V3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return feature = 4, a;
  const V3 bp = sub(p, b);
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return feature = 5, b;
  // vc, and likewise vb and va below, is the unscaled barycentric weight of its corner. When it is
  // not positive, the projection of p lies on or beyond the opposite edge.
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    feature = 1;
    // The quotient is the fraction along ab. With ab = (2, 0, 0) and p at x = 0.5 from a, d1 = 1
    // and d3 = -3, giving 1 / 4 and again x = 0.5.
    return add(a, scale(ab, d1 / (d1 - d3)));
  }
  const V3 cp = sub(p, c);
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return feature = 6, c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) {
    feature = 3;
    return add(a, scale(ac, d2 / (d2 - d6)));
  }
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    feature = 2;
    return add(b, scale(sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  }
  // The three weights add up to the squared length of ab x ac, which is 0 for a triangle without
  // area; the constructor of TriangleBvh leaves those out.
  const double denom = 1.0 / (va + vb + vc);
  feature = 0;
  return add(a, add(scale(ab, vb * denom), scale(ac, vc * denom)));
}

// Squared distance from p to the box, 0 inside it: x = 3 against the interval 0 to 1 contributes 2
// * 2 = 4. Nothing in the box can be nearer than this, which is why closest and measureSweep may
// skip whole boxes by it.
double boxDist2(const V3& p, const V3& lo, const V3& hi) {
  double d2 = 0;
  for (int j = 0; j < 3; ++j) {
    const double d = p[j] < lo[j] ? lo[j] - p[j] : p[j] > hi[j] ? p[j] - hi[j] : 0.0;
    d2 += d * d;
  }
  return d2;
}

}  // namespace

bool collectTriangles(const GxNode& node, TriangleMesh& out) {
  Gx::SharedPtrVec<GxShape> shapes;
  GxVec<GxPath> paths;
  // The traversal's paths take and drop references to the node; the extra
  // reference keeps a node that nobody holds yet from being deleted.
  node._ref();
  bool bOk;
  {
    // The root path has a block of its own so that it is destroyed, and its references dropped,
    // before the extra reference is given back.
    const GxPath root(const_cast<GxNode*>(&node));
    bOk = GxSimplifier::findShapes(root, nullptr, nullptr, shapes, paths);
  }
  if (bOk) {
    // One merger serves all shapes, so separate shapes that touch at equal positions become
    // connected in `out`. Each shape is placed by the transform accumulated over its whole path.
    VertexMerger merger(out);
    for (std::size_t i = 0; bOk && i < shapes.length(); ++i) {
      Mat4 M;
      paths[i].accumulateTransforms(0, int(paths[i].length()) - 1, M);
      bOk = appendShape(*shapes[i], M, merger, out);
    }
  } else {
    GxErrorState::rethrowError();
  }
  // Shapes and paths must let go first, while the extra reference still protects the node.
  // _unrefNoDelete then takes that reference away without deleting, so a node that came without an
  // owner goes back to the caller alive.
  shapes.clear();
  paths.clear();
  node._unrefNoDelete();
  return bOk;
}

// Counts the triangles as the meshes list them. Nothing is placed or merged, so the count includes
// those that collectTriangles would drop as collapsed. n doubles as the failure mark: -1 ends the
// loop, still passes through the release of the references, and is returned.
long long countTriangles(const GxNode& node) {
  Gx::SharedPtrVec<GxShape> shapes;
  GxVec<GxPath> paths;
  node._ref();
  long long n = 0;
  {
    const GxPath root(const_cast<GxNode*>(&node));
    if (!GxSimplifier::findShapes(root, nullptr, nullptr, shapes, paths)) n = -1;
  }
  for (std::size_t i = 0; n >= 0 && i < shapes.length(); ++i) {
    GxTopoMesh* pTM = nullptr;
    if (!shapes[i]->getTopoMesh(pTM)) {
      n = -1;
      break;
    }
    if (!pTM || !pTM->vtxRecPool()) continue;
    GxMeshLock lock(*pTM, false);
    GxVec<int> tris;
    if (!lock.ok() || !pTM->getTriangles(tris, nullptr, true)) {
      n = -1;
      break;
    }
    n += static_cast<long long>(tris.length() / 3);
  }
  shapes.clear();
  paths.clear();
  node._unrefNoDelete();
  if (n < 0) GxErrorState::rethrowError();
  return n;
}

bool collectShapeTriangles(const GxShape& shape, const GxSquareMatrix<double, 4>& T,
                           TriangleMesh& out) {
  VertexMerger merger(out);
  return appendShape(shape, T, merger, out);
}

TopologyReport measureTopology(const TriangleMesh& mesh) {
  TopologyReport r;
  // Per edge: how many triangles use it and the sum of their directions
  // (+1 from the smaller vertex number to the larger, -1 back).
  struct Use {
    int count = 0, dir = 0;
  };
  std::unordered_map<std::uint64_t, Use> edges;
  // A closed mesh has three edges for every two triangles, so twice the triangle count usually
  // avoids rehashing.
  edges.reserve(mesh.triangles.size() * 2);
  std::vector<int> parent(mesh.vertices.size());
  std::iota(parent.begin(), parent.end(), 0);
  // Finds the representative of v's connected set. On the way each visited vertex is relinked to
  // its grandparent, which keeps later searches short.
  auto find = [&](int v) {
    while (parent[std::size_t(v)] != v)
      v = parent[std::size_t(v)] = parent[std::size_t(parent[std::size_t(v)])];
    return v;
  };
  std::vector<bool> used(mesh.vertices.size(), false);
  double vol6 = 0;
  for (const auto& t : mesh.triangles) {
    for (int k = 0; k < 3; ++k) {
      const int a = t[std::size_t(k)], b = t[std::size_t((k + 1) % 3)];
      Use& u = edges[edgeKey(a, b)];
      ++u.count;
      // Two neighbours of matching orientation run along their common edge in opposite directions
      // and cancel to 0; if one is flipped, the sum is 2 or -2.
      u.dir += a < b ? 1 : -1;
      used[std::size_t(a)] = true;
      // Connection goes through vertices, so two bodies that touch at a single merged vertex count
      // as one shell.
      const int ra = find(a), rb = find(b);
      if (ra != rb) parent[std::size_t(ra)] = rb;
    }
    // Adds six times the signed volume of the tetrahedron from the origin to the triangle. Over a
    // closed surface with outward orientation the parts outside cancel: for the corner tetrahedron
    // with unit legs just the slanted face contributes, 1, and the volume is 1 / 6. For an open
    // surface the sum depends on where the origin lies.
    vol6 +=
        dot(toV3(mesh.vertices[std::size_t(t[0])]),
            cross(toV3(mesh.vertices[std::size_t(t[1])]), toV3(mesh.vertices[std::size_t(t[2])])));
  }
  for (const auto& [key, u] : edges) {
    // Each edge falls into one class at most; orientation is judged for edges with exactly two
    // triangles, where a sum of 0 has a clear meaning.
    if (u.count == 1)
      ++r.boundaryEdges;
    else if (u.count > 2)
      ++r.nonManifoldEdges;
    else if (u.dir != 0)
      ++r.inconsistentEdges;
  }
  // Each connected set has one vertex that is its own representative. A vertex without triangles
  // is also its own, so `used` keeps it from counting as a shell.
  for (std::size_t v = 0; v < mesh.vertices.size(); ++v)
    if (used[v] && find(int(v)) == int(v)) ++r.shells;
  r.volume = vol6 / 6.0;
  // An empty mesh has no bad edges either, hence the separate test that there are triangles.
  r.closed = !mesh.triangles.empty() && r.boundaryEdges == 0 && r.nonManifoldEdges == 0 &&
             r.inconsistentEdges == 0;
  return r;
}

// ---- TriangleBvh ----

TriangleBvh::TriangleBvh(const TriangleMesh& mesh, bool bSigned) {
  // Vertex and edge normals are gathered for signed queries alone. A tree built with bSigned false
  // serves closest and crossings, while signedDistance needs one built with true.
  if (bSigned) _vtxN.assign(mesh.vertices.size(), V3{0, 0, 0});
  std::unordered_map<std::uint64_t, V3> edgeN;
  for (const auto& t : mesh.triangles) {
    const std::array<V3, 3> c{toV3(mesh.vertices[std::size_t(t[0])]),
                              toV3(mesh.vertices[std::size_t(t[1])]),
                              toV3(mesh.vertices[std::size_t(t[2])])};
    const V3 n = cross(sub(c[1], c[0]), sub(c[2], c[0]));
    const double len = norm(n);
    // A triangle without area has no normal. The negated comparison also catches NaN. Skipped
    // triangles get no entry, so the tree's triangle numbers can differ from the mesh's; _triVtx
    // keeps the mesh's vertex numbers for the normals.
    if (!(len > 0) || !std::isfinite(len)) continue;
    const V3 un = scale(n, 1.0 / len);
    _tri.push_back(c);
    _triVtx.push_back(t);
    _faceN.push_back(un);
    for (int k = 0; bSigned && k < 3; ++k) {
      const V3 e1 = sub(c[std::size_t((k + 1) % 3)], c[std::size_t(k)]);
      const V3 e2 = sub(c[std::size_t((k + 2) % 3)], c[std::size_t(k)]);
      const double cosA = dot(e1, e2) / (norm(e1) * norm(e2));
      // Rounding can push the cosine slightly beyond 1 in size, for which acos would give NaN.
      const double angle = std::acos(std::clamp(cosA, -1.0, 1.0));
      V3& vn = _vtxN[std::size_t(t[std::size_t(k)])];
      // Each face counts by its angle at the vertex, so the way a flat region is cut does not
      // matter: a square corner split into two 45 degree triangles weighs the same as one of 90
      // degrees.
      vn = add(vn, scale(un, angle));
      V3& en = edgeN[edgeKey(t[std::size_t(k)], t[std::size_t((k + 1) % 3)])];
      // The sum of the unit normals of the faces at the edge. It is not scaled to unit length,
      // since signedDistance uses nothing but the sign of a product with it.
      en = add(en, un);
    }
  }
  // Sorted by key because pseudoNormal finds an edge by binary search in _edgeKey and takes the
  // normal at the same position of _edgeN.
  std::vector<std::pair<std::uint64_t, V3>> sorted(edgeN.begin(), edgeN.end());
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [k, n] : sorted) {
    _edgeKey.push_back(k);
    _edgeN.push_back(n);
  }
  _order.resize(_tri.size());
  std::iota(_order.begin(), _order.end(), 0);
  if (!_tri.empty()) {
    // Every leaf holds at least one triangle, so a tree over n triangles has at most 2n - 1 nodes.
    _nodes.reserve(2 * _tri.size());
    build(0, int(_tri.size()), 0);
  }
}

// Builds the subtree over the stretch of _order from `first` on and returns its node number.
// Reordering stays inside that stretch, so a leaf can name its triangles by a start and a count
// while the triangle arrays stay in place. The first call makes node 0, where the searches start.
int TriangleBvh::build(int first, int count, int depth) {
  const int iNode = int(_nodes.size());
  _nodes.emplace_back();
  V3 lo{HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int i = first; i < first + count; ++i)
    for (const V3& c : _tri[std::size_t(_order[std::size_t(i)])])
      for (int j = 0; j < 3; ++j) {
        lo[j] = std::min(lo[j], c[j]);
        hi[j] = std::max(hi[j], c[j]);
      }
  _nodes[std::size_t(iNode)].lo = lo;
  _nodes[std::size_t(iNode)].hi = hi;
  // The depth limit also bounds the fixed stacks of the searches. A visit takes one entry and adds
  // at most two, so with inner nodes no deeper than 60 at most 62 entries are waiting, well below
  // 128.
  if (count <= 4 || depth > 60) {
    _nodes[std::size_t(iNode)].first = first;
    _nodes[std::size_t(iNode)].count = count;
    return iNode;
  }
  // The split of the surface-area heuristic over 16 bins of the triangles'
  // centres per axis: long thin triangles (re-tessellated planar regions)
  // then end up in boxes that overlap little. Falls back to the median of
  // the longest axis when no split is cheaper than a leaf.
  constexpr int kBins = 16;
  // The bins divide the range of the centres, not the box of the triangles, so that they are not
  // wasted on space where no centre lies.
  V3 clo{HUGE_VAL, HUGE_VAL, HUGE_VAL}, chi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  auto centre = [&](int t, int axis) {
    const auto& c = _tri[std::size_t(t)];
    return (c[0][std::size_t(axis)] + c[1][std::size_t(axis)] + c[2][std::size_t(axis)]) / 3.0;
  };
  for (int i = first; i < first + count; ++i)
    for (int j = 0; j < 3; ++j) {
      const double c = centre(_order[std::size_t(i)], j);
      clo[j] = std::min(clo[j], c);
      chi[j] = std::max(chi[j], c);
    }
  // Half the surface area of the box; the missing factor 2 is common to all compared costs.
  auto area = [](const V3& a, const V3& b) {
    const V3 e = sub(b, a);
    return e[0] * e[1] + e[1] * e[2] + e[2] * e[0];
  };
  // The cost of leaving the node whole, which a split has to beat.
  double bestCost = double(count) * area(lo, hi);
  int bestAxis = -1, bestBin = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const double span = chi[axis] - clo[axis];
    // With all centres at one coordinate there is nothing to split along this axis, and the bin
    // formula would divide by zero.
    if (!(span > 0)) continue;
    struct Bin {
      int n = 0;
      V3 lo{HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    } bins[kBins];
    for (int i = first; i < first + count; ++i) {
      const int t = _order[std::size_t(i)];
      // With centres from 0 to 8, a centre at 3.2 gives 3.2 / 8 * 16 = 6.4, bin 6. The largest
      // centre would give 16 and is put into bin 15.
      const int b = std::min(kBins - 1, int((centre(t, axis) - clo[axis]) / span * kBins));
      ++bins[b].n;
      for (const V3& c : _tri[std::size_t(t)])
        for (int j = 0; j < 3; ++j) {
          bins[b].lo[j] = std::min(bins[b].lo[j], c[j]);
          bins[b].hi[j] = std::max(bins[b].hi[j], c[j]);
        }
    }
    // Costs of the splits after bin k, from the left and from the right.
    double leftCost[kBins];
    Bin acc;
    for (int k = 0; k < kBins - 1; ++k) {
      acc.n += bins[k].n;
      for (int j = 0; j < 3; ++j) {
        acc.lo[j] = std::min(acc.lo[j], bins[k].lo[j]);
        acc.hi[j] = std::max(acc.hi[j], bins[k].hi[j]);
      }
      // An empty group still has the inverted infinite box, and 0 times its infinite area would be
      // NaN, so its cost is set to 0 directly.
      leftCost[k] = acc.n ? acc.n * area(acc.lo, acc.hi) : 0.0;
    }
    acc = Bin();
    for (int k = kBins - 1; k > 0; --k) {
      acc.n += bins[k].n;
      for (int j = 0; j < 3; ++j) {
        acc.lo[j] = std::min(acc.lo[j], bins[k].lo[j]);
        acc.hi[j] = std::max(acc.hi[j], bins[k].hi[j]);
      }
      const double cost = leftCost[k - 1] + (acc.n ? acc.n * area(acc.lo, acc.hi) : 0.0);
      // Bin k is the first bin of the right side. Splits that leave one side empty are passed
      // over, as they would not make the problem smaller.
      if (acc.n < count && acc.n > 0 && cost < bestCost) {
        bestCost = cost;
        bestAxis = axis;
        bestBin = k;
      }
    }
  }
  int half;
  if (bestAxis >= 0) {
    const double span = chi[bestAxis] - clo[bestAxis];
    const auto mid =
        std::partition(_order.begin() + first, _order.begin() + first + count, [&](int t) {
          // The same expression as in the binning, so each triangle lands on the side for which
          // its cost was counted.
          return std::min(kBins - 1, int((centre(t, bestAxis) - clo[bestAxis]) / span * kBins)) <
                 bestBin;
        });
    half = int(mid - (_order.begin() + first));
  } else {
    // Taken when no split was cheaper, for instance when all centres coincide. nth_element puts
    // the smaller half in front without the expense of a full sort.
    const V3 ext = sub(hi, lo);
    const int axis = ext[0] >= ext[1] && ext[0] >= ext[2] ? 0 : ext[1] >= ext[2] ? 1 : 2;
    half = count / 2;
    std::nth_element(_order.begin() + first, _order.begin() + first + half,
                     _order.begin() + first + count,
                     [&](int a, int b) { return centre(a, axis) < centre(b, axis); });
  }
  // Both halves must hold something, or the recursion would be handed the same range again.
  if (half <= 0 || half >= count) half = count / 2;
  const int left = build(first, half, depth + 1);
  const int right = build(first + half, count - half, depth + 1);
  // The links are set through the node number rather than a reference kept across the recursion,
  // because the recursion appends to _nodes.
  _nodes[std::size_t(iNode)].left = left;
  _nodes[std::size_t(iNode)].right = right;
  return iNode;
}

TriangleBvh::Hit TriangleBvh::closest(const std::array<double, 3>& p, double maxDist2) const {
  Hit best;
  // The search limit is also the first best value, and a hit must be strictly nearer. When nothing
  // is, the hit keeps its initial triangle number, which callers recognise as negative.
  best.dist2 = maxDist2;
  if (_nodes.empty()) return best;
  int stack[128];
  int n = 0;
  stack[n++] = 0;
  while (n > 0) {
    const Node& nd = _nodes[std::size_t(stack[--n])];
    // Tested when the node is taken from the stack, not when it is pushed, since the best distance
    // may have shrunk in between.
    if (boxDist2(p, nd.lo, nd.hi) >= best.dist2) continue;
    if (nd.left < 0) {
      for (int i = nd.first; i < nd.first + nd.count; ++i) {
        const int t = _order[std::size_t(i)];
        const auto& c = _tri[std::size_t(t)];
        int feature = 0;
        const V3 q = closestOnTriangle(p, c[0], c[1], c[2], feature);
        const V3 d = sub(p, q);
        const double d2 = dot(d, d);
        if (d2 < best.dist2) {
          best.dist2 = d2;
          best.tri = t;
          best.feature = feature;
          best.point = q;
        }
      }
      continue;
    }
    // The nearer child is searched first (pushed last).
    const Node& l = _nodes[std::size_t(nd.left)];
    const Node& r = _nodes[std::size_t(nd.right)];
    const bool leftFirst = boxDist2(p, l.lo, l.hi) <= boxDist2(p, r.lo, r.hi);
    stack[n++] = leftFirst ? nd.right : nd.left;
    stack[n++] = leftFirst ? nd.left : nd.right;
  }
  return best;
}

// Translates a feature back to mesh vertices: 5 is corner 1, 2 is the edge from corner 1 to 2, and
// 3 is the edge from corner 2 back to 0, by way of 3 % 3. The hit must name a triangle. Vertex and
// edge normals are not of unit length.
std::array<double, 3> TriangleBvh::pseudoNormal(const Hit& h) const {
  const auto& tv = _triVtx[std::size_t(h.tri)];
  if (h.feature >= 4) return _vtxN[std::size_t(tv[std::size_t(h.feature - 4)])];
  if (h.feature >= 1) {
    const int a = tv[std::size_t(h.feature - 1)], b = tv[std::size_t(h.feature % 3)];
    const auto it = std::lower_bound(_edgeKey.begin(), _edgeKey.end(), edgeKey(a, b));
    if (it != _edgeKey.end() && *it == edgeKey(a, b))
      return _edgeN[std::size_t(it - _edgeKey.begin())];
  }
  return _faceN[std::size_t(h.tri)];
}

// Negative inside a closed mesh of outward orientation, positive outside and 0 on the surface.
// When the nearest point lies on an edge or corner, the normal of one adjoining face could give
// the wrong sign, so the combined normal of that feature is used. A tree without triangles gives
// infinity.
double TriangleBvh::signedDistance(const std::array<double, 3>& p) const {
  const Hit h = closest(p);
  if (h.tri < 0) return std::numeric_limits<double>::infinity();
  const double d = std::sqrt(h.dist2);
  return dot(sub(p, h.point), pseudoNormal(h)) < 0 ? -d : d;
}

// Counts the triangles that the ray from p meets, from either side. All of them are needed for the
// parity, so there is no early end at the nearest hit. `dir` need not have unit length, but its
// components must not be 0: an infinite inverse times 0 would be NaN in the box test.
int TriangleBvh::crossings(const std::array<double, 3>& p, const std::array<double, 3>& dir) const {
  if (_nodes.empty()) return 0;
  const V3 inv{1.0 / dir[0], 1.0 / dir[1], 1.0 / dir[2]};
  int n = 0, count = 0;
  int stack[128];
  stack[n++] = 0;
  while (n > 0) {
    const Node& nd = _nodes[std::size_t(stack[--n])];
    // Slab test of the ray (t >= 0) against the node's box.
    double t0 = 0, t1 = HUGE_VAL;
    for (int j = 0; j < 3; ++j) {
      double a = (nd.lo[j] - p[j]) * inv[j], b = (nd.hi[j] - p[j]) * inv[j];
      if (a > b) std::swap(a, b);
      // t0 and t1 keep the part of the ray common to all three slabs. As t0 starts at 0, boxes
      // behind p are left with an empty range.
      t0 = std::max(t0, a);
      t1 = std::min(t1, b);
    }
    if (t0 > t1) continue;
    if (nd.left >= 0) {
      stack[n++] = nd.left;
      stack[n++] = nd.right;
      continue;
    }
    for (int i = nd.first; i < nd.first + nd.count; ++i) {
      // Moller-Trumbore, hits at t > 0 only.
      const auto& c = _tri[std::size_t(_order[std::size_t(i)])];
      const V3 e1 = sub(c[1], c[0]), e2 = sub(c[2], c[0]);
      const V3 pv = cross(dir, e2);
      const double det = dot(e1, pv);
      // The ray runs parallel to the triangle's plane, and the division below would have no
      // meaning.
      if (det == 0) continue;
      const double invDet = 1.0 / det;
      const V3 tv = sub(p, c[0]);
      const double u = dot(tv, pv) * invDet;
      if (u < 0 || u > 1) continue;
      const V3 qv = cross(tv, e1);
      const double v = dot(dir, qv) * invDet;
      if (v < 0 || u + v > 1) continue;
      if (dot(e2, qv) * invDet > 0) ++count;
    }
  }
  return count;
}

// An odd number of crossings means inside a closed surface, but a ray through an edge or corner
// may be counted twice or not at all. Two directions must agree on inside: a mistaken "outside"
// just costs measureSweep a distance query, while a mistaken "inside" would drop a sample.
bool TriangleBvh::insideByRays(const std::array<double, 3>& p) const {
  static const V3 kDirA{0.5773, 0.5802, 0.5747}, kDirB{-0.6123, 0.3107, -0.7271};
  return (crossings(p, kDirA) & 1) && (crossings(p, kDirB) & 1);
}

// ---- the sweep report ----

bool generatorMotions(const Gx::SweptVolumeSimplifier& svs, std::vector<GeneratorMotion>& out) {
  out.clear();
  const std::size_t n = svs._vvspUsrShapes.length();
  // The list of paths may be longer than the others but not shorter, as path g is read for every
  // generator g below.
  if (svs._vvUsrXforms.length() != n || svs._vspSweepPath.length() < n)
    return GxErrorState::throwStdError(kClass, "generatorMotions",
                                       "The simplifier's generator lists differ in length",
                                       GX_SEV_INTERNAL);
  out.resize(n);
  for (std::size_t g = 0; g < n; ++g) {
    const auto& shapes = svs._vvspUsrShapes[g];
    const auto& xforms = svs._vvUsrXforms[g];
    // All shapes of a generator go into one mesh, where they share vertices. Null shapes are
    // skipped, and the shorter of the two lists ends the loop. A failure leaves `out` partly
    // filled.
    for (std::size_t s = 0; s < shapes.length() && s < xforms.length(); ++s)
      if (shapes[s] && !collectShapeTriangles(*shapes[s], xforms[s], out[g].mesh)) return false;
    out[g].path = svs._vspSweepPath[g];
  }
  return true;
}

bool measureSweep(const TriangleMesh& result, const std::vector<GeneratorMotion>& generators,
                  double tolerance, SweepReport& out, const SweepReportOptions& options) {
  // The poses are evaluated once and serve both measurements: posed generators against the result
  // for `missed`, then result vertices against the posed generators for `excess`. `out` is
  // assigned at the very end, so a refused or failed call leaves it unchanged.
  const char* op = "measureSweep";
  auto refuse = [&](const char* text) {
    return GxErrorState::throwStdError(kClass, op, text, GX_SEV_ARGUMENT);
  };
  if (result.triangles.empty()) return refuse("The result has no triangles");
  if (generators.empty()) return refuse("There are no generators to measure against");
  // Written as a negation so that a NaN tolerance is refused as well.
  if (!(tolerance >= 0) || !std::isfinite(tolerance)) return refuse("tolerance >= 0");
  // At least two poses are required because the path parameter is k / (poses - 1); five poses give
  // 0, 0.25, 0.5, 0.75 and 1.
  if (options.poses < 2 || options.pointsPerGenerator < 0)
    return refuse("options.poses >= 2 && options.pointsPerGenerator >= 0");
  for (const GeneratorMotion& g : generators) {
    if (!g.path) return refuse("A generator has no sweep path");
    if (g.mesh.triangles.empty()) return refuse("A generator has no triangles");
  }

  SweepReport r;
  r.topo = measureTopology(result);
  r.tolerance = tolerance;
  const int nPoses = options.poses;
  std::vector<std::vector<Mat4>> poses(generators.size(), std::vector<Mat4>(std::size_t(nPoses)));
  for (std::size_t g = 0; g < generators.size(); ++g)
    for (int k = 0; k < nPoses; ++k)
      if (!generators[g].path->evaluate(double(k) / double(nPoses - 1), poses[g][std::size_t(k)]))
        return GxErrorState::rethrowError();

  // missed: samples of every posed generator surface against the result.
  const TriangleBvh resultBvh(result);
  std::mt19937 rng(12345u);  // fixed seed: the same report for the same run
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  std::size_t nSamples = 0;
  for (std::size_t g = 0; g < generators.size(); ++g) {
    const TriangleMesh& m = generators[g].mesh;
    std::vector<V3> local;
    local.reserve(m.vertices.size() + std::size_t(options.pointsPerGenerator));
    for (const auto& v : m.vertices) local.push_back(toV3(v));
    // Running sum of triangle areas, which turns a uniform number into a choice of triangle in
    // proportion to its area.
    std::vector<double> cumArea;
    double total = 0;
    for (const auto& t : m.triangles) {
      const V3 a = toV3(m.vertices[std::size_t(t[0])]);
      total += 0.5 * norm(cross(sub(toV3(m.vertices[std::size_t(t[1])]), a),
                                sub(toV3(m.vertices[std::size_t(t[2])]), a)));
      cumArea.push_back(total);
    }
    for (int i = 0; total > 0 && i < options.pointsPerGenerator; ++i) {
      const double u = uni(rng) * total;
      // Finds the first sum greater than u: for sums 2, 3, 7 and u = 2.5 that is triangle 1. A
      // triangle without area repeats the sum before it and is passed over. The min below covers a
      // u that rounds up to the total.
      const std::size_t t =
          std::size_t(std::upper_bound(cumArea.begin(), cumArea.end(), u) - cumArea.begin());
      const auto& tri = m.triangles[std::min(t, m.triangles.size() - 1)];
      // The square root spreads the points evenly; without it they would crowd towards corner a.
      // Drawing 0.25 and 0.5 gives s = 0.5 and the weights 0.5, 0.25 and 0.25.
      const double s = std::sqrt(uni(rng)), w = uni(rng);
      const V3 a = toV3(m.vertices[std::size_t(tri[0])]), b = toV3(m.vertices[std::size_t(tri[1])]),
               c = toV3(m.vertices[std::size_t(tri[2])]);
      local.push_back(add(scale(a, 1 - s), add(scale(b, s * (1 - w)), scale(c, s * w))));
    }
    // Most samples lie deep inside a good result, where the nearest point is
    // costly to find and does not matter: the rays rule them out first.
    for (const Mat4& M : poses[g])
      for (const V3& p : local) {
        const V3 q = place(p, M);
        if (resultBvh.insideByRays(q)) continue;
        const double sd = resultBvh.signedDistance(q);
        if (sd > r.missedMax) r.missedMax = sd;
      }
    // Counts every sample, including those that the rays ruled out without a distance query.
    nSamples += local.size() * std::size_t(nPoses);
  }

  // excess: each result vertex against the posed surfaces. Up to
  // options.maxCombinedTriangles posed triangles in all, they are placed into
  // one mesh and searched at once. Beyond, the memory stays that of the
  // generators: each pose is searched on its own, nearest box first and
  // skipped once its box is farther than the best distance found, the vertex
  // taken into the generator's frame by the pose's inverse (the poses are
  // rigid, so distances are kept).
  std::size_t nPosedTris = 0, nPosed = 0;
  for (const auto& g : generators) {
    nPosedTris += g.mesh.triangles.size() * std::size_t(nPoses);
    nPosed += std::size_t(nPoses);
  }
  if (nPosedTris <= options.maxCombinedTriangles) {
    TriangleMesh all;
    all.vertices.reserve(nPosed * 8);
    all.triangles.reserve(nPosedTris);
    for (std::size_t g = 0; g < generators.size(); ++g)
      for (const Mat4& M : poses[g]) {
        // Each posed copy is appended with its own vertices. For a generator of 8 vertices the
        // fourth copy starts at 24, and its triangle (0, 1, 2) becomes (24, 25, 26).
        const int base = int(all.vertices.size());
        for (const auto& v : generators[g].mesh.vertices) {
          const V3 q = place(toV3(v), M);
          all.vertices.push_back({float(q[0]), float(q[1]), float(q[2])});
        }
        for (const auto& t : generators[g].mesh.triangles)
          all.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
      }
    const TriangleBvh posedBvh(all, false);
    for (const auto& vf : result.vertices) {
      const auto h = posedBvh.closest(toV3(vf));
      // This distance has no sign: a vertex counts by how far it is from the nearest posed
      // surface, on whichever side it lies.
      if (h.tri >= 0) r.excessMax = std::max(r.excessMax, std::sqrt(h.dist2));
    }
  } else {
    // One generator at one pose: `g` selects the tree, `inv` takes a result vertex into the
    // generator's frame, and the box encloses the posed generator in the result's frame.
    struct Pose {
      std::size_t g;
      Mat4 inv;
      V3 lo, hi;
    };
    std::vector<Pose> posed;
    std::vector<TriangleBvh> genBvh;
    genBvh.reserve(generators.size());
    for (std::size_t g = 0; g < generators.size(); ++g) {
      genBvh.emplace_back(generators[g].mesh, false);
      V3 lo{HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
      for (const auto& v : generators[g].mesh.vertices)
        for (int j = 0; j < 3; ++j) {
          lo[j] = std::min(lo[j], double(v[j]));
          hi[j] = std::max(hi[j], double(v[j]));
        }
      for (const Mat4& M : poses[g]) {
        Pose p{g, M.inverse(), {HUGE_VAL, HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}};
        // The bits of `corner` choose low or high per axis; 5 is binary 101, so high x, low y,
        // high z. The box around the eight placed corners encloses the posed mesh, though not
        // always tightly.
        for (int corner = 0; corner < 8; ++corner) {
          const V3 q = place(
              {corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2]},
              M);
          for (int j = 0; j < 3; ++j) {
            p.lo[j] = std::min(p.lo[j], q[j]);
            p.hi[j] = std::max(p.hi[j], q[j]);
          }
        }
        posed.push_back(p);
      }
    }
    std::vector<std::pair<double, std::size_t>> order(posed.size());
    for (const auto& vf : result.vertices) {
      const V3 v = toV3(vf);
      for (std::size_t i = 0; i < posed.size(); ++i)
        order[i] = {boxDist2(v, posed[i].lo, posed[i].hi), i};
      std::sort(order.begin(), order.end());
      double best2 = HUGE_VAL;
      // In ascending order of box distance, so once one box is no nearer than the best hit, none
      // of the remaining ones can improve it.
      for (const auto& [lb2, i] : order) {
        if (lb2 >= best2) break;
        // Passing best2 as the limit prunes the search from its start and means that a hit, if
        // there is one, is an improvement.
        const auto h = genBvh[posed[i].g].closest(place(v, posed[i].inv), best2);
        if (h.tri >= 0) best2 = h.dist2;
      }
      if (std::isfinite(best2)) r.excessMax = std::max(r.excessMax, std::sqrt(best2));
    }
  }

  std::size_t nGenTris = 0;
  for (const auto& g : generators) nGenTris += g.mesh.triangles.size();
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "%zu generator(s) at %d evenly spaced path parameters from 0 to 1: %zu surface "
                "samples (every vertex plus %d area-weighted points per generator at each pose) "
                "against the result; the result's %zu vertices against the %zu posed surfaces "
                "(%zu generator triangles at each pose)",
                generators.size(), nPoses, nSamples, options.pointsPerGenerator,
                result.vertices.size(), nPosed, nGenTris);
  r.samples = buf;
  out = std::move(r);
  return true;
}

// A list of name and value pairs becomes a JSON object. An infinite distance, as from a result
// made of degenerate triangles alone, is written as null when the object is dumped.
nlohmann::json toJson(const SweepReport& r) {
  return {{"closed", r.topo.closed},
          {"boundary_edges", r.topo.boundaryEdges},
          {"nonmanifold_edges", r.topo.nonManifoldEdges},
          {"inconsistent_edges", r.topo.inconsistentEdges},
          {"shells", r.topo.shells},
          {"volume", r.topo.volume},
          {"missed_max", r.missedMax},
          {"excess_max", r.excessMax},
          {"tolerance", r.tolerance},
          {"samples", r.samples}};
}

std::string formatReport(const SweepReport& r) {
  char buf[1024];
  // The limit itself counts as within. Infinity exceeds any finite tolerance, and NaN fails the
  // comparison, so both read OUTSIDE.
  const auto verdict = [&](double d) { return d <= r.tolerance ? "within" : "OUTSIDE"; };
  std::snprintf(
      buf, sizeof buf,
      "report:\n"
      "  surface:  %s (%ld boundary, %ld non-manifold, %ld inconsistently oriented edges), "
      "%d shell(s), volume %.6g\n"
      "  missed:   %.6g (the swept volume beyond the result; %s the tolerance %.6g)\n"
      "  excess:   %.6g (the result beyond the motion; %s the tolerance)\n"
      "  sampled:  %s\n",
      r.topo.closed ? "closed" : "open", r.topo.boundaryEdges, r.topo.nonManifoldEdges,
      r.topo.inconsistentEdges, r.topo.shells, r.topo.volume, r.missedMax, verdict(r.missedMax),
      r.tolerance, r.excessMax, verdict(r.excessMax), r.samples.c_str());
  return buf;
}

}  // namespace gxcli
