/*
 * Declares a vertex shape that is tied to one kind of mesh through its constructor and its
 * _acceptsMesh override.
 */
#pragma once
// GxPolylineSet: a shape of polylines (a GxLineStripTopoMesh).
#include "host/scene/GxVertexShape.h"
#include "host/scene/mesh/GxGeomBinding.h"

class GxPolylineSet : public GxVertexShape {
  GX_DECLARE_TYPE(GxPolylineSet)

 public:
  // Being explicit, it keeps a bare integer from silently converting into a shape.
  explicit GxPolylineSet(GxUInt64 eBinding = GX_GEOMBIND_VTXCOORD3);
  GxPolylineSet(const GxPolylineSet&) = default;
  bool _acceptsMesh(const GxType& t) const override;
};
