#pragma once
// Test-side rigid motions, written independently of the library's numerics:
// rotations by Rodrigues' formula and screw motions, as 4x4 matrices for row
// vectors (p placed as p*M, translation in row 3).
#include <cmath>
#include <random>

#include "host/core/GxFixedVec.h"
#include "host/core/GxSquareMatrix.h"

namespace rigid_motion {

using Vec3 = GxFixedVec<double, 3>;
using Mat4 = GxSquareMatrix<double, 4>;

inline double radians(double deg) { return deg * M_PI / 180.0; }

inline Vec3 normalized(const Vec3& v) { return v * (1.0 / v.norm()); }

// v rotated by `angle` about the unit axis a (right-handed).
inline Vec3 rotate(const Vec3& a, double angle, const Vec3& v) {
  const double c = std::cos(angle), s = std::sin(angle);
  return v * c + gxCross(a, v) * s + a * (a.dot(v) * (1.0 - c));
}

// The screw motion at u: rotation by u*angle about the axis through c with
// direction a, and translation u*pitch along a. p is placed at
// c + R(u*angle)(p - c) + u*pitch*a.
inline Mat4 screw(const Vec3& a, double angle, const Vec3& c, double pitch, double u) {
  Mat4 m;
  for (int i = 0; i < 3; ++i) {
    Vec3 e;
    e[i] = 1.0;
    const Vec3 r = rotate(a, u * angle, e);
    for (int j = 0; j < 3; ++j) m[i][j] = r[j];
  }
  const Vec3 t = c - rotate(a, u * angle, c) + a * (u * pitch);
  for (int j = 0; j < 3; ++j) m[3][j] = t[j];
  return m;
}

// Rotation by `angle` about the unit axis a through the origin, then
// translation by t.
inline Mat4 rigid(const Vec3& a, double angle, const Vec3& t) {
  Mat4 m = screw(a, angle, Vec3{}, 0.0, 1.0);
  for (int j = 0; j < 3; ++j) m[3][j] = t[j];
  return m;
}

inline double maxAbs(const Mat4& m) {
  double r = 0.0;
  for (auto& row : m.m)
    for (double e : row) r = std::fmax(r, std::fabs(e));
  return r;
}

inline double maxAbsDiff(const Mat4& a, const Mat4& b) { return maxAbs(a - b); }

// A seeded source of random axes, angles and translations.
struct Random {
  std::mt19937 gen;
  explicit Random(unsigned seed) : gen(seed) {}
  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(gen);
  }
  Vec3 vec(double range) {
    return {uniform(-range, range), uniform(-range, range), uniform(-range, range)};
  }
  Vec3 axis() {
    for (;;) {
      const Vec3 v = vec(1.0);
      const double n = v.norm();
      if (n > 0.1 && n <= 1.0) return v * (1.0 / n);
    }
  }
};

}  // namespace rigid_motion
