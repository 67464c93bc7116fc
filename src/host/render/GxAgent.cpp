/*
 * Gives agents their defaults, which keep a shape and leave the chosen child as it is, and looks
 * up a state's transform.
 */
#include "host/render/GxAgent.h"

#include "host/scene/GxState.h"
#include "host/scene/GxXform.h"

GX_DEFINE_ABSTRACT_TYPE(GxAgent, GxBase)

bool GxAgent::_visitShape(GxTraversal&, GxShape&, unsigned, GxState&, bool& bKeep) {
  bKeep = true;
  return true;
}

bool GxAgent::_selectLOD(GxTraversal&, const GxLOD&, const GxState&, unsigned&) { return true; }

GxSquareMatrix<double, 4> GxTraversal::transformOf(const GxState& state) {
  const GxAttribute* a = state.get(GxState::_xformPos);
  // The type test guards the static_cast.
  if (a && a->isA(GxXform::classTypeID())) return static_cast<const GxXform*>(a)->matrix();
  return GxSquareMatrix<double, 4>();
}
