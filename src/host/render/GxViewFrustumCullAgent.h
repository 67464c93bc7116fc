#pragma once
// GxViewFrustumCullAgent: drops the shapes that the camera cannot see: those
// whose bounding box, in world coordinates, lies wholly outside one plane of
// the camera's view frustum (behind the eye, beyond the far distance, off to
// a side). Shapes without a camera, below an instance whose partition check
// is off, or without vertices are kept.
#include "host/render/GxAgent.h"

class GxViewFrustumCullAgent : public GxAgent {
  GX_DECLARE_TYPE(GxViewFrustumCullAgent)

 public:
  GxViewFrustumCullAgent() = default;
  GxViewFrustumCullAgent(const GxViewFrustumCullAgent&) = default;

  bool _visitShape(GxTraversal& trav, GxShape& shape, unsigned iState, GxState& state,
                   bool& bKeep) override;
};
