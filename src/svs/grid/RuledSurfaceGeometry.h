#pragma once
// Ruled-surface geometry between the poses of one window: the strips that a
// shape's feature edges trace and the faces that touch the envelope of the
// motion. The ruled-surface stage places the shape's vertices at every pose
// of a chunk (vertex x of pose j at index (j - j0) * n + x) and calls these
// builders once per window of at most five intervals; each hands what it
// built to the chunk's triangle-strip mesh with addPrimitives.
#include <cstdint>

#include "host/core/GxFixedVec.h"
#include "host/core/GxVec.h"

class GxTopoMesh;

namespace Gx {

// The source mesh of the feature edges, as read through its internals.
struct RuledSource {
  // Triangle mesh: the corner vertex and opposite half-edge (-1 on a border)
  // of every half-edge; the half-edges of triangle t are 3t, 3t+1, 3t+2.
  const int* paiHEdgeVtx = nullptr;
  const int* paiOppHEdges = nullptr;
  int nTris = 0;
  // Line-strip mesh: the vertex index array (an edge entry i is the segment
  // from entry i to entry i+1).
  const int* paiLineVtx = nullptr;

  bool isTriangles() const { return paiHEdgeVtx != nullptr; }
  // The two vertices of edge entry e.
  void edgeVertices(int e, int& a, int& b) const {
    if (isTriangles()) {
      a = paiHEdgeVtx[e];
      b = paiHEdgeVtx[3 * (e / 3) + (e % 3 + 1) % 3];
    } else {
      a = paiLineVtx[e];
      b = paiLineVtx[e + 1];
    }
  }
};

// The poses a window covers and where their vertices are.
struct RuledWindow {
  const float* pafPos = nullptr;  // positions of the chunk's vertex pool, 3 floats each
  int n = 0;                      // vertex records of the source shape
  int j0 = 0;                     // the chunk's first pose
  int w = 0, wEnd = 0;            // the window's poses w .. wEnd (wEnd - w <= 5)
  // Triangle normals at pose w + i, i = 0 .. wEnd - w (triangle meshes).
  const GxVec<GxFixedVec<float, 3>>* avNormals = nullptr;

  int index(int x, int j) const { return (j - j0) * n + x; }
  GxFixedVec<float, 3> pos(int x, int j) const {
    const float* p = pafPos + 3 * static_cast<std::int64_t>(index(x, j));
    return {p[0], p[1], p[2]};
  }
  const GxFixedVec<float, 3>& normal(int t, int j) const { return avNormals[j - w][t]; }
};

// Strips of the edges viEdges over the window's intervals, in groups of six
// edges per addPrimitives call. A quad whose edge moves entirely in front of,
// or entirely behind, both of its faces at both poses is culled (boundary
// edges and line segments never are); each culled quad adds 2 to nSplits.
bool addEdgeStrips(GxTopoMesh& dst, const RuledSource& src, const RuledWindow& win,
                   const GxVec<int>& viEdges, std::uint32_t& nSplits);

// Faces of a triangle source at the window's poses where they touch the
// envelope of the motion: swept edge-on (both poses of the interval), or
// reversing their motion across their own plane. Poses examined are those
// of the window but its last and but the chunk's first. vuFlags is scratch
// of one entry per triangle.
bool addEnvelopeFaces(GxTopoMesh& dst, const RuledSource& src, const RuledWindow& win,
                      GxVec<std::uint8_t>& vuFlags);

}  // namespace Gx
