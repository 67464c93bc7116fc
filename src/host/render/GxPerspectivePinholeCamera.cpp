/*
 * Turns a vertical field of view and an aspect ratio into a projection matrix, a viewpoint that
 * frames a sphere, and a measure of how large a sphere appears. The three calculations start from
 * the tangent of half the vertical angle and read the stored values afresh on each call. Fitting
 * moves the viewpoint along its present line of sight, then sets clipping planes around the
 * sphere.
 */
#include "host/render/GxPerspectivePinholeCamera.h"

#include <cmath>

#include "host/core/GxErrorState.h"

GX_DEFINE_TYPE(GxPerspectivePinholeCamera, GxViewingPlatform)

namespace {
using V3 = GxFixedVec<double, 3>;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
}  // namespace

bool GxPerspectivePinholeCamera::setPerspectiveProjection(int iChannel, float fFieldOfView,
                                                          float fAspect) {
  const char* op = "setPerspectiveProjection";
  if (iChannel != 0)
    return GxErrorState::throwStdError("GxPerspectivePinholeCamera", op, "iChannel == 0",
                                       GX_SEV_ARGUMENT);
  // The range test is negated so that a NaN, which fails both comparisons, is refused too.
  if (!(fFieldOfView > 0.0f && fFieldOfView < 180.0f))
    return GxErrorState::throwStdError("GxPerspectivePinholeCamera", op,
                                       "0 < fFieldOfView && fFieldOfView < 180", GX_SEV_ARGUMENT);
  if (!(fAspect > 0.0f && std::isfinite(fAspect)))
    return GxErrorState::throwStdError("GxPerspectivePinholeCamera", op, "fAspect > 0",
                                       GX_SEV_ARGUMENT);
  _fFovDeg = fFieldOfView;
  _fAspect = fAspect;
  return true;
}

bool GxPerspectivePinholeCamera::_computeProjection(GxSquareMatrix<float, 4>& xProj) const {
  // The OpenGL perspective matrix, transposed for row vectors.
  const double f = 1.0 / std::tan(0.5 * _fFovDeg * kDegToRad);
  const double n = _fNear, fa = _fFar;
  GxSquareMatrix<float, 4> P = GxSquareMatrix<float, 4>::zero();
  P.m[0][0] = float(f / _fAspect);
  P.m[1][1] = float(f);
  // With n = 1 and fa = 3 this entry is -2 and m[3][2] is -3: eye z = -1 gives depth -1, and z =
  // -3 gives 3 / 3 = 1.
  P.m[2][2] = float((fa + n) / (n - fa));
  P.m[2][3] = -1.0f;
  P.m[3][2] = float(2.0 * fa * n / (n - fa));
  xProj = P;
  return true;
}

bool GxPerspectivePinholeCamera::fitSphere(const GxSphere3<float>& sphere) {
  float fRadius = 0.0f;
  if (!_checkSphere(sphere, fRadius)) return false;
  GxViewpoint* pVP = nullptr;
  if (!getViewpoint(pVP)) return false;
  // The half angle of the narrower of the two fields of view.
  const double tanHalfY = std::tan(0.5 * _fFovDeg * kDegToRad);
  const double half = std::fmin(std::atan(tanHalfY), std::atan(tanHalfY * _fAspect));
  // The line of sight that grazes the sphere meets its radius at a right angle, hence the sine: a
  // half angle of 30 degrees gives dist = 2r.
  const double r = fRadius, dist = r / std::sin(half);
  V3 d = V3(pVP->lookAt()) - V3(pVP->lookFrom());
  const double l = d.norm();
  // If the viewpoint has no usable direction, the camera looks down the negative z axis.
  d = l > 0 && std::isfinite(l) ? d * (1.0 / l) : V3{0, 0, -1};
  const V3 c(sphere.center);
  const V3 eye = c - d * dist;
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(eye[i]))
      return GxErrorState::throwStdError("GxPerspectivePinholeCamera", "fitSphere",
                                         "sphere is finite and not empty", GX_SEV_ARGUMENT);
  // Look-at first: the direction stays the same, so an unlocked up vector
  // does not turn.
  if (!pVP->setLookAt(sphere.center) || !pVP->setLookFrom(GxFixedVec<float, 3>(eye)))
    return GxErrorState::rethrowError();
  // Clipping distances with a margin around the sphere.
  const double fNear = std::fmax((dist - r) * 0.99, dist * 1e-4), fFar = (dist + r) * 1.01;
  // For r = 1 and dist = 2 the planes are 0.99 and 3.03.
  return setClipPlanes(float(fNear), float(fFar)) ? true : GxErrorState::rethrowError();
}

float GxPerspectivePinholeCamera::_screenFraction(const GxFixedVec<float, 3>& centre,
                                                  float fRadius) const {
  const GxViewpoint* pVP = viewpoint();
  if (!pVP) return 1.0f;
  const double d = (V3(centre) - V3(pVP->lookFrom())).norm();
  // An eye inside the sphere, or a NaN distance, counts as a full view.
  if (!(d > fRadius)) return 1.0f;
  return float(fRadius / (d * std::tan(0.5 * _fFovDeg * kDegToRad)));
}
