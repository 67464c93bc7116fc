#pragma once
// GxViewingPlatform: a camera, the base of the camera kinds. It holds a
// viewpoint (where it stands and looks) and the near and far clipping
// distances; the kind adds the projection.
//
// The matrices are computed by update() and kept until the next update: a
// view updates its camera at every redraw, other users call update() after
// changing the camera or its viewpoint.
#include "host/core/GxBase.h"
#include "host/core/GxBox3.h"
#include "host/core/GxSharedPtr.h"
#include "host/core/GxSquareMatrix.h"
#include "host/render/GxViewpoint.h"

class GxViewingPlatform : public GxBase {
  GX_DECLARE_ABSTRACT_TYPE(GxViewingPlatform)

 public:
  ~GxViewingPlatform() override = default;

  // The camera holds the viewpoint by reference; null is refused. A new
  // camera holds a default GxViewpoint of its own.
  bool setViewpoint(GxViewpoint* pViewpoint);
  // The viewpoint held (changes to it move the camera at the next update).
  bool getViewpoint(GxViewpoint*& pViewpoint) const;
  GxViewpoint* viewpoint() const { return _spViewpoint.get(); }

  // Clipping distances along the viewing direction: 0 < near < far, finite
  // (0.1 and 1000 by default).
  bool setClipPlanes(float fNear, float fFar);
  float nearDistance() const { return _fNear; }
  float farDistance() const { return _fFar; }

  // Moves the viewpoint so that the whole sphere is in view: it looks at the
  // sphere's centre along its present viewing direction from the distance at
  // which the sphere just fits the field of view, and the clipping distances
  // enclose the sphere. A sphere of radius 0 is fitted as a very small one;
  // an empty (negative or NaN radius) or non-finite sphere is refused.
  virtual bool fitSphere(const GxSphere3<float>& sphere) = 0;

  // Computes the view and projection matrices from the viewpoint and the
  // projection settings.
  bool update();
  // The matrices of the last update (identity before the first), row
  // vectors: a world point p lands in clip coordinates at p * xView * xProj.
  bool getMatrices(GxSquareMatrix<float, 4>& xView, GxSquareMatrix<float, 4>& xProj) const;

  // The radius of a sphere of `fRadius` at `centre` seen from the viewpoint,
  // as a fraction of half the height of the view (1 or more when it fills
  // the view or contains the eye).
  virtual float _screenFraction(const GxFixedVec<float, 3>& centre, float fRadius) const = 0;

 protected:
  GxViewingPlatform();
  // The copy has a copy of the viewpoint, so that the two move separately.
  GxViewingPlatform(const GxViewingPlatform& o);
  GxViewingPlatform& operator=(const GxViewingPlatform&) = delete;

  // The projection matrix of the camera kind (row vectors).
  virtual bool _computeProjection(GxSquareMatrix<float, 4>& xProj) const = 0;
  // Checks a sphere handed to fitSphere and gives its radius as fitted.
  bool _checkSphere(const GxSphere3<float>& sphere, float& fRadius) const;

  Gx::SharedPtr<GxViewpoint> _spViewpoint;
  float _fNear = 0.1f, _fFar = 1000.0f;
  GxSquareMatrix<float, 4> _xView, _xProj;
};
