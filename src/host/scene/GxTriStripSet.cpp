/*
 * Supplies a new strip mesh for the given binding and limits the shape to strip meshes.
 */
#include "host/scene/GxTriStripSet.h"

#include "host/scene/mesh/GxTriStripTopoMesh.h"

GX_DEFINE_TYPE(GxTriStripSet, GxVertexShape)

GxTriStripSet::GxTriStripSet(GxUInt64 eBinding) { _makeMesh(new GxTriStripTopoMesh(eBinding)); }

// Types derived from the strip mesh pass too.
bool GxTriStripSet::_acceptsMesh(const GxType& t) const {
  return t.isA(GxTriStripTopoMesh::classTypeID());
}
