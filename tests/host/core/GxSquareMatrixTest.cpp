/*
 * Checks 4x4 matrices that transform row vectors, with the translation in the last row. Inverses
 * are tested by multiplying back to the identity, over random rigid and general matrices; singular
 * and non-finite input has to set the flag and yield the identity. Products are held to an exact
 * summation order, and the last test fixes the order in which combined transforms act.
 */
#include "host/core/GxSquareMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

template <class T>
T maxDeviationFromIdentity(const GxSquareMatrix<T, 4>& m) {
  T worst = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      worst = std::max(worst, std::fabs(m[r][c] - (r == c ? T(1) : T(0))));
  return worst;
}

template <class T>
GxSquareMatrix<T, 4> randomRigid(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // Adding 2 keeps the third component between 1 and 3, so the norm is never near 0 and the
  // division below is well defined.
  GxFixedVec<T, 3> axis{T(u(rng)), T(u(rng)), T(u(rng)) + T(2)};
  axis = axis * (T(1) / axis.norm());
  return GxSquareMatrix<T, 4>::mult(
      GxSquareMatrix<T, 4>::rotation(axis, T(3 * u(rng))),
      GxSquareMatrix<T, 4>::translation(T(100 * u(rng)), T(100 * u(rng)), T(100 * u(rng))));
}

template <class T>
GxSquareMatrix<T, 4> randomGeneral(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  GxSquareMatrix<T, 4> m;
  // The diagonal lies between 15 and 35 and the other elements between -10 and 10. That makes a
  // singular draw unlikely but, with three others per row adding up to as much as 30, not
  // impossible.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = T(u(rng)) + (r == c ? T(25) : T(0));
  return m;
}

template <class T>
void checkInverses(T tolerance) {
  // A fixed seed gives the same matrices on every run, so a failure named by its number can be
  // reproduced.
  std::mt19937 rng(12345);
  for (int i = 0; i < 200; ++i) {
    const bool rigid = i % 2 == 0;
    SCOPED_TRACE(std::string(rigid ? "rigid #" : "general #") + std::to_string(i));
    const GxSquareMatrix<T, 4> m = rigid ? randomRigid<T>(rng) : randomGeneral<T>(rng);
    // Starts as true so that inverse has to clear it.
    bool singular = true;
    const GxSquareMatrix<T, 4> inv = m.inverse(&singular);
    EXPECT_FALSE(singular);
    EXPECT_LT(maxDeviationFromIdentity(GxSquareMatrix<T, 4>::mult(m, inv)), tolerance);
    EXPECT_LT(maxDeviationFromIdentity(GxSquareMatrix<T, 4>::mult(inv, m)), tolerance);
    // The inverse of a rigid transform is rigid, so its last column is 0, 0, 0, 1.
    if (rigid) {
      for (int r = 0; r < 3; ++r) EXPECT_NEAR(inv[r][3], 0, tolerance);
      EXPECT_NEAR(inv[3][3], 1, tolerance);
    }
  }
}

// Every element of a product is the sum, from zero, of its four products in
// the order k = 0 .. 3, to the last bit: results computed elsewhere (the
// sweep's poses, the saved models) depend on it. Against a column of ones,
// rows 0 and 1 give 1 only in that order (1e16 + 1 rounds back to 1e16; row
// 0 summed backwards, or either in pairs, gives 0), and a row of
// negative zeros gives +0 only when the sum starts from zero. The other
// columns check the same against the sum written out.
TEST(GxSquareMatrix, ProductSumsEachElementInOrderFromZero) {
  // Doubles near 1e16 are 2 apart. The running sum of row 0 is 1e16, 1e16, 0, 1; that of row 1 is
  // 1, 1e16, 0, 1.
  const double big = 1e16;
  const double rows[4][4] = {{big, 1.0, -big, 1.0},
                             {1.0, big, -big, 1.0},
                             {1e-300, 1e-300, 3.0, 0.5},
                             {-0.0, -0.0, -0.0, -0.0}};
  GxSquareMatrix<double, 4> a, b;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      a[r][c] = rows[r][c];
      b[r][c] = c == 0 ? 1.0 : u(rng);
    }
  const GxSquareMatrix<double, 4> p = a * b;
  EXPECT_EQ(p[0][0], 1.0);
  EXPECT_EQ(p[1][0], 1.0);
  EXPECT_EQ(p[3][0], 0.0);
  // +0 and -0 compare equal, so the sign needs a check of its own.
  EXPECT_FALSE(std::signbit(p[3][0]));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += a[i][k] * b[k][j];
      EXPECT_EQ(std::signbit(p[i][j]), std::signbit(s)) << i << "," << j;
      EXPECT_EQ(p[i][j], s) << i << "," << j;
    }
}

