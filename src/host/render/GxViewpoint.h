#pragma once
// GxViewpoint: where a camera stands and looks: the eye position (look-from),
// the point looked at (look-at) and the up vector.
//
// Up-vector lock: unlocked (the default), the up vector turns with the view
// when look-from or look-at change the viewing direction (by the smallest
// rotation from the old direction to the new one), so the picture keeps its
// roll. Locked, it stays fixed in the world, as for a camera that must keep
// z up wherever it moves. Either way the view matrix uses the part of the up
// vector perpendicular to the viewing direction; an up vector along the
// viewing direction is replaced by the world axis least aligned with it.
#include "host/core/GxBase.h"
#include "host/core/GxFixedVec.h"
#include "host/core/GxSquareMatrix.h"

class GxViewpoint : public GxBase {
  GX_DECLARE_TYPE(GxViewpoint)

 public:
  // Looks from (0, 0, 1) at the origin with up (0, 1, 0), unlocked.
  GxViewpoint() = default;
  GxViewpoint(const GxViewpoint&) = default;

  // Non-finite positions are refused and nothing changes.
  bool setLookFrom(const GxFixedVec<float, 3>& from);
  bool setLookAt(const GxFixedVec<float, 3>& at);
  // A zero or non-finite vector is refused; the vector is kept normalised.
  bool setUpVec(const GxFixedVec<float, 3>& up);
  bool setUpVecLock(bool bLock) {
    _bUpVecLock = bLock;
    return true;
  }
  const GxFixedVec<float, 3>& lookFrom() const { return _xFrom; }
  const GxFixedVec<float, 3>& lookAt() const { return _xAt; }
  const GxFixedVec<float, 3>& upVec() const { return _xUp; }
  bool upVecLock() const { return _bUpVecLock; }

  // The world-to-eye matrix (row vectors: p * xView), the eye looking down
  // its -z axis with +y up. Refused while look-from and look-at coincide.
  bool getViewMatrix(GxSquareMatrix<float, 4>& xView) const;

 private:
  // Sets look-from or look-at (`point`) to p, refusing a non-finite p.
  bool _moveTo(GxFixedVec<float, 3>& point, const GxFixedVec<float, 3>& p, const char* op,
               const char* text);
  // Turns the up vector with the viewing direction, unless it is locked.
  void _followDirection(const GxFixedVec<float, 3>& oldFrom, const GxFixedVec<float, 3>& oldAt);

  GxFixedVec<float, 3> _xFrom{0.0f, 0.0f, 1.0f};
  GxFixedVec<float, 3> _xAt{0.0f, 0.0f, 0.0f};
  GxFixedVec<float, 3> _xUp{0.0f, 1.0f, 0.0f};
  bool _bUpVecLock = false;
};
