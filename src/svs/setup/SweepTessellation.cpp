#include "svs/setup/SweepTessellation.h"
#include "svs/SweptVolumeSimplifier.h"

#include <algorithm>
#include <cmath>

#include "host/core/GxErrorState.h"
#include "sweep/Minimize.h"
#include "sweep/SweepPath.h"

namespace Gx {

namespace {

using Vec3 = GxFixedVec<double, 3>;

// Golden-section weights of the two outer interior parameters.
constexpr double kGoldenHi = 0.618033989;
constexpr double kGoldenLo = 0.381966011;
// A turn: the cosine between the directions is at most this (30 degrees).
constexpr double kTurnCos = 0.866;
// Steps of the turn scan, and the relative width at which its bisection stops.
constexpr int kTurnScanSteps = 100;
constexpr double kTurnBisectTol = 1e-8;
// Step of the walk over a flat objective, and the relative change that ends it.
constexpr double kWalkStep = 0.001;
constexpr double kFlatTol = 1e-5;
// Halvings of a chord that strays from the tolerance between its samples.
constexpr int kMaxChordHalvings = 40;
// Candidates this close to the last one end the work on a turn.
constexpr double kSameParam = 1e-6;
// A candidate from the minimiser is refused when its residual is above these
// fractions of the scene's size or of the tolerance.
constexpr double kMaxResidualOfScene = 0.01;
constexpr double kMaxResidualOfTol = 0.25;
// Least movement of a pose, as a fraction of the raw box's diagonal.
constexpr double kMinMoveOfDiag = 1e-6;
// Displacements below this fraction of the positions' size are rounding.
constexpr double kRoundingOfScale = 1e-12;

// Distance of p from the line through a and b (from a when they coincide).
double distanceFromLine(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 ab = b - a;
  const Vec3 ap = p - a;
  const double len = ab.norm();
  if (!(len > 0.0)) return ap.norm();
  return gxCross(ap, ab).norm() / len;
}

}  // namespace

SweepSamplingCtx::SweepSamplingCtx(const SweepPath& path, const GxBox3<float>& box, double dTol)
    : _pPath(&path), _dTol(dTol), _xBox(box) {
  // Corner order: (X,Y,z), (x,Y,z), (X,y,z), (x,y,z), then the same at Z.
  const Vec3 lo(box.min), hi(box.max);
  for (int i = 0; i < 8; ++i)
    _aBoxCorner[i] = {(i & 1) ? lo[0] : hi[0], (i & 2) ? lo[1] : hi[1], (i & 4) ? hi[2] : lo[2]};
  if (box.isValid()) {
    double extent = 0.0;
    for (int i = 0; i < 8; ++i) extent = std::max(extent, _aBoxCorner[i].norm());
    _dScale = extent + static_cast<double>(box.diagonal());
  }
}

void SweepSamplingCtx::interiorParams(double t0, double t, double& ta, double& tb, double& tc) {
  ta = kGoldenHi * t0 + kGoldenLo * t;
  tb = 0.5 * (t0 + t);
  tc = kGoldenLo * t0 + kGoldenHi * t;
}

SweepSamplingCtx::Mat4 SweepSamplingCtx::_eval(double t) {
  for (int i = 0; i < _nKept; ++i)
    if (_adKeptT[i] == t) return _axKeptM[i];
  Mat4 m;
  if (!_pPath->evaluate(t, m)) {
    _bEvalFailed = true;
    m.setIdentity();
    return m;
  }
  _adKeptT[_iNextKept] = t;
  _axKeptM[_iNextKept] = m;
  _iNextKept = (_iNextKept + 1) % _cKeptEvals;
  if (_nKept < _cKeptEvals) ++_nKept;
  return m;
}

void SweepSamplingCtx::_place(const Mat4& m, Vec3 aOut[8]) const {
  for (int i = 0; i < 8; ++i) aOut[i] = m.multVecLeft(_aBoxCorner[i]);
}

bool SweepSamplingCtx::_isMove(const Vec3& d, double scale) const {
  return d.norm() > kRoundingOfScale * (scale + _dScale);
}

bool SweepSamplingCtx::setSamplePts(double t) {
  if (!_xBox.isValid())
    return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, "setSamplePts",
                                       "_bbox.isValid()", GX_SEV_INTERNAL);
  _dT0 = _dLower = t;
  _xM0 = _eval(t);
  _place(_xM0, _aCorner0);
  return true;
}

