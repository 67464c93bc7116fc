/*
 * Turns a list of rigid key frames into a continuous motion over the parameter range 0 to 1.
 * Setting the frames checks each one, then stores it beside the logarithm of its motion relative
 * to the frame before. Evaluation picks a segment, scales the stored logarithm by the fraction
 * travelled, and applies its exponential to the segment's first frame, so the costly logarithms
 * are computed once. The frame list and the logarithm list must stay equal in length, which is why
 * they are replaced or emptied together.
 */
#include "sweep/KeyFrameSweepPath.h"

#include <cmath>
#include <cstddef>

#include "host/core/GxErrorState.h"
#include "sweep/MatrixFunctions.h"

namespace Gx {
namespace {

const char* defectText(KeyFrameSweepPath::FrameDefect d) {
  switch (d) {
    case KeyFrameSweepPath::FrameDefect::kScaled:
      return "!vMat[i].isScaled()";
    case KeyFrameSweepPath::FrameDefect::kMirrored:
      return "!vMat[i].isMirrored()";
    case KeyFrameSweepPath::FrameDefect::kNotAffine:
      return "vMat[i][0][3] == 0.0f && vMat[i][1][3] == 0.0f && vMat[i][2][3] == 0.0f && "
             "vMat[i][3][3] == 1.0f";
    case KeyFrameSweepPath::FrameDefect::kNone:
      break;
  }
  return "";
}

}  // namespace

KeyFrameSweepPath::KeyFrameSweepPath(const KeyFrameSweepPath& o) : SweepPath(o) {
  if (!_vKeyFrames.copyFrom(o._vKeyFrames) || !_vRelLogs.copyFrom(o._vRelLogs)) {
    // Both or neither: a path without frames rather than a broken one.
    _vKeyFrames.freeMem();
    // Evaluation takes its indices from the frame count alone, so frames left without logarithms
    // would make it read past the end of _vRelLogs.
    _vRelLogs.freeMem();
  }
}

KeyFrameSweepPath& KeyFrameSweepPath::operator=(const KeyFrameSweepPath& o) {
  if (this == &o) return *this;
  GxVec<GxSquareMatrix<float, 4>> frames;
  GxVec<GxSquareMatrix<double, 4>> logs;
  if (frames.copyFrom(o._vKeyFrames) && logs.copyFrom(o._vRelLogs)) {
    // Both copies have succeeded by now, so the path never holds the frames of one path with the
    // logarithms of another.
    _vKeyFrames.swap(frames);
    _vRelLogs.swap(logs);
  }
  return *this;
}

int KeyFrameSweepPath::numPoints() const { return static_cast<int>(_vKeyFrames.length()); }

bool KeyFrameSweepPath::_getFrame(int i, GxSquareMatrix<float, 4>& m) const {
  if (i < 0 || static_cast<std::size_t>(i) >= _vKeyFrames.length())
    return GxErrorState::throwStdError(kClassName, "_getFrame", "i >= 0 && i < _numFrames()",
                                       GX_SEV_ARGUMENT);
  m = _vKeyFrames[i];
  return true;
}

KeyFrameSweepPath::FrameDefect KeyFrameSweepPath::checkKeyFrame(const GxSquareMatrix<float, 4>& m) {
  for (int r = 0; r < 3; ++r) {
    double len2 = 0.0;
    for (int c = 0; c < 3; ++c) len2 += double(m[r][c]) * double(m[r][c]);
    // The test is on the squared length: a row of length 1.0001 gives about 1.0002, off by 2e-4,
    // and is refused.
    if (!(std::fabs(len2 - 1.0) <= 1e-6)) return FrameDefect::kScaled;  // a NaN fails too
  }
  // (column 0 x column 1) . column 2
  const GxFixedVec<double, 3> c0{m[0][0], m[1][0], m[2][0]};
  const GxFixedVec<double, 3> c1{m[0][1], m[1][1], m[2][1]};
  const GxFixedVec<double, 3> c2{m[0][2], m[1][2], m[2][2]};
  // For the diagonal (1, 1, -1) every row has unit length, but the cross product (0, 0, 1) dotted
  // with (0, 0, -1) gives -1.
  if (gxCross(c0, c1).dot(c2) < 0.0) return FrameDefect::kMirrored;
  if (!(m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f && m[3][3] == 1.0f))
    return FrameDefect::kNotAffine;
  return FrameDefect::kNone;
}

bool KeyFrameSweepPath::setKeyFrames(const GxVec<GxSquareMatrix<float, 4>>& vMat) {
  int iRefused;
  return setKeyFrames(vMat, iRefused);
}

bool KeyFrameSweepPath::setKeyFrames(const GxVec<GxSquareMatrix<float, 4>>& vMat, int& iRefused) {
  iRefused = -1;
  const std::size_t n = vMat.length();
  for (std::size_t i = 0; i < n; ++i) {
    const FrameDefect d = checkKeyFrame(vMat[i]);
    if (d != FrameDefect::kNone) {
      iRefused = static_cast<int>(i);
      return GxErrorState::throwStdError(kClassName, "setKeyFrames", defectText(d),
                                         GX_SEV_ARGUMENT);
    }
  }

  // The new frames and logarithms are built aside and replace the old ones
  // only when all are computed, so a refused list leaves the path as it was.
  GxVec<GxSquareMatrix<float, 4>> frames;
  GxVec<GxSquareMatrix<double, 4>> logs;
  // The identities are placeholders that the loop overwrites. A failure here leaves iRefused at
  // -1, as no single frame is to blame.
  if (!frames.copyFrom(vMat) || !logs.setLength(n, GxSquareMatrix<double, 4>::identity()))
    return GxErrorState::rethrowError();
  // Declared outside the try block so that the handler can tell which frame failed.
  std::size_t i = 0;
  try {
    for (; i < n; ++i) {
      GxSquareMatrix<double, 4> rel(vMat[i]);
      if (i > 0) {
        GxSquareMatrix<double, 4> prevInv(vMat[i - 1]);
        if (!Math::invertInPlace(prevInv)) throw Math::DomainError();
        rel = prevInv * rel;
      }
      // The translation row is not covered by checkKeyFrame; a value there that is not finite
      // makes logm throw.
      GxSquareMatrix<double, 4> l = Math::logm(rel);
      // The exponential of zero is the identity, so a segment with this logarithm stays at its
      // starting frame.
      if (!l.isFinite()) l.setZero();
      logs[i] = l;
    }
  } catch (const Math::DomainError&) {
    iRefused = static_cast<int>(i);
    return GxErrorState::throwStdError(kClassName, "setKeyFrames", "Invalid matrix",
                                       GX_SEV_ARGUMENT);
  }
  _vKeyFrames.swap(frames);
  _vRelLogs.swap(logs);
  return true;
}

bool KeyFrameSweepPath::evaluate(double, GxFixedVec<double, 3>&, GxFixedVec<double, 3>&,
                                 GxFixedVec<double, 3>&, GxFixedVec<double, 3>&,
                                 GxFixedVec<double, 3>&) const {
  return true;
}

bool KeyFrameSweepPath::evaluate(double fT, GxSquareMatrix<double, 4>& m) const {
  // Written as a negated range test so that a NaN is refused too.
  if (!(fT >= 0.0 && fT <= 1.0))
    return GxErrorState::throwStdError(kClassName, "evaluate", "fT >= 0.0 && fT <= 1.0",
                                       GX_SEV_ARGUMENT);
  const std::size_t n = _vKeyFrames.length();
  if (n == 0) {
    m.setIdentity();
    return true;
  }
  if (n == 1) {
    m = GxSquareMatrix<double, 4>(_vKeyFrames[0]);
    return true;
  }
  const double s = static_cast<double>(n - 1);
  std::size_t i = static_cast<std::size_t>(s * fT);
  // At fT = 1 the product is n - 1, which has no following frame; the last segment is used
  // instead, with u = 1.
  if (i > n - 2) i = n - 2;
  // With 4 frames and fT = 0.5, s is 3, s * fT is 1.5, i is 1 and u is 0.5: halfway from K1 to K2.
  // The clamp below absorbs rounding at the segment ends.
  double u = (fT - static_cast<double>(i) / s) * s;
  u = u < 0.0 ? 0.0 : (u > 1.0 ? 1.0 : u);
  // Entry i + 1 holds the motion from frame i to frame i + 1; entry 0, the logarithm of K0, is not
  // used here.
  m = GxSquareMatrix<double, 4>(_vKeyFrames[i]) * Math::expm(_vRelLogs[i + 1] * u);
  return true;
}

}  // namespace Gx
