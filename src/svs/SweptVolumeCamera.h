#pragma once
// Gx::SweptVolumeCamera: the slice camera of the swept-volume simplifier.
//
// The camera looks along one of the six axis directions at the workspace
// grid's box and gives the OpenGL view and projection matrices for one slice
// of the grid at a time. The orthographic projection is fitted so that each
// pixel centre falls on a grid point of the slice plane, and the depth range
// of slice s covers the slab from grid plane s to just beyond plane s+1, so
// that window depth times 255 is the crossing distance of a grid point (254
// units to one spacing, 255 for none).
//
// Cameras are made directly by the simplifier, never by the factory:
// createInstance and _clone give null. Copy construction and assignment copy
// every field, the caches and their dirty flags included.
#include <cstdint>

#include "host/core/GxBase.h"
#include "host/core/GxBox3.h"
#include "host/core/GxFixedVec.h"
#include "host/core/GxSquareMatrix.h"
#include "host/core/GxTypeRegistration.h"

namespace Gx {

class SweptVolumeCamera : public GxBase {
  GX_LIB_DECLARE_TYPE(SweptVolumeCamera)

 public:
  // The viewing direction. The values are the grid's direction indices: the
  // camera with axis d measures crossings in direction d, and d / 2 is the
  // grid axis it looks along.
  enum SweepAxis : int { PosX = 0, NegX = 1, PosY = 2, NegY = 3, PosZ = 4, NegZ = 5 };

  SweptVolumeCamera() = default;
  SweptVolumeCamera(const SweptVolumeCamera&) = default;
  SweptVolumeCamera& operator=(const SweptVolumeCamera&) = default;
  ~SweptVolumeCamera() override = default;

  // Each setter stores its value and marks all three caches stale.
  bool setAxis(SweepAxis eAxis);
  bool setBBox(const GxBox3<float>& xBBox);
  bool setGridSize(GxFixedVec<int, 3> viGridSize);

  SweepAxis axis() const { return _eAxis; }
  const GxBox3<float>& bbox() const { return _xBBox; }
  GxFixedVec<int, 3> gridSize() const { return _viGridSize; }

  // Marks all three caches stale.
  bool _makeDirty();

  // The view matrix and the projection of slice iSlice (its depth range the
  // slab from grid plane iSlice to just beyond plane iSlice + 1), both in the
  // memory layout OpenGL takes. Brings the caches up to date. The slice index
  // is not compared with the grid size. Refused, with the outputs left as
  // they were, for an axis outside PosX..NegZ, fewer than two grid points
  // along the view, or inputs that give a non-finite projection (a box never
  // set).
  bool getMatrices(int iSlice, GxSquareMatrix<float, 4>& xViewMtx,
                   GxSquareMatrix<float, 4>& xProjMtx) const;

 protected:
  // Each brings its own cache up to date and does nothing while it is fresh.
  bool _computeViewMatrix() const;
  bool _computeBoundaries() const;
  bool _computeProjMatrix() const;

 private:
  enum : std::uint8_t {
    kBoundsStale = 0x01,
    kViewStale = 0x02,
    kProjStale = 0x04,
    kAllStale = kBoundsStale | kViewStale | kProjStale
  };

  SweepAxis _eAxis = PosX;
  GxFixedVec<int, 3> _viGridSize{0, 0, 0};
  // Orthographic bounds in eye space: left, right, bottom, top, near, far.
  mutable float _afBounds[6] = {0, 0, 0, 0, 0, 0};
  GxBox3<float> _xBBox = GxBox3<float>::invalid();
  mutable GxSquareMatrix<float, 4> _xProjMtx;
  mutable GxSquareMatrix<float, 4> _xViewMtx;
  mutable std::uint8_t _uDirty = kAllStale;
};

}  // namespace Gx

// Cameras are made only by the simplifier: the factory and _clone give null.
template <>
inline constexpr bool GxTypeRegistration::kFactoryMade<Gx::SweptVolumeCamera> = false;
