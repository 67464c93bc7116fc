#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/RigidMotion.h"
#include "sweep/MatrixFunctions.h"

namespace {

using namespace rigid_motion;
using Gx::Math::Matrix4d;

Matrix4d rows(std::initializer_list<double> e) {
  std::vector<double> v(e);
  return Matrix4d::fromRowMajor(v.data());
}

// The generator of rotation by `angle` about a, for row vectors, with
// translation velocity v: exp of it is the screw with that twist.
Matrix4d twist(const Vec3& a, double angle, const Vec3& v) {
  const Vec3 w = a * angle;
  // p * W = w x p for row vectors: W[i][j] = (w x e_i)[j].
  return rows({0, w[2], -w[1], 0, -w[2], 0, w[0], 0, w[1], -w[0], 0, 0, v[0], v[1], v[2], 0});
}

TEST(MatrixFunctions, InverseWithFullPivoting) {
  Random rnd(11);
  struct Case {
    const char* name;
    Matrix4d m;
  } cases[] = {
      {"zero diagonal", rows({0, 2, 0, 1, 3, 0, 0, 0, 0, 0, 0, 5, 0, 1, 7, 0})},
      {"rows of different scales",
       rows({1e3, -2e3, 5e2, 0, 0.3, 0.1, -0.2, 1, 0, 2e-3, 1e-3, 4e-3, 7, 0, 1, 2})},
      {"rigid", rigid(rnd.axis(), 2.0, rnd.vec(100.0))},
      {"random",
       rows({0.3, -1.2, 2.2, 0.1, 1.5, 0.4, -0.7, 2.0, -0.9, 1.1, 0.2, 0.5, 0.6, -0.3, 1.8, -1.4})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix4d inv = c.m;
    ASSERT_TRUE(Gx::Math::invertInPlace(inv));
    const double tol = 1e-14 * maxAbs(c.m) * maxAbs(inv);
    EXPECT_LT(maxAbsDiff(c.m * inv, Matrix4d::identity()), tol);
    EXPECT_LT(maxAbsDiff(inv * c.m, Matrix4d::identity()), tol);
  }
}

TEST(MatrixFunctions, SingularMatricesAreNotInverted) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Matrix4d m;
  } cases[] = {
      {"zero", Matrix4d::zero()},
      {"equal rows", rows({1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 1, 0})},
      {"dependent row", rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1})},
      {"NaN",
       rows({nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix4d m = c.m;
    EXPECT_FALSE(Gx::Math::invertInPlace(m));
  }
}

TEST(MatrixFunctions, DeterminantByCofactors) {
  EXPECT_EQ(Gx::Math::determinant(rows({2, 0, 1, 3, 1, -1, 0, 2, 0, 4, 1, -1, 3, 2, 0, 1})), -10.0);
  EXPECT_EQ(Gx::Math::determinant(rows({0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 5, 0, 0, 0})), -120.0);
  EXPECT_EQ(Gx::Math::determinant(rows({1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 1, 0})), 0.0);
  Random rnd(5);
  EXPECT_NEAR(Gx::Math::determinant(rigid(rnd.axis(), 1.0, rnd.vec(50.0))), 1.0, 1e-14);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(
      std::isnan(Gx::Math::determinant(rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, nan, 0, 0, 0, 0, 1}))));
}