TEST(GxSquareMatrix, InverseOfRigidAndGeneralMatrices) {
  checkInverses<float>(1e-3f);  // translations up to 100 in float
  checkInverses<double>(1e-11);
}

TEST(GxSquareMatrix, SingularMatricesAreFlaggedAndGiveTheIdentity) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<float> e;  // row-major
  };
  // In the last two cases the determinant is not zero but NaN or infinite, so a comparison with
  // zero alone would miss them.
  const std::vector<Case> cases = {
      {"zero", std::vector<float>(16, 0.0f)},
      {"zero row", {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 9, 1, 0, 0, 1}},
      {"zero column", {1, 0, 3, 4, 2, 0, 1, 0, 5, 0, 7, 9, 1, 0, 0, 1}},
      {"repeated row", {4, 2, 1, 0, 1, 3, 0, 2, 4, 2, 1, 0, 0, 0, 0, 1}},
      {"flattening scale", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"NaN", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, nan, 0, 0, 0, 0, 1}},
      {"infinity", {inf, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool singular = false;
    const GxMatrix4f inv = GxMatrix4f::fromRowMajor(c.e.data()).inverse(&singular);
    EXPECT_TRUE(singular);
    EXPECT_TRUE(inv.isIdentity());
    const GxMatrix4d invd = GxMatrix4d(GxMatrix4f::fromRowMajor(c.e.data())).inverse(&singular);
    EXPECT_TRUE(singular);
    EXPECT_TRUE(invd.isIdentity());
  }
}

TEST(GxSquareMatrix, RowVectorsAreTransformedByRowsWithTheTranslationLast) {
  const GxMatrix4d a = GxMatrix4d::rotation({0, 0, 1}, std::acos(-1.0) / 2);  // +x to +y
  const GxMatrix4d b = GxMatrix4d::translation(10, 20, 30);
  const GxVec3d p{1, 0, 0};
  // The point turns to (0, 1, 0) and then moves to (10, 21, 30). In the other order it would move
  // to (11, 20, 30) first and end at (-20, 11, 30).
  const GxVec3d viaProduct = GxMatrix4d::mult(a, b).multVecLeft(p);  // a first, then b
  const GxVec3d stepwise = b.multVecLeft(a.multVecLeft(p));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(viaProduct[i], stepwise[i], 1e-12);
  EXPECT_NEAR(viaProduct[0], 10, 1e-12);
  EXPECT_NEAR(viaProduct[1], 21, 1e-12);
  EXPECT_NEAR(viaProduct[2], 30, 1e-12);
  EXPECT_EQ(b[3][1], 20);
  EXPECT_EQ(b.multDirLeft(p), p) << "directions ignore the translation";

  // Transposing moves the translation to the last column, the layout for column vectors.
  const GxMatrix4d bt = b.transpose();
  EXPECT_EQ(bt[1][3], 20);
  EXPECT_EQ(bt.transpose(), b);
  EXPECT_TRUE(GxMatrix4d::identity().isIdentity());
}

}  // namespace
