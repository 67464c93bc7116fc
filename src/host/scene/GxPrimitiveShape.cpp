/*
 * Makes the mesh on demand and caches it, with one mutex guarding the cached pointer in all three
 * methods.
 */
#include "host/scene/GxPrimitiveShape.h"

#include "host/core/GxErrorState.h"

GX_DEFINE_ABSTRACT_TYPE(GxPrimitiveShape, GxShape)

bool GxPrimitiveShape::getTopoMesh(GxTopoMesh*& pTM) const {
  pTM = nullptr;
  std::lock_guard<std::mutex> lk(_meshMutex);
  if (!_spMesh) {
    Gx::SharedPtr<GxTopoMesh> spMesh;
    // Runs with the mutex held, so an override must not call getTopoMesh, _invalidateMesh or
    // _memSize on the same shape. A failure stores nothing, and the next call tries again.
    if (!_generateMesh(spMesh)) return GxErrorState::rethrowError();
    _spMesh = spMesh;
  }
  // The caller gets no reference of its own; _invalidateMesh drops the one held here.
  pTM = _spMesh.get();
  return true;
}

void GxPrimitiveShape::_invalidateMesh() {
  std::lock_guard<std::mutex> lk(_meshMutex);
  _spMesh.release();
}

std::size_t GxPrimitiveShape::_memSize() const {
  std::lock_guard<std::mutex> lk(_meshMutex);
  return GxShape::_memSize() + (_spMesh ? _spMesh->_memSize() : 0);
}