double SweepSamplingCtx::denseDeviation(double t) {
  Vec3 aEnd[8], aIn[8];
  _place(_eval(t), aEnd);
  double d = 0.0;
  for (int k = 1; k <= _cDenseSamples; ++k) {
    _place(_eval(_dT0 + (t - _dT0) * k / (_cDenseSamples + 1)), aIn);
    for (int i = 0; i < 8; ++i) d = std::max(d, distanceFromLine(aIn[i], _aCorner0[i], aEnd[i]));
  }
  return d;
}

double SweepSamplingCtx::deviation(double t) {
  if (!_inRange(t)) return kOutOfRange;
  double ta, tb, tc;
  interiorParams(_dT0, t, ta, tb, tc);
  Vec3 aEnd[8], aIn[3][8];
  _place(_eval(t), aEnd);
  _place(_eval(ta), aIn[0]);
  _place(_eval(tb), aIn[1]);
  _place(_eval(tc), aIn[2]);
  double d = 0.0;
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 8; ++i) d = std::max(d, distanceFromLine(aIn[k][i], _aCorner0[i], aEnd[i]));
  return _dSign * std::fabs(d - _dTol);
}

double SweepSamplingCtx::turnTest(double t) {
  if (!_inRange(t)) return kOutOfRange;
  const double h = 0.001 * (t - _dT0);
  Vec3 aStart[8], aFrom[8], aTo[8];
  _place(_eval(_dT0 + h), aStart);
  if (t < 1.0 - h) {
    _place(_eval(t), aFrom);
    _place(_eval(t + h), aTo);
  } else {
    _place(_eval(t - h), aFrom);
    _place(_eval(t), aTo);
  }
  for (int i = 0; i < 8; ++i) {
    const Vec3 d0 = aStart[i] - _aCorner0[i];
    const Vec3 d1 = aTo[i] - aFrom[i];
    if (!_isMove(d0, _aCorner0[i].norm()) || !_isMove(d1, aFrom[i].norm())) continue;
    const double cosine = d0.dot(d1) / (d0.norm() * d1.norm());
    if (cosine <= kTurnCos) return 0.0;
  }
  return 1.0;
}

double SweepSamplingCtx::movement(double t) {
  // From the chord start on (a halved chord may end below the searched range).
  if (t < _dT0 || t > 1.0) return 0.0;
  Vec3 aEnd[8];
  _place(_eval(t), aEnd);
  double w = 0.0;
  for (int i = 0; i < 8; ++i) w = std::max(w, (aEnd[i] - _aCorner0[i]).norm());
  return w;
}

bool SweepSamplingCtx::movesAt(double t, double h) {
  const double t1 = std::min(t + h, 1.0);
  const double tStart = t1 > t ? t : std::max(t - h, 0.0);
  Vec3 aFrom[8], aTo[8];
  _place(_eval(tStart), aFrom);
  _place(_eval(t1), aTo);
  for (int i = 0; i < 8; ++i)
    if (_isMove(aTo[i] - aFrom[i], aFrom[i].norm())) return true;
  return false;
}

double SweepSamplingCtx::s_deviation(double t, void* pCtx) {
  return static_cast<SweepSamplingCtx*>(pCtx)->deviation(t);
}

bool findSweepTurns(SweepSamplingCtx& ctx, GxVec<double>& vTurns) {
  vTurns.clear();
  // The last scan point where the motion had a direction, and the first one
  // of a pause after it: a pause hides a turn from neighbouring scan points,
  // so the direction after it is compared with the one before it.
  double tMoving = -1.0, tPause = -1.0;
  const double hScan = 0.001 / kTurnScanSteps;
  for (int i = 0; i < kTurnScanSteps; ++i) {
    double a = static_cast<double>(i) / kTurnScanSteps;
    double b = std::min(static_cast<double>(i + 1) / kTurnScanSteps, 1.0);
    if (!ctx.movesAt(a, hScan)) {
      if (tPause < 0.0) tPause = a;
      if (tMoving < 0.0) continue;
      if (!ctx.setSamplePts(tMoving)) return GxErrorState::rethrowError();
      if (ctx.turnTest(b) != 0.0) continue;
      // The generator stands where it paused at every parameter of the pause.
      if (!vTurns.append(tPause)) return GxErrorState::rethrowError();
      tMoving = -1.0;
      continue;
    }
    tMoving = a;
    tPause = -1.0;
    if (!ctx.setSamplePts(a)) return GxErrorState::rethrowError();
    if (ctx.turnTest(b) != 0.0) continue;
    // The turn lies in (a, b]: bisect until the interval is relatively tiny.
    while ((b - a) / (b + a) > kTurnBisectTol) {
      const double m = 0.5 * (a + b);
      if (!ctx.setSamplePts(a)) return GxErrorState::rethrowError();
      if (ctx.turnTest(m) == 0.0)
        b = m;
      else
        a = m;
    }
    if (!vTurns.append(b)) return GxErrorState::rethrowError();
  }
  if (vTurns.isEmpty() || vTurns.last() != 1.0)
    if (!vTurns.append(1.0)) return GxErrorState::rethrowError();
  return true;
}

