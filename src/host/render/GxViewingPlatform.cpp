/*
 * Holds a camera's viewpoint, its clip planes and the view and projection matrices made from them.
 * The setters change only the inputs; update() derives both matrices, taking the projection from
 * _computeProjection(), and getMatrices() returns what the last successful update() stored. A
 * change therefore shows in the matrices only after another update().
 */
#include "host/render/GxViewingPlatform.h"

#include <cmath>

#include "host/core/GxErrorState.h"

GX_DEFINE_ABSTRACT_TYPE(GxViewingPlatform, GxBase)

GxViewingPlatform::GxViewingPlatform() : _spViewpoint(new GxViewpoint()) {}

GxViewingPlatform::GxViewingPlatform(const GxViewingPlatform& o)
    : GxBase(o), _fNear(o._fNear), _fFar(o._fFar), _xView(o._xView), _xProj(o._xProj) {
  // The viewpoint is cloned rather than shared, so moving one platform's camera leaves the other's
  // alone.
  _spViewpoint = o._spViewpoint ? new GxViewpoint(*o._spViewpoint) : new GxViewpoint();
}

bool GxViewingPlatform::setViewpoint(GxViewpoint* pViewpoint) {
  if (!pViewpoint)
    return GxErrorState::throwStdError(type().name, "setViewpoint", "pViewpoint != 0",
                                       GX_SEV_ARGUMENT);
  _spViewpoint = pViewpoint;
  return true;
}

bool GxViewingPlatform::getViewpoint(GxViewpoint*& pViewpoint) const {
  pViewpoint = _spViewpoint.get();
  if (!pViewpoint)
    return GxErrorState::throwStdError(type().name, "getViewpoint",
                                       "Allocation failed: new GxViewpoint", GX_SEV_MEMORY);
  return true;
}

bool GxViewingPlatform::setClipPlanes(float fNear, float fFar) {
  // Written as a negated condition over finite values, so NaN and infinity are refused; equal
  // planes fail too, and the old pair then stays.
  if (!(std::isfinite(fNear) && std::isfinite(fFar) && fNear > 0.0f && fNear < fFar))
    return GxErrorState::throwStdError(type().name, "setClipPlanes", "0 < fNear && fNear < fFar",
                                       GX_SEV_ARGUMENT);
  _fNear = fNear;
  _fFar = fFar;
  return true;
}

bool GxViewingPlatform::update() {
  GxViewpoint* pVP = nullptr;
  if (!getViewpoint(pVP)) return false;
  // Both results go into locals first, so a failure in either leaves the stored pair matching.
  GxSquareMatrix<float, 4> xView, xProj;
  if (!pVP->getViewMatrix(xView) || !_computeProjection(xProj)) return GxErrorState::rethrowError();
  _xView = xView;
  _xProj = xProj;
  return true;
}

bool GxViewingPlatform::getMatrices(GxSquareMatrix<float, 4>& xView,
                                    GxSquareMatrix<float, 4>& xProj) const {
  xView = _xView;
  xProj = _xProj;
  return true;
}

bool GxViewingPlatform::_checkSphere(const GxSphere3<float>& sphere, float& fRadius) const {
  const GxFixedVec<float, 3>& c = sphere.center;
  if (sphere.isEmpty() || !std::isfinite(sphere.radius) || !std::isfinite(c[0]) ||
      !std::isfinite(c[1]) || !std::isfinite(c[2]))
    return GxErrorState::throwStdError(type().name, "fitSphere", "sphere is finite and not empty",
                                       GX_SEV_ARGUMENT);
  // A point is fitted as a sphere that is small against its position.
  const float fMin =
      1e-6f *
      std::fmax(1.0f, std::fmax(std::fabs(c[0]), std::fmax(std::fabs(c[1]), std::fabs(c[2]))));
  // A radius of 0 at centre (2000, 0, 0) becomes 1e-6 * 2000 = 0.002; near the origin the floor is
  // 1e-6. Larger radii pass unchanged.
  fRadius = std::fmax(sphere.radius, fMin);
  return true;
}
