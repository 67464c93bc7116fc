/*
 * Keeps one slot per attribute kind and folds a node into them through accumulate. The local
 * transform is composed first, then the attribute list is read in order, so a later attribute of a
 * kind acts on the slot its predecessor left. States share attributes by reference, which is why
 * composed values go into new objects. A failure part way leaves the slots already updated.
 */
#include "host/scene/GxState.h"

#include "host/core/GxErrorState.h"
#include "host/scene/GxDrawStyle.h"
#include "host/scene/GxMaterial.h"
#include "host/scene/GxNode.h"
#include "host/scene/GxPointStyle.h"
#include "host/scene/GxTexImage.h"
#include "host/scene/GxXform.h"

GX_DEFINE_TYPE(GxState, GxBase)

GxState::GxState(const GxState& o) : GxBase(o) {
  // Only references are copied; replacing a slot in either state later does not affect the other.
  for (int i = 0; i < _cNumPos; ++i) _aspSlots[i] = o._aspSlots[i];
}

GxAttribute* GxState::get(int pos) const {
  return pos >= 0 && pos < _cNumPos ? _aspSlots[pos].get() : nullptr;
}

bool GxState::set(int pos, GxAttribute* pAttr) {
  if (pos < 0 || pos >= _cNumPos)
    return GxErrorState::throwStdError("GxState", "set", "pos < _cNumPos", GX_SEV_ARGUMENT);
  _aspSlots[pos] = pAttr;
  return true;
}

void GxState::clear() {
  for (auto& sp : _aspSlots) sp.release();
}

bool GxState::accumulate(const GxNode& node) {
  const GxSquareMatrix<double, 4> L = node.localTransform();
  if (!L.isIdentity()) {
    // A new object is needed because the current one may be shared with the state this was copied
    // from. An identity transform skips this and keeps the shared one.
    GxXform* pX = new GxXform();
    if (!pX)
      return GxErrorState::throwStdError("GxState", "accumulate",
                                         "Allocation failed: pXform = new GxXform", GX_SEV_MEMORY);
    Gx::SharedPtr<GxAttribute> spX(pX);
    GxAttribute* pOld = _aspSlots[_xformPos].get();
    // Row vectors meet the left factor first: with a local shift of 1 in x and an inherited scale
    // of 2, x = 0 goes to 1 and then to 2.
    if (pOld && pOld->isA(GxXform::classTypeID()))
      pX->setMatrix(GxSquareMatrix<double, 4>::mult(L, static_cast<GxXform*>(pOld)->matrix()));
    else
      pX->setMatrix(L);
    _aspSlots[_xformPos] = spX;
  }
  for (unsigned i = 0; i < node.numAttributes(); ++i) {
    GxAttribute* a = node.attribute(i);
    if (!a) continue;
    if (a->isA(GxMaterial::classTypeID())) {
      GxAttribute* pOld = _aspSlots[_matPos].get();
      GxMaterial* pInherited =
          pOld && pOld->isA(GxMaterial::classTypeID()) ? static_cast<GxMaterial*>(pOld) : nullptr;
      // Receives the merged material; the node's own attribute is passed as the source and the
      // slot takes the result.
      Gx::SharedPtr<GxMaterial> spMat;
      if (!GxMaterial::_accumulate(pInherited, *static_cast<GxMaterial*>(a), spMat))
        return GxErrorState::rethrowError();
      _aspSlots[_matPos] = spMat.get();
    } else if (a->isA(GxDrawStyle::classTypeID())) {
      _aspSlots[_drawStylePos] = a;
    } else if (a->isA(GxPointStyle::classTypeID())) {
      _aspSlots[_pointStylePos] = a;
    } else if (a->isA(GxTexImage::classTypeID())) {
      _aspSlots[_texImagePos] = a;
    }
  }
  return true;
}
