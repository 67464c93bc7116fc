#pragma once
// GxRenderListAgent: appends every shape that reaches it to the traversal's
// render list, with the index of its state, in traversal order.
#include "host/render/GxAgent.h"

class GxRenderListAgent : public GxAgent {
  GX_DECLARE_TYPE(GxRenderListAgent)

 public:
  GxRenderListAgent() = default;
  GxRenderListAgent(const GxRenderListAgent&) = default;

  bool _visitShape(GxTraversal& trav, GxShape& shape, unsigned iState, GxState& state,
                   bool& bKeep) override;
};
