#pragma once
// Gx::PgonPreTessTbl: one triangulation of a convex n-gon, with the adjacency
// of its triangles.
#include "host/core/GxVec.h"

namespace Gx {

struct PgonPreTessTbl {
  // A border edge in _vXOppHEdges. The entries are plain (signed) chars, so
  // the 255 of an unpaired edge reads back as -1: compare with this value,
  // never with 255.
  static constexpr char _cBorder = -1;

  // 3 (n - 2) polygon vertex numbers (0 .. n - 1), three per triangle.
  GxVec<char> _vIndices;
  // Parallel to _vIndices. The edge recorded at position h ends at the vertex
  // at h and comes from the previous vertex of the same triangle (for a
  // triangle's first position, from its last). Entry h is the position of the
  // other half of that edge, or _cBorder on the polygon's border.
  GxVec<char> _vXOppHEdges;

  int numTriangles() const { return static_cast<int>(_vIndices.length() / 3); }
};

}  // namespace Gx
