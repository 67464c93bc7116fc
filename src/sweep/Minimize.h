#pragma once
// One-dimensional minimisation shared by the sweep-path extents and the
// tessellation of the motion: bracketing of a minimum by downhill steps and
// Brent's method on the bracket.
namespace Gx::Math {

// The objective: f(t, pCtx), with pCtx the caller's context record.
using ObjFn = double (*)(double t, void* pCtx);

// Brent's method: golden-section steps (kGoldenSection of the larger part of
// the bracket) mixed with parabolic steps. Converged when the abscissa is
// within kBrentRelTol * |x| + kBrentAbsTol of the middle of the remaining
// interval, but never before the fourth iteration; at most kBrentMaxIter.
constexpr double kGoldenSection = 0.381966;
constexpr double kBrentRelTol = 1e-8;
constexpr double kBrentAbsTol = static_cast<double>(1e-15f);  // 1.0000000036274937e-15
constexpr int kBrentMinIter = 3;                              // iterations that always run
constexpr int kBrentMaxIter = 50;
// Growth of the step while bracketing.
constexpr double kBracketGrowth = 1.618034;

// Brackets a minimum of f starting from the two points a and b.
//   If f(b) > f(a), a and b are swapped (with their values) so that b is the
//   lower point. Then c = 2b - a, and while f(b) > f(c) the bracket moves
//   downhill: (a, b, c) = (b, c, c + kBracketGrowth * (c - b)).
// On return f(b) <= f(c), f(b) <= f(a) and b lies between a and c; a < c is
// not implied (the bracket runs downwards when b started above a). fa, fb and
// fc are the values at a, b and c. The march also stops should c become
// infinite or NaN, so that an objective that falls without end cannot hold
// the caller; objectives of this library return a large value (1e30) outside
// their range, which ends the march in a few steps.
void bracketMinimum(ObjFn f, void* pCtx, double& a, double& b, double& c, double& fa, double& fb,
                    double& fc);

// Minimises f on the bracket (a, b, c) as bracketMinimum leaves it (b between
// a and c, f(b) below the values at both ends; a and c in either order).
// Returns the smallest value found and sets xmin to its abscissa, which lies
// between a and c. Starting at b, the value returned is never above f(b).
double brentMinimize(ObjFn f, void* pCtx, double a, double b, double c, double& xmin);

}  // namespace Gx::Math
