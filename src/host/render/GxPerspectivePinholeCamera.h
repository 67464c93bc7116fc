#pragma once
// GxPerspectivePinholeCamera: a camera with a perspective projection given by
// its vertical field of view and its aspect ratio (width over height).
#include "host/render/GxViewingPlatform.h"

class GxPerspectivePinholeCamera : public GxViewingPlatform {
  GX_DECLARE_TYPE(GxPerspectivePinholeCamera)

 public:
  // A field of view of 45 degrees and an aspect ratio of 1.
  GxPerspectivePinholeCamera() = default;
  GxPerspectivePinholeCamera(const GxPerspectivePinholeCamera&) = default;

  // The projection of channel iChannel (cameras have one: 0): the vertical
  // field of view in degrees, above 0 and below 180, and the aspect ratio,
  // positive and finite. Anything else is refused and nothing changes.
  bool setPerspectiveProjection(int iChannel, float fFieldOfView, float fAspect);
  float fieldOfView() const { return _fFovDeg; }
  float aspectRatio() const { return _fAspect; }

  bool fitSphere(const GxSphere3<float>& sphere) override;
  float _screenFraction(const GxFixedVec<float, 3>& centre, float fRadius) const override;

 protected:
  bool _computeProjection(GxSquareMatrix<float, 4>& xProj) const override;

 private:
  float _fFovDeg = 45.0f;
  float _fAspect = 1.0f;
};
