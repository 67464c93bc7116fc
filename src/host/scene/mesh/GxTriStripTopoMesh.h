#pragma once
// GxTriStripTopoMesh: a mesh of triangle strips. Triangle t of a strip of n
// vertices (t = 0 .. n-3) has the corners (t, t+1, t+2) when t is even and
// (t+1, t, t+2) when t is odd, so that all keep one winding.
//
// Topology: ensureTopology numbers the strips' triangles through the whole
// mesh in that order (degenerate ones included, so that numbers match the
// atoms); half-edge h is corner h % 3 of triangle h / 3 and runs to the next
// corner of its triangle. Internals then give the corners in paiHEdgeVtx and
// the first half-edge of every triangle in paiPrimFirstHEdge (3t).
#include "host/scene/mesh/GxTopoMesh.h"

class GxTriStripTopoMesh : public GxTopoMesh {
  GX_DECLARE_TYPE(GxTriStripTopoMesh)

 public:
  explicit GxTriStripTopoMesh(GxUInt64 eBinding = GX_GEOMBIND_VTXCOORD3);
  GxTriStripTopoMesh(const GxTriStripTopoMesh&) = default;

  int atomsOfPrim(int nVtx) const override { return nVtx >= 3 ? nVtx - 2 : 0; }

 protected:
  int _triangleLayout() const override { return 2; }
  bool _buildTopology() const override;
};
