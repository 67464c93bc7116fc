#pragma once
// GxTriStripSet: a shape of triangle strips (a GxTriStripTopoMesh).
#include "host/scene/GxVertexShape.h"
#include "host/scene/mesh/GxGeomBinding.h"

class GxTriStripSet : public GxVertexShape {
  GX_DECLARE_TYPE(GxTriStripSet)

 public:
  explicit GxTriStripSet(GxUInt64 eBinding = GX_GEOMBIND_VTXCOORD3);
  GxTriStripSet(const GxTriStripSet&) = default;
  bool _acceptsMesh(const GxType& t) const override;
};
