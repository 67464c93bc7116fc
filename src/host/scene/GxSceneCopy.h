#pragma once
// Copying scenes: attributes and properties of one node onto another, and
// the copy of a whole scene under a traversal mask and a level of detail.
#include "host/core/GxSharedPtr.h"

class GxNode;
class GxShape;

// The property key that links every shape of a cloneLG copy to its source.
inline constexpr const char* g_szGxOrigKey = "GX_ORIG";

// cloneLG flag: the copied shapes share their source's meshes (otherwise the
// meshes and their vertex records are copied).
constexpr unsigned GX_CLONELG_SHARE_MESHES = 0x1;

// The attributes of `pTo` become copies of those of `pFrom`, in order, and
// every property of `pFrom` is set on `pTo` (same keys replaced, others
// kept).
bool copyAttrProps(const GxNode* pFrom, GxNode* pTo);

// Copies the scene below `src` into `pDst`, a node of src's type (made by the
// caller, who also copies src's own attributes). Nodes left out: those the
// mask does not traverse (see GxNode), polyline sets unless bKeepPLS, and at
// a GxLOD every level but child min(iLOD, last) when iLOD >= 0 (all levels
// when iLOD < 0). Groups, LODs and instances are copied with their attributes
// and properties, keeping shared subgraphs shared; every shape is copied
// (GxShape::copy) and given the property "GX_ORIG" that links to its source
// shape. When src is itself a shape, pDst takes its geometry and the link.
// uFlags: GX_CLONELG_SHARE_MESHES; the word is not changed. The copied
// shapes are appended to *pvspShapes when given.
bool cloneLG(const GxNode& src, unsigned& uFlags, unsigned uTravMask, int iLOD, GxNode* pDst,
             bool bKeepPLS, Gx::SharedPtrVec<GxShape>* pvspShapes);
