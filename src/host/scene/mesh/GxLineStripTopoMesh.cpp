/*
 * Passes the vertex binding on to the base mesh.
 */
#include "host/scene/mesh/GxLineStripTopoMesh.h"

GX_DEFINE_TYPE(GxLineStripTopoMesh, GxTopoMesh)

GxLineStripTopoMesh::GxLineStripTopoMesh(GxUInt64 eBinding) : GxTopoMesh(eBinding) {}
