/*
 * Collects shapes with their states, and lets prepare() refresh the materials of those states
 * before the list is read. The first update that fails ends prepare(), leaving later entries as
 * they were.
 */
#include "host/render/GxRenderList.h"

#include "host/core/GxErrorState.h"
#include "host/scene/GxMaterial.h"

GX_DEFINE_TYPE(GxRenderList, GxBase)

bool GxRenderList::prepare() {
  for (const Entry& e : _vEntries) {
    GxAttribute* a = e.spState ? e.spState->get(GxState::_matPos) : nullptr;
    // A missing state or material is no error: the entry has nothing to update.
    if (!a || !a->isA(GxMaterial::classTypeID())) continue;
    auto* pMat = static_cast<GxMaterial*>(a);
    if (pMat->isMixedAccum() && pMat->isDynamicAccum() && !pMat->_accumDynState())
      return GxErrorState::rethrowError();
  }
  return true;
}

const GxRenderList::Entry& GxRenderList::entry(unsigned i) const {
  // Static, so the reference handed out for an index past the end stays valid after the return.
  static const Entry s_xNone;
  return i < _vEntries.length() ? _vEntries[i] : s_xNone;
}

bool GxRenderList::append(GxShape* pShape, unsigned iState, GxState* pState) {
  if (!pShape || !pState)
    return GxErrorState::throwStdError("GxRenderList", "append", "pShape != 0 && pState != 0",
                                       GX_SEV_ARGUMENT);
  Entry e;
  e.spShape = pShape;
  e.iState = iState;
  e.spState = pState;
  return _vEntries.append(std::move(e)) ? true : GxErrorState::rethrowError();
}
