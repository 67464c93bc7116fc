#pragma once
// GxSimplifier: the host's base of objects that take a node and give back a
// new one. Clients call apply(); each simplifier overrides _apply().
#include "host/core/GxBase.h"
#include "host/core/GxErrorState.h"
#include "host/core/GxSharedPtr.h"
#include "host/core/GxVec.h"
#include "host/scene/GxNode.h"
#include "host/scene/GxPath.h"

class GxShape;
class GxTriIter;

class GxSimplifier : public GxBase {
  GX_DECLARE_ABSTRACT_TYPE(GxSimplifier)

 public:
  // Chooses the level of detail to descend into below a GxLOD node: the
  // index of the child (an index beyond the last takes the last), given the
  // callback data.
  using LODSelectCB = unsigned (*)(const GxNode& lodNode, void* pData);
  // Decides whether a shape takes part (false: it is skipped). The last two
  // arguments are outputs through which a callback may hand back a triangle
  // iterator or a node standing for the shape; findShapes passes null and
  // ignores what comes back.
  using ShapeCB = bool (*)(GxSimplifier* pSimp, GxShape* pShape, void* pData, GxTriIter*& pTriIter,
                           GxNode*& pNode);

  // The first level of detail (child 0).
  static unsigned LODSelectCB_default(const GxNode& lodNode, void* pData);
  // Every shape takes part.
  static bool shapeCB_default(GxSimplifier* pSimp, GxShape* pShape, void* pData,
                              GxTriIter*& pTriIter, GxNode*& pNode);

  // The shapes below pNode (pNode itself when it is a shape), depth first in
  // child order, each with its path from pNode (level 0) to the shape; a
  // shape reached by several paths is listed once per path. At a GxLOD the
  // LOD-selection callback chooses the child; the shape callback decides
  // which shapes are kept. Both outputs are replaced.
  bool findShapes(const GxNode* pNode, Gx::SharedPtrVec<GxShape>& shapes, GxVec<GxPath>& paths);
  // The same below the last node of `path`; the shape paths begin with the
  // nodes of `path`. Without an LOD callback, child 0 of every GxLOD is
  // taken; every shape is kept.
  static bool findShapes(const GxPath& path, LODSelectCB pfnLODSelect, void* pLODData,
                         Gx::SharedPtrVec<GxShape>& shapes, GxVec<GxPath>& paths);

  // Hands `src` to _apply; on success the node goes into `result` (which
  // takes a reference and drops the one it held).
  bool apply(const GxNode& src, Gx::SharedPtr<GxNode>& result) {
    GxNode* p = nullptr;
    if (!_apply(src, p)) return GxErrorState::rethrowError();
    result = p;
    return true;
  }
  bool apply(const GxNode& src, GxNode*& result) { return _apply(src, result); }
  virtual bool isSimplifier() const { return true; }

  virtual bool _apply(const GxNode& src, GxNode*& result) = 0;

  LODSelectCB lodSelectCB() const { return _pfnLODSelectCB; }
  void* lodSelectCBData() const { return _pLODSelectCBData; }
  float lodThreshold() const { return _fLODThreshold; }
  ShapeCB shapeCB() const { return _pfnShapeCB; }
  void* shapeCBData() const { return _pShapeCBData; }
  void setLODSelectCB(LODSelectCB cb, void* pData) {
    _pfnLODSelectCB = cb;
    _pLODSelectCBData = pData;
  }
  void setShapeCB(ShapeCB cb, void* pData) {
    _pfnShapeCB = cb;
    _pShapeCBData = pData;
  }

 protected:
  GxSimplifier()
      : _pfnLODSelectCB(&LODSelectCB_default),
        _pLODSelectCBData(&_fLODThreshold),
        _fLODThreshold(1.0f),
        _pfnShapeCB(&shapeCB_default),
        _pShapeCBData(nullptr) {}
  // Copies the five base fields as they stand: the LOD data keeps pointing
  // where the source's pointed.
  GxSimplifier(const GxSimplifier&) = default;
  GxSimplifier& operator=(const GxSimplifier&) { return *this; }
  ~GxSimplifier() override = default;

  LODSelectCB _pfnLODSelectCB;
  void* _pLODSelectCBData;
  float _fLODThreshold;
  ShapeCB _pfnShapeCB;
  void* _pShapeCBData;
};
