#pragma once
// GxRangeLODAgent: chooses the level of detail at every GxLOD by how large
// the LOD's bounding sphere appears from the camera. With f the sphere's
// radius as a fraction of half the view's height and q the quality factor,
// the child taken is floor(q * (1/f - 1)), at most the last: child 0 (the
// finest) while the sphere fills the view, coarser ones as it shrinks, and
// always child 0 with a quality factor of 0.
#include "host/render/GxAgent.h"

class GxRangeLODAgent : public GxAgent {
  GX_DECLARE_TYPE(GxRangeLODAgent)

 public:
  GxRangeLODAgent() = default;
  GxRangeLODAgent(const GxRangeLODAgent&) = default;

  // q >= 0 and finite (1 by default); anything else is refused.
  bool setLodQualityFactor(float fQuality);
  float lodQualityFactor() const { return _fQuality; }

  bool _selectLOD(GxTraversal& trav, const GxLOD& lod, const GxState& state,
                  unsigned& iChild) override;

 private:
  float _fQuality = 1.0f;
};
