/*
 * Registers the point mesh type and passes its binding to GxTopoMesh.
 */
#include "host/scene/mesh/GxPointTopoMesh.h"

GX_DEFINE_TYPE(GxPointTopoMesh, GxTopoMesh)

GxPointTopoMesh::GxPointTopoMesh(GxUInt64 eBinding) : GxTopoMesh(eBinding) {}
