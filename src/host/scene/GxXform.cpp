/*
 * Stores a transform matrix after checking that its elements are finite.
 */
#include "host/scene/GxXform.h"

#include "host/core/GxErrorState.h"

GX_DEFINE_TYPE(GxXform, GxAttribute)

bool GxXform::setMatrix(const GxSquareMatrix<double, 4>& M) {
  if (!M.isFinite())
    return GxErrorState::throwStdError("GxXform", "setMatrix", "M.isFinite()", GX_SEV_ARGUMENT);
  _xMatrix = M;
  return true;
}

bool GxXform::setMatrix(const GxSquareMatrix<float, 4>& M) {
  // Widening to double first sends both overloads through the same check.
  return setMatrix(GxSquareMatrix<double, 4>(M));
}
