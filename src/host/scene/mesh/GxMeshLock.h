#pragma once
// GxMeshLock: the read or write lock of a mesh and of its vertex-record pool
// (the mesh's own, or one given), held for a scope and released on every
// path. The pool is locked only when the mesh's lock was had; ok() tells
// whether both locks are held (a mesh without a pool needs only its own).
#include "host/scene/mesh/GxTopoMesh.h"
#include "host/scene/mesh/GxVertexRecordPool.h"

class GxMeshLock {
 public:
  GxMeshLock(const GxTopoMesh& mesh, bool bWrite) : GxMeshLock(mesh, mesh.vtxRecPool(), bWrite) {}
  GxMeshLock(const GxTopoMesh& mesh, const GxVertexRecordPool* pPool, bool bWrite)
      : _mesh(mesh), _pPool(pPool), _bWrite(bWrite) {
    _bMesh = bWrite ? mesh.lockWrite(true) : mesh.lockRead(true);
    if (_bMesh && _pPool) _bPool = bWrite ? _pPool->lockWrite(true) : _pPool->lockRead(true);
  }
  ~GxMeshLock() {
    if (_bPool) _bWrite ? _pPool->lockWrite(false) : _pPool->lockRead(false);
    if (_bMesh) _bWrite ? _mesh.lockWrite(false) : _mesh.lockRead(false);
  }
  GxMeshLock(const GxMeshLock&) = delete;
  GxMeshLock& operator=(const GxMeshLock&) = delete;
  bool ok() const { return _bMesh && (!_pPool || _bPool); }

 private:
  const GxTopoMesh& _mesh;
  const GxVertexRecordPool* _pPool;
  bool _bWrite;
  bool _bMesh = false, _bPool = false;
};
