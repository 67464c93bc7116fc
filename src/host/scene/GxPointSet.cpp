/*
 * Gives each new point shape its own GxPointTopoMesh and accepts only meshes of that type or
 * derived from it.
 */
#include "host/scene/GxPointSet.h"

#include "host/scene/mesh/GxPointTopoMesh.h"

GX_DEFINE_TYPE(GxPointSet, GxVertexShape)

GxPointSet::GxPointSet(GxUInt64 eBinding) { _makeMesh(new GxPointTopoMesh(eBinding)); }

bool GxPointSet::_acceptsMesh(const GxType& t) const {
  return t.isA(GxPointTopoMesh::classTypeID());
}
