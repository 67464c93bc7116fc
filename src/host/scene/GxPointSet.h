#pragma once
// GxPointSet: a shape of points (a GxPointTopoMesh, one vertex per
// primitive).
#include "host/scene/GxVertexShape.h"
#include "host/scene/mesh/GxGeomBinding.h"

class GxPointSet : public GxVertexShape {
  GX_DECLARE_TYPE(GxPointSet)

 public:
  explicit GxPointSet(GxUInt64 eBinding = GX_GEOMBIND_VTXCOORD3);
  GxPointSet(const GxPointSet&) = default;
  bool _acceptsMesh(const GxType& t) const override;
};
