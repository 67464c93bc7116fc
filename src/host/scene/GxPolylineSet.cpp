/*
 * Starts each new polyline shape with a GxLineStripTopoMesh and accepts only that mesh type or
 * types derived from it.
 */
#include "host/scene/GxPolylineSet.h"

#include "host/scene/mesh/GxLineStripTopoMesh.h"

GX_DEFINE_TYPE(GxPolylineSet, GxVertexShape)

GxPolylineSet::GxPolylineSet(GxUInt64 eBinding) { _makeMesh(new GxLineStripTopoMesh(eBinding)); }

bool GxPolylineSet::_acceptsMesh(const GxType& t) const {
  return t.isA(GxLineStripTopoMesh::classTypeID());
}
