#pragma once
// GxSimplifier: the host's base of objects that take a node and give back a
// new one. Clients call apply(); each simplifier overrides _apply().
#include "host/core/GxBase.h"
#include "host/core/GxErrorState.h"
#include "host/core/GxSharedPtr.h"
#include "host/scene/GxNode.h"

class GxSimplifier : public GxBase {
  GX_DECLARE_ABSTRACT_TYPE(GxSimplifier)

 public:
  // Chooses the level of detail to descend into below an LOD node: the index
  // of the child, given the callback data.
  using LODSelectCB = unsigned (*)(const GxNode& lodNode, void* pData);
  // Decides whether a shape found under the node takes part.
  using ShapeCB = bool (*)(const GxNode& shape, void* pData);

  // The first level of detail (child 0).
  static unsigned LODSelectCB_default(const GxNode& lodNode, void* pData);
  // Every shape takes part.
  static bool shapeCB_default(const GxNode& shape, void* pData);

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
