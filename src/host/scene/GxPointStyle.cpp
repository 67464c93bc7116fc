#include "host/scene/GxPointStyle.h"

#include <cmath>

#include "host/core/GxErrorState.h"

GX_DEFINE_TYPE(GxPointStyle, GxAttribute)

bool GxPointStyle::setPointSize(float fSize) {
  if (!(std::isfinite(fSize) && fSize > 0.0f))
    return GxErrorState::throwStdError("GxPointStyle", "setPointSize", "fSize > 0", 1);
  _fPointSize = fSize;
  return true;
}