bool tessellateSweepPath(const SweepPath& path, const GxBox3<float>& box, double dTol,
                         const GxBox3<float>& xRawBbox, const GxBox3<float>& xGridBbox,
                         GxVec<float>& vfPoses) {
  vfPoses.clear();
  if (!box.isValid()) return true;

  SweepSamplingCtx ctx(path, box, dTol);
  GxVec<double> vTurns;
  if (!findSweepTurns(ctx, vTurns)) return GxErrorState::rethrowError();

  // Scales of the judgement: the scene's size (the grid box's centre lies at
  // the origin while the grid is not yet sized) and the least movement.
  const Vec3 gridCentre(xGridBbox.center());
  const double dRawDiag = static_cast<double>(xRawBbox.diagonal());
  const double dSceneSize = gridCentre.norm() + 0.5 * dRawDiag;
  const double dMinMove = kMinMoveOfDiag * dRawDiag;

  if (!vfPoses.append(0.0f)) return GxErrorState::rethrowError();
  if (!ctx.setSamplePts(0.0)) return GxErrorState::rethrowError();
  double a = 0.0, last = 0.0;
  double p = kWalkStep;

  for (double c : vTurns) {
    p = std::min(p, c);
    while (a < c) {
      double t = 0.0, residual = 0.0;
      bool bFromMinimiser = false;
      double bracketA = a, bracketX = c;

      // Walk over a flat objective (no change of the deviation yet). The
      // relative change is taken of the values' magnitude, so that the walk
      // behaves alike with either sign of the objective.
      const double fa = ctx.deviation(a);
      double fp = ctx.deviation(p);
      while (std::fabs(fa - fp) / std::fabs(fa + fp) < kFlatTol && p < c) {
        p = std::min(p + kWalkStep, c);
        fp = ctx.deviation(p);
      }
      if (p >= c) {
        t = c;
        residual = fp;
      } else {
        double ba = a, bp = p, bx = 0.0, fba = 0.0, fbp = 0.0, fbx = 0.0;
        Gx::Math::bracketMinimum(&SweepSamplingCtx::s_deviation, &ctx, ba, bp, bx, fba, fbp, fbx);
        double xmin = bp;
        residual = Gx::Math::brentMinimize(&SweepSamplingCtx::s_deviation, &ctx, ba, bp, bx, xmin);
        t = std::clamp(xmin, 0.0, c);
        bFromMinimiser = true;
        bracketA = ba;
        bracketX = bx;
        // No progress (or a step back, which cannot give increasing poses):
        // this turn is done.
        if (std::fabs(t - last) < kSameParam || t < last) break;
      }
      if (ctx.evaluationFailed()) return GxErrorState::rethrowError();

      const double r1 = std::fabs(residual) / dSceneSize;
      const double r2 = std::fabs(residual) / dTol;
      if (bFromMinimiser && bracketX < c && bracketA < c &&
          (r1 > kMaxResidualOfScene || r2 > kMaxResidualOfTol)) {
        // The minimum found is not a chord end: search on above it with the
        // objective turned over.
        ctx.flipSign(t);
      } else {
        // The three interior samples can miss where the motion bends
        // sharply inside the chord (a pause, a key frame): the chord is
        // halved until the corners stay within the tolerance along it.
        for (int k = 0; k < kMaxChordHalvings && t - ctx.chordStart() > kSameParam &&
                        ctx.denseDeviation(t) > dTol;
             ++k)
          t = 0.5 * (ctx.chordStart() + t);
        // A pose is kept only where the generator has moved, and never twice
        // at one single-precision parameter.
        const float fT = static_cast<float>(t);
        if (ctx.movement(t) > dMinMove && fT > vfPoses.last() && !vfPoses.append(fT))
          return GxErrorState::rethrowError();
        if (!ctx.setSamplePts(t)) return GxErrorState::rethrowError();
      }
      a = t;
      p = std::min(t + kWalkStep, c);
      last = t;
    }
  }
  if (ctx.evaluationFailed()) return GxErrorState::rethrowError();
  return true;
}

}  // namespace Gx
