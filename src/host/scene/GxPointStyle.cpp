/*
 * Checks a point size before storing it, so a refused call leaves the former size in place.
 */
#include "host/scene/GxPointStyle.h"

#include <cmath>

#include "host/core/GxErrorState.h"

GX_DEFINE_TYPE(GxPointStyle, GxAttribute)

bool GxPointStyle::setPointSize(float fSize) {
  // Infinity would pass the comparison with zero; isfinite stops it.
  if (!(std::isfinite(fSize) && fSize > 0.0f))
    return GxErrorState::throwStdError("GxPointStyle", "setPointSize", "fSize > 0",
                                       GX_SEV_ARGUMENT);
  _fPointSize = fSize;
  return true;
}
