#include "svs/SweptVolumeCamera.h"

#include <algorithm>

#include "host/core/GxErrorState.h"

namespace Gx {

namespace {

// View rotation per axis: rotation axis and angle in degrees (right-handed).
// The eye looks along its own -z; the rows of the resulting view matrix are
// the eye-space images of the world axes.
struct AxisRotation {
  float axis[3];
  float degrees;
};
const AxisRotation kViewRotations[6] = {
    {{0, 1, 0}, 90.0f},   // PosX: image right +Z, up +Y
    {{0, 1, 0}, -90.0f},  // NegX: image right -Z, up +Y
    {{1, 0, 0}, -90.0f},  // PosY: image right +X, up +Z
    {{1, 0, 0}, 90.0f},   // NegY: image right +X, up -Z
    {{0, 1, 0}, 180.0f},  // PosZ: image right -X, up +Y
    {{0, 0, 1}, 0.0f},    // NegZ: identity
};

// The axis-aligned box of `box` placed by the row-vector matrix `m`: for each
// output axis, the translation plus the smaller and the larger contribution
// of each input axis. An empty box comes back unchanged.
GxBox3<float> transformBox(const GxBox3<float>& box, const GxSquareMatrix<float, 4>& m) {
  if (box.isEmpty()) return box;
  GxBox3<float> r;
  for (int j = 0; j < 3; ++j) {
    float lo = m[3][j], hi = m[3][j];
    for (int i = 0; i < 3; ++i) {
      const float a = m[i][j] * box.min[i];
      const float b = m[i][j] * box.max[i];
      lo += std::min(a, b);
      hi += std::max(a, b);
    }
    r.min[j] = lo;
    r.max[j] = hi;
  }
  return r;
}

}  // namespace

GX_LIB_DEFINE_TYPE(SweptVolumeCamera, &GxBase::s_gxType, 0xCA83E956, 0xDC4A, 0x443A, 0xA0, 0xCB,
                   0xF7, 0x21, 0xA2, 0x43, 0x67, 0x67)

bool SweptVolumeCamera::setAxis(SweepAxis eAxis) {
  _eAxis = eAxis;
  return _makeDirty();
}

bool SweptVolumeCamera::setBBox(const GxBox3<float>& xBBox) {
  _xBBox = xBBox;
  return _makeDirty();
}

bool SweptVolumeCamera::setGridSize(GxFixedVec<int, 3> viGridSize) {
  _viGridSize = viGridSize;
  return _makeDirty();
}

bool SweptVolumeCamera::_makeDirty() {
  _uDirty = kAllStale;
  return true;
}

bool SweptVolumeCamera::_computeViewMatrix() const {
  if (!(_uDirty & kViewStale)) return true;
  _xViewMtx.setIdentity();
  if (_eAxis >= PosX && _eAxis <= NegZ) {
    const AxisRotation& rot = kViewRotations[_eAxis];
    GxFixedVec<float, 3> axis{rot.axis[0], rot.axis[1], rot.axis[2]};
    axis = axis * (1.0f / axis.norm());
    const float angle = rot.degrees * static_cast<float>(3.14159265358979323846 / 180.0);
    _xViewMtx = _xViewMtx * GxSquareMatrix<float, 4>::rotation(axis, angle);
  }
  _uDirty &= static_cast<std::uint8_t>(~kViewStale);
  return true;
}

bool SweptVolumeCamera::_computeBoundaries() const {
  if (!(_uDirty & kBoundsStale)) return true;
  _computeViewMatrix();
  const GxBox3<float> eye = transformBox(_xBBox, _xViewMtx);

  // Cells across and down the image.
  const GxFixedVec<float, 3> cells{static_cast<float>(_viGridSize[0] - 1),
                                   static_cast<float>(_viGridSize[1] - 1),
                                   static_cast<float>(_viGridSize[2] - 1)};
  const GxFixedVec<float, 3> eyeCells = _xViewMtx.multDirLeft(cells);
  const float cx = std::fabs(eyeCells[0]);
  const float cy = std::fabs(eyeCells[1]);

  // Half a cell of margin on each side puts the pixel centres of a
  // (cx + 1) x (cy + 1) image on the grid points.
  const float hx = 0.5f * (eye.max[0] - eye.min[0]) / cx;
  const float hy = 0.5f * (eye.max[1] - eye.min[1]) / cy;
  _afBounds[0] = eye.min[0] - hx;
  _afBounds[1] = eye.max[0] + hx;
  _afBounds[2] = eye.min[1] - hy;
  _afBounds[3] = eye.max[1] + hy;
  _afBounds[4] = -eye.max[2];  // the face the camera looks from
  _afBounds[5] = -eye.min[2];
  _uDirty &= static_cast<std::uint8_t>(~kBoundsStale);
  return true;
}

bool SweptVolumeCamera::_computeProjMatrix() const {
  if (!(_uDirty & kProjStale)) return true;
  _computeBoundaries();
  const float l = _afBounds[0], r = _afBounds[1], b = _afBounds[2], t = _afBounds[3];
  const float n = _afBounds[4], f = _afBounds[5];
  _xProjMtx.setZero();
  _xProjMtx[0][0] = 2.0f / (r - l);
  _xProjMtx[1][1] = 2.0f / (t - b);
  _xProjMtx[2][2] = -2.0f / (f - n);
  _xProjMtx[3][0] = (l + r) / (l - r);
  _xProjMtx[3][1] = (b + t) / (b - t);
  _xProjMtx[3][2] = (n + f) / (n - f);
  _xProjMtx[3][3] = 1.0f;
  _uDirty &= static_cast<std::uint8_t>(~kProjStale);
  return true;
}

bool SweptVolumeCamera::getMatrices(int iSlice, GxSquareMatrix<float, 4>& xViewMtx,
                                    GxSquareMatrix<float, 4>& xProjMtx) const {
  if (_eAxis < PosX || _eAxis > NegZ)
    return GxErrorState::throwStdError(kClassName, "getMatrices",
                                       "(_eAxis >= PosX) && (_eAxis <= NegZ)", GX_SEV_INTERNAL);
  // Cells along the view.
  const int nCells = _viGridSize[_eAxis / 2] - 1;
  if (nCells < 1)
    return GxErrorState::throwStdError(kClassName, "getMatrices", "nCells > 0", GX_SEV_INTERNAL);

  _computeViewMatrix();
  _computeBoundaries();
  _computeProjMatrix();

  // Depth range of the slab from plane iSlice to just beyond plane iSlice+1:
  // a surface t cells beyond plane iSlice lands at window depth
  // t / 1.00390625, which is 254 t after scaling by 255.
  const float fNear = _afBounds[4], fFar = _afBounds[5];
  const float fCell = (fFar - fNear) / static_cast<float>(nCells);
  const float z =
      (static_cast<float>(nCells - iSlice) * fNear + static_cast<float>(iSlice) * fFar) /
      static_cast<float>(nCells);
  const float fSlabFar =
      static_cast<float>(static_cast<double>(z) + static_cast<double>(fCell) * 1.00390625);
  const float fSlabNear = z - 0.00001f;

  GxSquareMatrix<float, 4> proj = _xProjMtx;
  proj[3][2] = (fSlabFar + fSlabNear) / (fSlabNear - fSlabFar);
  proj[2][2] = -2.0f / (fSlabFar - fSlabNear);
  if (!proj.isFinite() || !_xViewMtx.isFinite())
    return GxErrorState::throwStdError(kClassName, "getMatrices", "xProjMtx.isFinite()",
                                       GX_SEV_INTERNAL);

  xViewMtx = _xViewMtx;
  xProjMtx = proj;
  return true;
}

}  // namespace Gx
