#include "sweep/Minimize.h"

#include <cmath>
#include <utility>

namespace Gx::Math {

void bracketMinimum(ObjFn f, void* pCtx, double& a, double& b, double& c, double& fa, double& fb,
                    double& fc) {
  fa = f(a, pCtx);
  fb = f(b, pCtx);
  if (fb > fa) {
    std::swap(a, b);
    std::swap(fa, fb);
  }
  c = 2.0 * b - a;
  fc = f(c, pCtx);
  while (fb > fc) {
    const double next = c + kBracketGrowth * (c - b);
    if (!std::isfinite(next)) break;
    a = b;
    fa = fb;
    b = c;
    fb = fc;
    c = next;
    fc = f(c, pCtx);
  }
}

double brentMinimize(ObjFn f, void* pCtx, double a, double b, double c, double& xmin) {
  double lo = a < c ? a : c;
  double hi = a < c ? c : a;
  // x: the best point so far; w: the second best; v: the previous w.
  double x = b, w = b, v = b;
  double fx = f(x, pCtx), fw = fx, fv = fx;
  double step = 0.0;      // the step just taken
  double lastStep = 0.0;  // the step before it, the measure of progress

  for (int iter = 1; iter <= kBrentMaxIter; ++iter) {
    const double mid = 0.5 * (lo + hi);
    const double tol1 = kBrentRelTol * std::fabs(x) + kBrentAbsTol;
    const double tol2 = 2.0 * tol1;
    if (iter > kBrentMinIter && std::fabs(x - mid) <= tol2 - 0.5 * (hi - lo)) break;

    bool golden = true;
    if (std::fabs(lastStep) > tol1) {
      // Vertex of the parabola through (x, fx), (w, fw), (v, fv), as the step
      // p / q from x.
      const double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0)
        p = -p;
      else
        q = -q;
      const double olderStep = lastStep;
      lastStep = step;
      // Taken only when it stays inside the interval and moves less than half
      // the step before last; otherwise a golden-section step.
      if (std::fabs(p) < std::fabs(0.5 * q * olderStep) && p > q * (lo - x) && p < q * (hi - x)) {
        step = p / q;
        const double u = x + step;
        if (u - lo < tol2 || hi - u < tol2) step = mid >= x ? tol1 : -tol1;
        golden = false;
      }
    }
    if (golden) {
      lastStep = x >= mid ? lo - x : hi - x;
      step = kGoldenSection * lastStep;
    }

    // Never evaluate closer to x than tol1.
    const double u = std::fabs(step) >= tol1 ? x + step : x + (step >= 0.0 ? tol1 : -tol1);
    const double fu = f(u, pCtx);
    if (fu <= fx) {
      if (u >= x)
        lo = x;
      else
        hi = x;
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      if (u < x)
        lo = u;
      else
        hi = u;
      if (fu <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
  xmin = x;
  return fx;
}

}  // namespace Gx::Math
