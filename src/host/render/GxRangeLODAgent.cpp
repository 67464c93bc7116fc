/*
 * Picks a child of a GxLOD from the apparent size of its bounding sphere, measured by the
 * traversal's camera.
 */
#include "host/render/GxRangeLODAgent.h"

#include <cmath>

#include "host/core/GxBox3.h"
#include "host/core/GxErrorState.h"
#include "host/render/GxViewingPlatform.h"
#include "host/scene/GxLOD.h"

GX_DEFINE_TYPE(GxRangeLODAgent, GxAgent)

bool GxRangeLODAgent::setLodQualityFactor(float fQuality) {
  if (!(fQuality >= 0.0f && std::isfinite(fQuality)))
    return GxErrorState::throwStdError("GxRangeLODAgent", "setLodQualityFactor", "fQuality >= 0",
                                       GX_SEV_ARGUMENT);
  _fQuality = fQuality;
  return true;
}

bool GxRangeLODAgent::_selectLOD(GxTraversal& trav, const GxLOD& lod, const GxState& state,
                                 unsigned& iChild) {
  const unsigned n = lod.numChildren();
  // Returning here leaves iChild as the caller set it.
  if (!trav.pCamera || n < 2 || _fQuality == 0.0f) return true;
  GxBox3<float> box = GxBox3<float>::invalid();
  lod._accumBBox(box, GxTraversal::transformOf(state), 1);
  const GxSphere3<float> sphere = GxSphere3<float>::aroundBox(box);
  if (sphere.isEmpty()) return true;
  const float f = trav.pCamera->_screenFraction(sphere.center, sphere.radius);
  // This also catches a NaN and keeps zero out of the division below.
  if (!(f > 0.0f) || f >= 1.0f) {
    iChild = 0;
    return true;
  }
  const double level = std::floor(double(_fQuality) * (1.0 / f - 1.0));
  // The clamp is done in double, before the cast, because level can exceed the unsigned range.
  // With quality 1, f = 0.25 and three children, level 3 becomes child 2.
  iChild = level >= double(n - 1) ? n - 1 : unsigned(level);
  return true;
}
