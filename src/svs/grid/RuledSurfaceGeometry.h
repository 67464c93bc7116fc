#pragma once
// Ruled-surface geometry between the poses of one window: the strips that a
// shape's feature edges trace and the faces that touch the envelope of the
// motion. The ruled-surface stage places the shape's vertices at every pose
// of a chunk (vertex x of pose j at index (j - j0) * n + x) and calls these
// builders once per window of at most five intervals; each hands what it
// built to the chunk's triangle-strip mesh with addPrimitives.
#include <cstdint>

#include "host/core/GxFixedVec.h"
#include "host/core/GxSquareMatrix.h"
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
  // Records per pose in the pool: the shape's n, then the split points of
  // its long edges (EdgeSplits); 0 when there are none.
  int nStride = 0;
  int j0 = 0;           // the chunk's first pose
  int w = 0, wEnd = 0;  // the window's poses w .. wEnd (wEnd - w <= 5)
  // Triangle normals at pose w + i, i = 0 .. wEnd - w (triangle meshes).
  const GxVec<GxFixedVec<float, 3>>* avNormals = nullptr;

  int stride() const { return nStride > 0 ? nStride : n; }
  int index(int x, int j) const { return (j - j0) * stride() + x; }
  GxFixedVec<float, 3> pos(int x, int j) const {
    const float* p = pafPos + 3 * static_cast<std::int64_t>(index(x, j));
    return {p[0], p[1], p[2]};
  }
  const GxFixedVec<float, 3>& normal(int t, int j) const { return avNormals[j - w][t]; }
};

// Long edges cut into pieces. A ruled quad between two poses is drawn as two
// flat triangles, which leave the surface the edge sweeps by up to a quarter
// of its twist |(a - b) at one pose - (a - b) at the next|; the twist, and
// so the error, grows with the edge's length and its turn per pose. An edge
// cut into k pieces twists k times less, so each edge is cut into as many
// pieces as bring a quarter of its largest twist in a chunk within the given
// tolerance (at most kMaxPieces). The inner points of edge entry i sit in
// every pose after the shape's n records, at n + aiFirst[i] onwards; their
// positions are interpolated between the posed ends, which is exact for
// affine poses.
struct EdgeSplits {
  static constexpr int kMaxPieces = 16;
  GxVec<int> viPieces;  // per edge entry: the number of pieces, 1 when whole
  GxVec<int> viFirst;   // per edge entry: its first inner point after the n records
  int nInner = 0;       // inner points per pose

  // Plans the cuts of viEdges for the poses j0 .. j1 of a chunk, given the
  // shape's coordinates (3 floats per record) and the pose matrices (row
  // vectors, the linear part in rows 0 to 2). A tolerance not above 0 cuts
  // nothing.
  bool plan(const RuledSource& src, const GxVec<int>& viEdges, const float* pafSrc,
            const GxSquareMatrix<float, 4>* pPoses, int j0, int j1, float fTol);
  // Writes the inner points of every pose of the window's chunk, poses j0 .. j1,
  // once the shape's own records are placed.
  void place(const RuledSource& src, const GxVec<int>& viEdges, float* pafPos, int n, int j0,
             int j1) const;
};

// Strips of the edges viEdges over the window's intervals, in groups of six
// edges per addPrimitives call, an edge cut into pieces (pSplits) giving one
// strip per piece. A quad whose edge moves entirely in front of, or entirely
// behind, both of its faces at both poses is culled (boundary edges and line
// segments never are); each culled quad adds 2 to nSplits.
bool addEdgeStrips(GxTopoMesh& dst, const RuledSource& src, const RuledWindow& win,
                   const GxVec<int>& viEdges, std::uint32_t& nSplits,
                   const EdgeSplits* pSplits = nullptr);

// Faces of a triangle source at the window's poses where they touch the
// envelope of the motion: swept edge-on (both poses of the interval), or
// reversing their motion across their own plane. Poses examined are those
// of the window but its last and but the chunk's first. vuFlags is scratch
// of one entry per triangle.
bool addEnvelopeFaces(GxTopoMesh& dst, const RuledSource& src, const RuledWindow& win,
                      GxVec<std::uint8_t>& vuFlags);

}  // namespace Gx
