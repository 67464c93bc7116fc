#pragma once
// GxPointTopoMesh: the mesh of a point set; every vertex of a primitive is
// one point (one atom). Point sets put one vertex in each primitive.
#include "host/scene/mesh/GxTopoMesh.h"

class GxPointTopoMesh : public GxTopoMesh {
  GX_DECLARE_TYPE(GxPointTopoMesh)

 public:
  explicit GxPointTopoMesh(GxUInt64 eBinding = GX_GEOMBIND_VTXCOORD3);
  GxPointTopoMesh(const GxPointTopoMesh&) = default;

  int atomsOfPrim(int nVtx) const override { return nVtx; }
};
