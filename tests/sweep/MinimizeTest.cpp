#include <gtest/gtest.h>

#include <cmath>

#include "sweep/Minimize.h"

namespace {

// An objective with an evaluation counter; out of [lo, hi] it returns 1e30
// as the library's objectives do.
struct Objective {
  double (*g)(double);
  double lo = -1e300, hi = 1e300;
  int calls = 0;
  static double eval(double t, void* p) {
    auto& o = *static_cast<Objective*>(p);
    ++o.calls;
    if (t < o.lo || t > o.hi) return 1e30;
    return o.g(t);
  }
};

struct MinCase {
  const char* name;
  double (*g)(double);
  double a, b;    // start of the bracket
  double expect;  // abscissa of the minimum
};

TEST(Minimize, BracketsAndFindsTheMinimum) {
  const MinCase cases[] = {
      {"parabola right of the start", [](double t) { return (t - 3.25) * (t - 3.25); }, 0.0, 0.1,
       3.25},
      {"start runs uphill, swapped", [](double t) { return (t + 2.0) * (t + 2.0) + 1.0; }, 0.0, 1.0,
       -2.0},
      {"quartic, flat bottom", [](double t) { return std::pow(t - 0.7, 4) - 2.0; }, 0.0, 0.05, 0.7},
      {"cosine", [](double t) { return std::cos(t); }, 2.0, 2.5, M_PI},
      {"kink", [](double t) { return std::fabs(t - 0.123456); }, 0.0, 0.01, 0.123456},
  };
  for (const MinCase& c : cases) {
    SCOPED_TRACE(c.name);
    Objective obj{c.g};
    double a = c.a, b = c.b, x, fa, fb, fx;
    Gx::Math::bracketMinimum(&Objective::eval, &obj, a, b, x, fa, fb, fx);
    EXPECT_TRUE((a < b && b < x) || (x < b && b < a));
    EXPECT_LE(fb, fa);
    EXPECT_LE(fb, fx);
    EXPECT_EQ(fa, c.g(a));
    EXPECT_EQ(fb, c.g(b));
    EXPECT_EQ(fx, c.g(x));

    double xmin = 0.0;
    const double fmin = Gx::Math::brentMinimize(&Objective::eval, &obj, a, b, x, xmin);
    // A flat bottom limits the accuracy of the abscissa, not of the value.
    EXPECT_NEAR(xmin, c.expect, 2e-3);
    EXPECT_NEAR(fmin, c.g(c.expect), 1e-8);
    EXPECT_LE(fmin, fb);
    EXPECT_EQ(fmin, c.g(xmin));
  }
}

TEST(Minimize, SmoothMinimumToTheRelativeTolerance) {
  Objective obj{[](double t) { return (t - 0.3) * (t - 0.3) * (1.0 + t); }};
  double xmin;
  Gx::Math::brentMinimize(&Objective::eval, &obj, 0.0, 0.25, 1.0, xmin);
  EXPECT_NEAR(xmin, 0.3, 1e-7);
}

TEST(Minimize, BracketStartsWithTheMirrorOfTheFirstPoint) {
  // Already a bracket after one step: c = 2b - a exactly.
  Objective obj{[](double t) { return t * t; }};
  double a = -1.0, b = 0.125, c, fa, fb, fc;
  Gx::Math::bracketMinimum(&Objective::eval, &obj, a, b, c, fa, fb, fc);
  EXPECT_EQ(a, -1.0);
  EXPECT_EQ(b, 0.125);
  EXPECT_EQ(c, 1.25);
  EXPECT_EQ(obj.calls, 3);
}

TEST(Minimize, BracketMarchEndsAtTheRangeLimit) {
  // Falls up to the end of its range at 1, beyond which it is 1e30.
  Objective obj{[](double t) { return -t; }, 0.0, 1.0};
  double a = 0.0, b = 0.001, c, fa, fb, fc;
  Gx::Math::bracketMinimum(&Objective::eval, &obj, a, b, c, fa, fb, fc);
  EXPECT_GT(c, 1.0);
  EXPECT_EQ(fc, 1e30);
  EXPECT_LE(b, 1.0);
  double xmin;
  Gx::Math::brentMinimize(&Objective::eval, &obj, a, b, c, xmin);
  EXPECT_NEAR(xmin, 1.0, 1e-7);
  EXPECT_LE(xmin, 1.0);
}

TEST(Minimize, BracketMarchOnAFunctionWithoutMinimumEnds) {
  Objective obj{[](double t) { return -t; }};
  double a = 0.0, b = 1.0, c, fa, fb, fc;
  Gx::Math::bracketMinimum(&Objective::eval, &obj, a, b, c, fa, fb, fc);
  EXPECT_LT(obj.calls, 2000);
}

TEST(Minimize, FirstThreeIterationsAlwaysRunAndAtMostFifty) {
  // A bracket far narrower than the tolerance: converged at once, yet the
  // first three iterations run (the start point and three more).
  Objective narrow{[](double t) { return (t - 0.5) * (t - 0.5); }};
  double xmin;
  Gx::Math::brentMinimize(&Objective::eval, &narrow, 0.5 - 1e-12, 0.5, 0.5 + 1e-12, xmin);
  EXPECT_EQ(narrow.calls, 4);

  // A rough function keeps the parabolic steps failing; the iteration
  // count is capped.
  Objective rough{[](double t) { return std::sin(1e6 * t) * 1e-3 + std::fabs(t); }};
  Gx::Math::brentMinimize(&Objective::eval, &rough, -1.0, 0.01, 1.0, xmin);
  EXPECT_LE(rough.calls, 51);
  EXPECT_GE(xmin, -1.0);
  EXPECT_LE(xmin, 1.0);
}

}  // namespace
