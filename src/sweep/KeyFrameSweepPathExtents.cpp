// Extents of a key-frame sweep path: the box swept by a moving box.
#include <algorithm>
#include <cmath>

#include "host/core/GxErrorState.h"
#include "sweep/IsFinite.h"
#include "sweep/KeyFrameSweepPath.h"
#include "sweep/Minimize.h"

namespace Gx {
namespace {

const char* const kOperation = "evaluate";
constexpr double kOutOfRange = 1e30;
constexpr float kRelTol = 1e-5f;  // of the diagonal of the box grown so far
constexpr double kWalkStep = 0.001;

// Merges the input box placed by the path at t into the base box.
void addBoxAt(KeyFrameSweepPath::BBoxEvalCtx& ctx, double t) {
  if (!ctx._pPath->evaluate(t, ctx._xM)) return;
  _gxBox3fExtendBy(ctx._xBaseBox, ctx._xInBox.transformed(GxSquareMatrix<float, 4>(ctx._xM)));
}

}  // namespace

double KeyFrameSweepPath::s_SPathBBoxEval(double t, void* pCtx) {
  auto& ctx = *static_cast<BBoxEvalCtx*>(pCtx);
  if (!(t >= ctx._dLower && t <= 1.0)) return kOutOfRange;
  if (!ctx._pPath->evaluate(t, ctx._xM)) return kOutOfRange;
  // The corners are placed exactly as addBoxAt places them (float matrix), so
  // that a corner merged into the base box measures as inside it.
  const GxSquareMatrix<float, 4> mf(ctx._xM);
  const GxBox3<float>& base = ctx._xBaseBox;
  double worst = 0.0;
  for (int k = 0; k < 8; ++k) {
    const GxFixedVec<float, 3> p = mf.multVecLeft(ctx._xInBox.corner(k));
    double len2 = 0.0;
    for (int a = 0; a < 3; ++a) {
      double excess = 0.0;
      if (p[a] < base.min[a])
        excess = double(base.min[a]) - double(p[a]);
      else if (p[a] > base.max[a])
        excess = double(p[a]) - double(base.max[a]);
      len2 += excess * excess;
    }
    worst = std::max(worst, std::sqrt(len2));
  }
  return -worst;
}

bool KeyFrameSweepPath::getExtents(const GxBox3<float>& iBBox, GxBox3<float>& out) const {
  if (!iBBox.isValid())
    return GxErrorState::throwStdError(kClassName, kOperation, "iBBox.isValid()", GX_SEV_ARGUMENT);
  out = GxBox3<float>::invalid();
  if (!Math::isFinite(kRelTol * iBBox.diagonal()))
    return GxErrorState::throwStdError(kClassName, kOperation, "Gx::Math::isFinite(fTol)",
                                       GX_SEV_INTERNAL);

  const std::size_t n = _vKeyFrames.length();
  if (n == 0) {
    out = iBBox;
    return true;
  }
  if (n == 1) {
    out = iBBox.transformed(_vKeyFrames[0]);
    return true;
  }

  // The frames' positions must span a box of finite size as well.
  GxBox3<float> xPositions = GxBox3<float>::invalid();
  for (const auto& k : _vKeyFrames) xPositions.extendBy(k.translationPart());
  if (!Math::isFinite(kRelTol * xPositions.diagonal()))
    return GxErrorState::throwStdError(kClassName, kOperation, "Gx::Math::isFinite(fTol)",
                                       GX_SEV_INTERNAL);

  BBoxEvalCtx xCtx;
  xCtx._pPath = this;
  xCtx._xInBox = iBBox;
  addBoxAt(xCtx, 0.0);
  if (!xCtx._xBaseBox.isValid())
    return GxErrorState::throwStdError(kClassName, kOperation, "xCtx._xBaseBox.isValid()",
                                       GX_SEV_INTERNAL);

  double last = 0.0;
  for (;;) {
    const float fTol = kRelTol * xCtx._xBaseBox.diagonal();
    if (!Math::isFinite(fTol))
      return GxErrorState::throwStdError(kClassName, kOperation, "Gx::Math::isFinite(fTol)",
                                         GX_SEV_INTERNAL);
    const double tol = fTol;

    // Walk on while every corner stays within the tolerance of the box. (A
    // point box on a path that does not move has a tolerance of 0, which an
    // excursion of 0 still meets.)
    double t = last;
    bool bLeft = false;
    while (t < 1.0) {
      t = std::min(t + kWalkStep, 1.0);
      const double g = s_SPathBBoxEval(t, &xCtx);
      if (std::fabs(g) <= tol) {
        last = t;
      } else {
        bLeft = true;
        break;
      }
    }

    if (bLeft) {
      // Add the box where the corners leave it the most, found from the
      // bracket (last, t). The result can only grow the box: the minimiser
      // starts at t, where the excursion is beyond the tolerance.
      double a = last, b = t, c, fa, fb, fc;
      Math::bracketMinimum(&s_SPathBBoxEval, &xCtx, a, b, c, fa, fb, fc);
      double tMin = t;
      Math::brentMinimize(&s_SPathBBoxEval, &xCtx, a, b, c, tMin);
      const double tStar = std::min(std::max(tMin, last), 1.0);
      const GxBox3<float> before = xCtx._xBaseBox;
      addBoxAt(xCtx, tStar);
      if (xCtx._xBaseBox == before) {
        // Only for a motion that is not finite at t: take the box there and
        // move on, so the loop ends in any case.
        addBoxAt(xCtx, t);
        last = t;
      }
    }
    xCtx._dLower = last;
    if (last >= 1.0) {
      out = xCtx._xBaseBox;
      return true;
    }
  }
}

}  // namespace Gx
