#pragma once
// GxSquareMatrix<T,4>: a 4x4 matrix indexed [row][column], used with row
// vectors: a point p is placed as p*M, the translation is in row 3.
#include <cmath>
#include <cstddef>

#include "host/core/GxFixedVec.h"

template <class T, std::size_t N>
class GxSquareMatrix {
  static_assert(N == 4, "only 4x4 matrices are used");

 public:
  T m[N][N];

  constexpr GxSquareMatrix() : m{} { setIdentity(); }
  template <class U>
  constexpr explicit GxSquareMatrix(const GxSquareMatrix<U, N>& o) : m{} {
    for (std::size_t r = 0; r < N; ++r)
      for (std::size_t c = 0; c < N; ++c) m[r][c] = static_cast<T>(o.m[r][c]);
  }
  // Row-major elements: e[4*r + c].
  static GxSquareMatrix fromRowMajor(const T* e) {
    GxSquareMatrix r;
    for (std::size_t i = 0; i < N * N; ++i) r.m[i / N][i % N] = e[i];
    return r;
  }
  static constexpr GxSquareMatrix identity() { return GxSquareMatrix(); }
  static GxSquareMatrix zero() {
    GxSquareMatrix r;
    r.setZero();
    return r;
  }
  static GxSquareMatrix translation(T x, T y, T z) {
    GxSquareMatrix r;
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
  }
  static GxSquareMatrix scaling(T x, T y, T z) {
    GxSquareMatrix r;
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    return r;
  }
  // Rotation by `angle` radians about a unit axis through the origin.
  static GxSquareMatrix rotation(const GxFixedVec<T, 3>& axis, T angle) {
    T c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    T x = axis[0], y = axis[1], z = axis[2];
    GxSquareMatrix r;
    // Column-vector rotation R, stored transposed for row vectors.
    T R[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                 {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                 {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = R[j][i];
    return r;
  }

  constexpr void setIdentity() {
    for (std::size_t r = 0; r < N; ++r)
      for (std::size_t c = 0; c < N; ++c) m[r][c] = r == c ? T(1) : T(0);
  }
  void setZero() {
    for (auto& row : m)
      for (auto& e : row) e = T(0);
  }
  bool isIdentity() const {
    for (std::size_t r = 0; r < N; ++r)
      for (std::size_t c = 0; c < N; ++c)
        if (m[r][c] != (r == c ? T(1) : T(0))) return false;
    return true;
  }
  bool isFinite() const {
    for (auto& row : m)
      for (auto e : row)
        if (!std::isfinite(e)) return false;
    return true;
  }

  T* operator[](std::size_t r) { return m[r]; }
  const T* operator[](std::size_t r) const { return m[r]; }

  bool operator==(const GxSquareMatrix& o) const {
    for (std::size_t r = 0; r < N; ++r)
      for (std::size_t c = 0; c < N; ++c)
        if (m[r][c] != o.m[r][c]) return false;
    return true;
  }
  bool operator!=(const GxSquareMatrix& o) const { return !(*this == o); }

  // a*b: apply a first, then b, to a row vector. Each element is the sum,
  // from zero, of its products for k = 0 .. 3 in that order, written out so
  // that the sixteen sums run side by side instead of each waiting in a loop.
  static GxSquareMatrix mult(const GxSquareMatrix& a, const GxSquareMatrix& b) {
    GxSquareMatrix r;
    for (std::size_t i = 0; i < N; ++i) {
      const T a0 = a.m[i][0], a1 = a.m[i][1], a2 = a.m[i][2], a3 = a.m[i][3];
      for (std::size_t j = 0; j < N; ++j)
        r.m[i][j] = T(0) + a0 * b.m[0][j] + a1 * b.m[1][j] + a2 * b.m[2][j] + a3 * b.m[3][j];
    }
    return r;
  }
  GxSquareMatrix operator*(const GxSquareMatrix& b) const { return mult(*this, b); }
  GxSquareMatrix operator+(const GxSquareMatrix& b) const {
    GxSquareMatrix r;
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t j = 0; j < N; ++j) r.m[i][j] = m[i][j] + b.m[i][j];
    return r;
  }
  GxSquareMatrix operator-(const GxSquareMatrix& b) const {
    GxSquareMatrix r;
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t j = 0; j < N; ++j) r.m[i][j] = m[i][j] - b.m[i][j];
    return r;
  }
  GxSquareMatrix operator*(T s) const {
    GxSquareMatrix r;
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t j = 0; j < N; ++j) r.m[i][j] = m[i][j] * s;
    return r;
  }

  // p*M for a point (w = 1); the result is not divided by w.
  GxFixedVec<T, 3> multVecLeft(const GxFixedVec<T, 3>& p) const {
    GxFixedVec<T, 3> r;
    for (std::size_t j = 0; j < 3; ++j)
      r[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
    return r;
  }
  void multVecLeft(const GxFixedVec<T, 3>& p, GxFixedVec<T, 3>& out) const { out = multVecLeft(p); }
  // d*M for a direction (w = 0).
  GxFixedVec<T, 3> multDirLeft(const GxFixedVec<T, 3>& d) const {
    GxFixedVec<T, 3> r;
    for (std::size_t j = 0; j < 3; ++j) r[j] = d[0] * m[0][j] + d[1] * m[1][j] + d[2] * m[2][j];
    return r;
  }
  // p*M for a homogeneous row vector.
  GxFixedVec<T, 4> multVec4Left(const GxFixedVec<T, 4>& p) const {
    GxFixedVec<T, 4> r;
    for (std::size_t j = 0; j < 4; ++j)
      r[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + p[3] * m[3][j];
    return r;
  }

  GxSquareMatrix transpose() const {
    GxSquareMatrix r;
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t j = 0; j < N; ++j) r.m[i][j] = m[j][i];
    return r;
  }

  // The inverse by Gauss-Jordan elimination with partial pivoting. A zero
  // or non-finite pivot marks the matrix singular; the result is then the
  // identity.
  GxSquareMatrix inverse(bool* pSingular = nullptr) const {
    T a[N][2 * N];
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t j = 0; j < N; ++j) {
        a[i][j] = m[i][j];
        a[i][j + N] = i == j ? T(1) : T(0);
      }
    bool singular = false;
    for (std::size_t c = 0; c < N && !singular; ++c) {
      std::size_t piv = c;
      for (std::size_t r = c + 1; r < N; ++r)
        if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
      T p = a[piv][c];
      if (p == T(0) || !std::isfinite(p)) {
        singular = true;
        break;
      }
      if (piv != c)
        for (std::size_t j = 0; j < 2 * N; ++j) {
          T t = a[c][j];
          a[c][j] = a[piv][j];
          a[piv][j] = t;
        }
      for (std::size_t j = 0; j < 2 * N; ++j) a[c][j] /= p;
      for (std::size_t r = 0; r < N; ++r) {
        if (r == c) continue;
        T f = a[r][c];
        if (f != T(0))
          for (std::size_t j = 0; j < 2 * N; ++j) a[r][j] -= f * a[c][j];
      }
    }
    if (pSingular) *pSingular = singular;
    GxSquareMatrix r;
    if (singular) return r;
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t j = 0; j < N; ++j) r.m[i][j] = a[i][j + N];
    return r;
  }

  // Determinant of the upper-left 3x3 block.
  T det3() const {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  }
  GxFixedVec<T, 3> translationPart() const { return {m[3][0], m[3][1], m[3][2]}; }
};

using GxMatrix4f = GxSquareMatrix<float, 4>;
using GxMatrix4d = GxSquareMatrix<double, 4>;
