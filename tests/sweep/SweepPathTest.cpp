/*
 * Checks a default-constructed sweep path, which has one point and so stands still: evaluation
 * must give the identity matrix and zero vectors at every parameter tried, NaN and values outside
 * 0 to 1 included, and a box must pass through unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "host/core/GxSharedPtr.h"
#include "sweep/SweepPath.h"

namespace {

TEST(SweepPath, FixedPathIsTheIdentityEverywhere) {
  Gx::SharedPtr<Gx::SweepPath> spPath(new Gx::SweepPath());
  EXPECT_EQ(spPath->refCount(), 1);
  EXPECT_EQ(spPath->numPoints(), 1);
  for (double t : {0.0, 0.5, 1.0, -3.0, 7.0, std::numeric_limits<double>::quiet_NaN()}) {
    // Starts out as a translation, so that an evaluate that returned true without writing m would
    // fail the identity check.
    GxSquareMatrix<double, 4> m = GxSquareMatrix<double, 4>::translation(1, 2, 3);
    EXPECT_TRUE(spPath->evaluate(t, m));
    EXPECT_TRUE(m.isIdentity()) << t;
  }
  GxFixedVec<double, 3> v[5];
  for (auto& x : v) x = {1.0, -2.0, 3.0};
  EXPECT_TRUE(spPath->evaluate(0.25, v[0], v[1], v[2], v[3], v[4]));
  for (auto& x : v) EXPECT_EQ(x, (GxFixedVec<double, 3>{0.0, 0.0, 0.0}));

  Gx::SweepPath copy(*spPath);
  EXPECT_EQ(copy.refCount(), 0) << "a copy counts its own references";
}

TEST(SweepPath, FixedPathExtentsCopyTheBoxUnchanged) {
  const Gx::SweepPath path;
  const GxBox3<float> boxes[] = {
      GxBox3<float>({-1.f, 2.f, 0.f}, {3.f, 4.f, 0.5f}), GxBox3<float>::invalid(),
      GxBox3<float>::indeterminate(),
      GxBox3<float>({5.f, 0.f, 0.f}, {-5.f, 1.f, 1.f}),  // inside out
  };
  for (const GxBox3<float>& box : boxes) {
    GxBox3<float> out({9.f, 9.f, 9.f}, {9.f, 9.f, 9.f});
    EXPECT_TRUE(path.getExtents(box, out));
    // Compares bytes, not values, so the invalid, indeterminate and inside-out boxes must keep
    // their exact bits and corner order.
    EXPECT_EQ(0, std::memcmp(&out, &box, sizeof box));
  }
}

}  // namespace
