#pragma once
// GxBox3<float>: an axis-aligned box, minimum corner then maximum corner,
// and GxSphere3<float>.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "host/core/GxFixedVec.h"
#include "host/core/GxSquareMatrix.h"

template <class T>
struct GxBox3 {
  GxFixedVec<T, 3> min;
  GxFixedVec<T, 3> max;

  GxBox3() { *this = indeterminate(); }
  GxBox3(const GxFixedVec<T, 3>& lo, const GxFixedVec<T, 3>& hi) : min(lo), max(hi) {}

  // Not yet computed: minimum at the largest value, maximum at its negation
  // (for float the bits 0x7F7FFFFF and 0xFF7FFFFF).
  static GxBox3 indeterminate() {
    const T big = std::numeric_limits<T>::max();
    return GxBox3(GxFixedVec<T, 3>::filled(big), GxFixedVec<T, 3>::filled(-big));
  }
  // Empty before boxes are merged into it: 3.4e38 and -3.4e38 (for float the
  // bits 0x7F7FC99E and 0xFF7FC99E). Empty, but not indeterminate.
  static GxBox3 invalid() {
    const T big = static_cast<T>(3.4e38f);
    return GxBox3(GxFixedVec<T, 3>::filled(big), GxFixedVec<T, 3>::filled(-big));
  }

  bool isIndeterminate() const { return min[0] == std::numeric_limits<T>::max(); }
  // Valid: the minimum does not exceed the maximum on any axis (a NaN fails).
  bool isValid() const {
    for (int i = 0; i < 3; ++i)
      if (!(min[i] <= max[i])) return false;
    return true;
  }
  bool isEmpty() const { return !isValid(); }

  void extendBy(const GxFixedVec<T, 3>& p) {
    for (int i = 0; i < 3; ++i) {
      if (p[i] < min[i]) min[i] = p[i];
      if (p[i] > max[i]) max[i] = p[i];
    }
  }
  void extendBy(const GxBox3& b) {
    if (!b.isValid()) return;
    extendBy(b.min);
    extendBy(b.max);
  }
  bool contains(const GxFixedVec<T, 3>& p, T tol = T(0)) const {
    for (int i = 0; i < 3; ++i)
      if (p[i] < min[i] - tol || p[i] > max[i] + tol) return false;
    return true;
  }
  bool contains(const GxBox3& b, T tol = T(0)) const {
    return contains(b.min, tol) && contains(b.max, tol);
  }
  GxFixedVec<T, 3> center() const { return (min + max) * T(0.5); }
  GxFixedVec<T, 3> size() const { return max - min; }
  // Length of the diagonal (0 for an empty box).
  T diagonal() const { return isValid() ? (max - min).norm() : T(0); }
  // Corner i: bit 0 picks x, bit 1 y, bit 2 z from the maximum.
  GxFixedVec<T, 3> corner(int i) const {
    return {(i & 1) ? max[0] : min[0], (i & 2) ? max[1] : min[1], (i & 4) ? max[2] : min[2]};
  }
  // The axis-aligned box of the 8 corners placed by M (row vectors).
  GxBox3 transformed(const GxSquareMatrix<T, 4>& M) const {
    GxBox3 r = invalid();
    for (int i = 0; i < 8; ++i) r.extendBy(M.multVecLeft(corner(i)));
    return r;
  }
  bool operator==(const GxBox3& o) const { return min == o.min && max == o.max; }
  bool operator!=(const GxBox3& o) const { return !(*this == o); }
};

// Merges `other` into `box`; an empty `other` changes nothing, and an empty
// `box` becomes `other`.
inline void _gxBox3fExtendBy(GxBox3<float>& box, const GxBox3<float>& other) {
  if (!other.isValid()) return;
  if (!box.isValid()) {
    box = other;
    return;
  }
  box.extendBy(other);
}

template <class T>
struct GxSphere3 {
  GxFixedVec<T, 3> center;
  T radius = T(-1);  // negative: empty

  GxSphere3() = default;
  GxSphere3(const GxFixedVec<T, 3>& c, T r) : center(c), radius(r) {}
  // The sphere around a box (centre and half diagonal).
  static GxSphere3 aroundBox(const GxBox3<T>& b) {
    if (!b.isValid()) return GxSphere3();
    return GxSphere3(b.center(), b.diagonal() * T(0.5));
  }
  bool isEmpty() const { return !(radius >= T(0)); }
};

using GxBox3f = GxBox3<float>;
using GxSphere3f = GxSphere3<float>;
