#pragma once
// GxLineStripTopoMesh: a mesh of polylines; a polyline of n vertices has
// n-1 segments (its atoms).
#include "host/scene/mesh/GxTopoMesh.h"

class GxLineStripTopoMesh : public GxTopoMesh {
  GX_DECLARE_TYPE(GxLineStripTopoMesh)

 public:
  explicit GxLineStripTopoMesh(GxUInt64 eBinding = GX_GEOMBIND_VTXCOORD3);
  GxLineStripTopoMesh(const GxLineStripTopoMesh&) = default;

  int atomsOfPrim(int nVtx) const override { return nVtx >= 2 ? nVtx - 1 : 0; }
};
