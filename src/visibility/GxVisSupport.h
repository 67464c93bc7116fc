#pragma once
// What the visibility stages share: the property keys of the run's links,
// reading a link, mesh lock guards and the colour of an atom number.
#include "host/core/GxErrorState.h"
#include "host/core/GxSharedPtr.h"
#include "host/core/GxString.h"
#include "host/scene/GxBasePtrPropAtom.h"
#include "host/scene/GxNode.h"
#include "host/scene/GxStringPropAtom.h"
#include "host/scene/mesh/GxTopoMesh.h"
#include "host/scene/mesh/GxMeshLock.h"
#include "visibility/GxVisibilitySimplifier.h"

namespace gxvis {

// Link from a painted, rebuilt or set-aside shape to its working-copy shape.
inline constexpr const char* kCloneKey = "GX_CLONE";
// Link from a working-copy shape to its source shape (set by cloneLG).
inline constexpr const char* kOrigKey = "GX_ORIG";

inline Gx::SharedPtr<GxStringPropAtom> makeKey(const char* text) {
  return Gx::SharedPtr<GxStringPropAtom>(new GxStringPropAtom(GxString(text)));
}

// The object that `node` links to under `key`: false (passing the host's
// error on, or "pBPAtom != 0" for a missing or wrong value) otherwise.
inline bool readLink(const GxNode& node, const GxStringPropAtom* key, const char* op,
                     GxBase*& pTarget) {
  pTarget = nullptr;
  GxPropAtom* pValue = nullptr;
  if (!node.getProperty(key, pValue)) return GxErrorState::rethrowError();
  if (!pValue || !pValue->isA(GxBasePtrPropAtom::classTypeID()) ||
      !static_cast<GxBasePtrPropAtom*>(pValue)->value())
    return GxErrorState::throwStdError(GxVisibilitySimplifier::kClassName, op, "pBPAtom != 0",
                                       GX_SEV_INTERNAL);
  pTarget = static_cast<GxBasePtrPropAtom*>(pValue)->value();
  return true;
}

// Sets `node`'s link under `key` to `pTarget`.
inline bool setLink(GxNode& node, GxStringPropAtom* key, GxBase* pTarget, const char* op) {
  Gx::SharedPtr<GxBasePtrPropAtom> spLink(new GxBasePtrPropAtom(pTarget));
  if (!spLink)
    return GxErrorState::throwStdError(
        GxVisibilitySimplifier::kClassName, op,
        "Allocation failed: pBasePtr = new GxBasePtrPropAtom((GxBase*)shape)", GX_SEV_MEMORY);
  return node.setProperty(key, spLink.get(), true) ? true : GxErrorState::rethrowError();
}

// The colour of atom number n: its low 24 bits as red, green, blue.
inline void atomColor(long long n, float rgb[3]) {
  rgb[0] = float(n & 0xFF) / 255.0f;
  rgb[1] = float((n >> 8) & 0xFF) / 255.0f;
  rgb[2] = float((n >> 16) & 0xFF) / 255.0f;
}

}  // namespace gxvis
