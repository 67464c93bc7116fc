#include "host/scene/mesh/GxTriStripTopoMesh.h"

#include "host/core/GxErrorState.h"

GX_DEFINE_TYPE(GxTriStripTopoMesh, GxTopoMesh)

GxTriStripTopoMesh::GxTriStripTopoMesh(GxUInt64 eBinding) : GxTopoMesh(eBinding) {}

bool GxTriStripTopoMesh::_buildTopology() const {
  // Every triangle in atom order, degenerate ones included, so that triangle
  // numbers and half-edge numbers follow the atoms.
  GxVec<int> corners;
  if (!getTriangles(corners, nullptr, false)) return GxErrorState::rethrowError();
  const int nTris = int(corners.length() / 3);
  if (!_viFaceFirstHEdge.setLength(std::size_t(nTris) + 1)) return GxErrorState::rethrowError();
  for (int t = 0; t <= nTris; ++t) _viFaceFirstHEdge[t] = 3 * t;
  _viHEdgeVtx.swap(corners);
  return _pairHalfEdges(_viHEdgeVtx.data(), _viFaceFirstHEdge.data(), nTris);
}
