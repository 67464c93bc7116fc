/*
 * Records each visited shape with its state in the traversal's render list; without a list the
 * visit still succeeds, and bKeep is set either way.
 */
#include "host/render/GxRenderListAgent.h"

#include "host/core/GxErrorState.h"
#include "host/render/GxRenderList.h"

GX_DEFINE_TYPE(GxRenderListAgent, GxAgent)

bool GxRenderListAgent::_visitShape(GxTraversal& trav, GxShape& shape, unsigned iState,
                                    GxState& state, bool& bKeep) {
  bKeep = true;
  if (!trav.pRenderList) return true;
  return trav.pRenderList->append(&shape, iState, &state) ? true : GxErrorState::rethrowError();
}
