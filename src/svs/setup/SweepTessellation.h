#pragma once
// Cutting the motion of one generator into poses: parameters of its sweep
// path, increasing from 0, such that between two neighbouring poses no corner
// of the generator's box strays from the straight line between its two
// positions by more than a tolerance.
//
// The chord that starts at the current pose is ended where the corners'
// largest deviation from the chord equals the tolerance, found with the
// shared bracketing and Brent minimiser on |deviation - tolerance|. Turns of
// the motion (a corner changing direction by 30 degrees or more) are found
// first and always end a chord.
#include "host/core/GxBox3.h"
#include "host/core/GxFixedVec.h"
#include "host/core/GxSquareMatrix.h"
#include "host/core/GxVec.h"

namespace Gx {

class SweepPath;

// The working record while one generator is tessellated: the path, the
// tolerance, the chord start t0 with the transform and corner positions
// there, the lower bound of the parameters searched, and the sign of the
// objective.
class SweepSamplingCtx {
 public:
  // The objectives' value outside their range.
  static constexpr double kOutOfRange = 1e30;

  SweepSamplingCtx(const SweepPath& path, const GxBox3<float>& box, double dTol);

  // Starts a chord at t: t0 = tL = t, and the corners' positions there.
  // Refused (severity 5) for an invalid box.
  bool setSamplePts(double t);

  // D(t) = s * |d - tolerance|, with d the largest distance of a corner's
  // positions at the three interior parameters of [t0, t] from the straight
  // line through its positions at t0 and t. kOutOfRange outside [tL, 1].
  double deviation(double t);
  // The largest distance of a corner from the chord [t0, t] over
  // _cDenseSamples evenly spaced parameters inside it (unsigned, no
  // tolerance subtracted).
  double denseDeviation(double t);
  static constexpr int _cDenseSamples = 48;
  // T(t): 0 when some corner's direction of travel at t differs from its
  // direction at t0 by 30 degrees or more, else 1. kOutOfRange outside [tL, 1].
  double turnTest(double t);
  // W(t): the farthest a corner travels from t0 to t; 0 outside [t0, 1].
  double movement(double t);
  // Whether some corner moves over the step h after t (before t at the end).
  bool movesAt(double t, double h);

  // The chord end was not found near t: search on with the objective's sign
  // flipped, above t only.
  void flipSign(double tLower) {
    _dSign = -_dSign;
    _dLower = tLower;
  }

  double chordStart() const { return _dT0; }
  double sign() const { return _dSign; }
  // Whether an evaluation of the path failed (its error is recorded).
  bool evaluationFailed() const { return _bEvalFailed; }

  // deviation() as the minimiser's objective; pCtx is a SweepSamplingCtx.
  static double s_deviation(double t, void* pCtx);

  // The three interior parameters of the chord [t0, t] at which the
  // deviation is measured.
  static void interiorParams(double t0, double t, double& ta, double& tb, double& tc);

 private:
  using Vec3 = GxFixedVec<double, 3>;
  using Mat4 = GxSquareMatrix<double, 4>;

  bool _inRange(double t) const { return t >= _dLower && t <= 1.0; }
  // The transform at t; on failure the identity, and the failure is noted.
  // The last few transforms are kept: the chord checks ask for one
  // parameter several times (a chord end is measured, then starts the next
  // chord), and the path gives the same transform for the same parameter.
  Mat4 _eval(double t);
  // Positions of the 8 corners under m.
  void _place(const Mat4& m, Vec3 aOut[8]) const;
  // Whether a displacement counts as movement next to a position of size
  // `scale` (rounding of the path's numerics is not movement).
  bool _isMove(const Vec3& d, double scale) const;

  const SweepPath* _pPath;
  double _dTol;
  double _dT0 = 0.0;
  double _dLower = 0.0;
  double _dSign = 1.0;
  Mat4 _xM0;
  Vec3 _aCorner0[8];
  Vec3 _aBoxCorner[8];  // the box corners before the motion
  GxBox3<float> _xBox;
  double _dScale = 0.0;  // size of the box and of its place, for the movement test
  bool _bEvalFailed = false;
  // The kept transforms, filled round robin (a failed evaluation is not kept).
  static constexpr int _cKeptEvals = 8;
  double _adKeptT[_cKeptEvals];
  Mat4 _axKeptM[_cKeptEvals];
  int _nKept = 0, _iNextKept = 0;
};

// The parameters (in increasing order) at which the motion of `box` along
// `path` turns by 30 degrees or more, ending with 1.0. A motion that pauses
// and goes on in another direction turns where it paused.
bool findSweepTurns(SweepSamplingCtx& ctx, GxVec<double>& vTurns);

// The poses of one generator into vfPoses, starting with 0. `box` is the
// generator's box in the frame the path moves; dTol the motion's share of the
// chordal tolerance. The raw box of the sweep and the grid box scale the
// judgement of a candidate chord end and the least movement that makes a
// pose. An invalid box gives no poses.
bool tessellateSweepPath(const SweepPath& path, const GxBox3<float>& box, double dTol,
                         const GxBox3<float>& xRawBbox, const GxBox3<float>& xGridBbox,
                         GxVec<float>& vfPoses);

}  // namespace Gx
