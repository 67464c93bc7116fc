/*
 * Manages the mesh reference behind a vertex shape: creating, replacing, checking, sharing and
 * copying it. Derived classes say through _acceptsMesh which kinds are allowed, and setTopoMesh
 * and validate both rely on that answer. The mesh may be null, so the methods that read it test
 * for this first.
 */
#include "host/scene/GxVertexShape.h"

#include "host/core/GxErrorState.h"

GX_DEFINE_ABSTRACT_TYPE(GxVertexShape, GxShape)

void GxVertexShape::_makeMesh(GxTopoMesh* pNewMesh) {
  // Taking the reference before the pool is checked means a mesh without one is dropped by the
  // release below.
  _spMesh = pNewMesh;
  // A mesh whose pool could not be made is no mesh.
  if (_spMesh && !_spMesh->vtxRecPool()) _spMesh.release();
}

bool GxVertexShape::getTopoMesh(GxTopoMesh*& pTM) const {
  pTM = _spMesh.get();
  return true;
}

// The kind is checked before the assignment, so a refused mesh leaves the current one in place.
// Indices are not checked here; validate does that.
bool GxVertexShape::setTopoMesh(GxTopoMesh* pTM) {
  if (pTM && !_acceptsMesh(pTM->type()))
    return GxErrorState::throwStdError(type().name, "setTopoMesh", "_acceptsMesh(pTM->type())",
                                       GX_SEV_ARGUMENT);
  _spMesh = pTM;
  return true;
}

bool GxVertexShape::getBindings(GxUInt64& eBinding) const {
  if (!_spMesh)
    return GxErrorState::throwStdError(type().name, "getBindings", "_spMesh", GX_SEV_INTERNAL);
  return _spMesh->getBindings(eBinding);
}

bool GxVertexShape::validate() const {
  if (!_spMesh)
    return GxErrorState::throwStdError(type().name, "validate", "_spMesh", GX_SEV_INTERNAL);
  if (!_acceptsMesh(_spMesh->type()))
    return GxErrorState::throwStdError(type().name, "validate", "_acceptsMesh(pTM->type())",
                                       GX_SEV_INTERNAL);
  // Valid indices run from 0 to nV - 1: with 4 records, 3 passes while 4 and -1 fail. A mesh
  // without indices passes.
  const int nV = _spMesh->numVtxRecs();
  const int* idx = _spMesh->vtxIndices();
  for (int i = 0, n = _spMesh->numVtxIndices(); i < n; ++i)
    if (idx[i] < 0 || idx[i] >= nV)
      return GxErrorState::throwStdError(type().name, "validate", "paiVtxIndices[i] < numVtxRecs()",
                                         GX_SEV_INTERNAL);
  return true;
}

bool GxVertexShape::_copyGeometryFrom(const GxShape& src, bool bCopyMeshData) {
  // Compares the exact type, not isA, so even a derived type is refused; this also makes the cast
  // below valid.
  if (&src.type() != &type())
    return GxErrorState::throwStdError(type().name, "_copyGeometryFrom", "src.type() == type()",
                                       GX_SEV_ARGUMENT);
  const auto& s = static_cast<const GxVertexShape&>(src);
  if (!s._spMesh) {
    _spMesh.release();
    return true;
  }
  if (!bCopyMeshData) {
    // Both shapes now refer to one mesh, so an edit to it shows in both.
    _spMesh = s._spMesh;
    return true;
  }
  // Copied into a local first, so a failed copy leaves the present mesh untouched.
  Gx::SharedPtr<GxTopoMesh> spCopy;
  if (!s._spMesh->copy(spCopy, true)) return GxErrorState::rethrowError();
  _spMesh = spCopy;
  return true;
}

// Counts the mesh in full, so a mesh shared by two shapes is included in both sizes.
std::size_t GxVertexShape::_memSize() const {
  return GxShape::_memSize() + (_spMesh ? _spMesh->_memSize() : 0);
}