TEST(MatrixFunctions, ExponentialOfKnownGenerators) {
  Random rnd(3);
  const Vec3 a = rnd.axis();
  struct Case {
    const char* name;
    Matrix4d x, expect;
    double tol;
  } cases[] = {
      {"zero", Matrix4d::zero(), Matrix4d::identity(), 0.0},
      {"translation", twist(a, 0.0, {3, -4, 5}), rigid(a, 0.0, {3, -4, 5}), 1e-15},
      {"small rotation", twist(a, 1e-3, {}), rigid(a, 1e-3, {}), 1e-15},
      {"rotation", twist(a, 2.5, {}), rigid(a, 2.5, {}), 1e-14},
      {"many turns", twist(a, 40.0, {}), rigid(a, 40.0, {}), 1e-12},
      {"diagonal", rows({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0}),
       rows({M_E, 0, 0, 0, 0, M_E * M_E, 0, 0, 0, 0, 1 / M_E, 0, 0, 0, 0, 1}), 1e-14},
      // Nilpotent: L^4 = 0, and exp(L) = I + L + L^2/2 + L^3/6.
      {"nilpotent", rows({0, 0, 0, 0, 2, 0, 0, 0, -1, 3, 0, 0, 4, 1, -2, 0}),
       rows({1, 0, 0, 0, 2, 1, 0, 0, 2, 3, 1, 0, 4, -2, -2, 1}), 1e-15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix4d e = Gx::Math::expm(c.x);
    EXPECT_LE(maxAbsDiff(e, c.expect), c.tol * maxAbs(c.expect));
  }
  Matrix4d bad = Matrix4d::zero();
  bad[1][2] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(Gx::Math::expm(bad).isFinite());
}

// The exponential of a translation's generator is that translation to the
// last bit, near and far from the origin (the series of a nilpotent
// generator ends after its first power, the squarings double exactly).
TEST(MatrixFunctions, ExponentialOfATranslationIsExact) {
  for (const Vec3& t :
       {Vec3{3, -4, 5}, Vec3{60, 0, 0}, Vec3{0.25, 1e-3, -7}, Vec3{-1e4, 2e3, 5e2}}) {
    const Matrix4d e = Gx::Math::expm(twist({0, 0, 1}, 0.0, t));
    EXPECT_EQ(e, Matrix4d::translation(t[0], t[1], t[2])) << t[0] << " " << t[1] << " " << t[2];
  }
}

// exp(log(M)) gives back a rigid M to 1e-12 of its largest element, for
// rotations up to 179 degrees about random axes with random translations.
TEST(MatrixFunctions, ExponentialUndoesLogarithmOfRigidTransforms) {
  const double degrees[] = {0.0, 1e-6, 0.5, 10.0, 45.0, 90.0, 120.0, 150.0, 170.0, 178.0, 179.0};
  const double ranges[] = {0.0, 1.0, 10.0, 1000.0};
  Random rnd(2024);
  for (double deg : degrees)
    for (double range : ranges)
      for (int k = 0; k < 3; ++k) {
        const Matrix4d m = rigid(rnd.axis(), radians(deg), rnd.vec(range));
        SCOPED_TRACE(testing::Message() << deg << " degrees, translation " << m[3][0] << " "
                                        << m[3][1] << " " << m[3][2]);
        Matrix4d l;
        ASSERT_NO_THROW(l = Gx::Math::logm(m));
        EXPECT_LE(maxAbsDiff(Gx::Math::expm(l), m), 1e-12 * maxAbs(m));
      }
}

TEST(MatrixFunctions, LogarithmIsTheTwist) {
  // The logarithm itself, not only exp(log): a screw's logarithm is its twist.
  Random rnd(8);
  for (double deg : {30.0, 100.0, 175.0}) {
    SCOPED_TRACE(deg);
    const Vec3 a = rnd.axis();
    const Vec3 v = rnd.vec(5.0);
    const Matrix4d x = twist(a, radians(deg), v);
    EXPECT_LE(maxAbsDiff(Gx::Math::logm(Gx::Math::expm(x)), x), 1e-12 * maxAbs(x));
  }
  EXPECT_LE(maxAbs(Gx::Math::logm(Matrix4d::identity())), 1e-300);
}

TEST(MatrixFunctions, LogarithmFarFromTheOrigin) {
  // Positions of up to a billion units: the translation does not change how
  // many square roots the logarithm takes, so it neither fails nor loses
  // accuracy. (The exponential's squarings lose some digits at such
  // distances, still far below the float precision of key frames.)
  Random rnd(17);
  for (double range : {1e5, 3e6, 1e9}) {
    SCOPED_TRACE(range);
    const Matrix4d m = rigid(rnd.axis(), radians(130.0), rnd.vec(range));
    Matrix4d l;
    ASSERT_NO_THROW(l = Gx::Math::logm(m));
    EXPECT_LE(maxAbsDiff(Gx::Math::expm(l), m), 1e-8 * maxAbs(m));
    // The rotation block of the logarithm is that of the rotation alone.
    Matrix4d r = m;
    r[3][0] = r[3][1] = r[3][2] = 0.0;
    const Matrix4d lr = Gx::Math::logm(r);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(l[i][j], lr[i][j], 1e-14);
  }
}

TEST(MatrixFunctions, LogarithmDomainErrors) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Matrix4d cases[] = {
      Matrix4d::zero(),
      rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),  // singular
      rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, nan, 0, 0, 1}),
      rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, inf, 0, 1}),
  };
  for (const Matrix4d& m : cases) {
    try {
      (void)Gx::Math::logm(m);
      ADD_FAILURE() << "no DomainError";
    } catch (const Gx::Math::DomainError& e) {
      EXPECT_STREQ(e.what(), "Domain error");
    }
  }
}

// K0 * exp(u * log(D)) follows the screw motion D = S(1) at constant speed
// about and along its axis, to 1e-9, for rotations up to 179 degrees.
TEST(MatrixFunctions, InterpolationFollowsTheScrewMotion) {
  struct Case {
    const char* name;
    double degrees, pitch, offset;  // angle, travel along the axis, axis distance
  } cases[] = {
      {"pure translation", 0.0, 7.5, 0.0}, {"rotation through the origin", 90.0, 0.0, 0.0},
      {"small screw", 0.01, 0.01, 3.0},    {"screw", 60.0, 2.0, 5.0},
      {"far axis", 120.0, -1.0, 200.0},    {"nearly a half turn", 179.0, 3.0, 1.5},
  };
  Random rnd(99);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec3 a = rnd.axis();
    const Vec3 point = rnd.axis() * c.offset;
    const double angle = radians(c.degrees);
    const Matrix4d k0 = rigid(rnd.axis(), 1.0, rnd.vec(10.0));
    const Matrix4d l = Gx::Math::logm(screw(a, angle, point, c.pitch, 1.0));
    for (int i = 0; i <= 1000; ++i) {
      const double u = i / 1000.0;
      const Matrix4d expect = k0 * screw(a, angle, point, c.pitch, u);
      const Matrix4d got = k0 * Gx::Math::expm(l * u);
      ASSERT_LE(maxAbsDiff(got, expect), 1e-9 * std::fmax(1.0, maxAbs(expect))) << "u = " << u;
    }
  }
}

}  // namespace
