/*
 * Provides a small value type that stores its elements inline and does arithmetic element by
 * element, with a cross product for three elements. Arithmetic returns new values and the compound
 * forms change the object in place. Indexing is unchecked, so callers keep indices below N.
 */
#pragma once
// GxFixedVec<T,N>: a fixed-length array of N values (points, sizes, counts).
#include <cmath>
#include <cstddef>
#include <initializer_list>

template <class T, std::size_t N>
struct GxFixedVec {
  T v[N] = {};

  constexpr GxFixedVec() = default;
  // Surplus values are dropped and absent ones stay zero: three elements built from {1, 2} hold 1,
  // 2, 0.
  constexpr GxFixedVec(std::initializer_list<T> init) {
    std::size_t i = 0;
    for (const T& x : init) {
      if (i == N) break;
      v[i++] = x;
    }
  }
  // Explicit because the cast can lose data; float to int, for instance, cuts 2.7 to 2.
  template <class U>
  constexpr explicit GxFixedVec(const GxFixedVec<U, N>& o) {
    for (std::size_t i = 0; i < N; ++i) v[i] = static_cast<T>(o.v[i]);
  }
  static constexpr GxFixedVec filled(T x) {
    GxFixedVec r;
    for (std::size_t i = 0; i < N; ++i) r.v[i] = x;
    return r;
  }

  static constexpr std::size_t length() { return N; }
  constexpr T& operator[](std::size_t i) { return v[i]; }
  constexpr const T& operator[](std::size_t i) const { return v[i]; }
  T* data() { return v; }
  const T* data() const { return v; }
  T* begin() { return v; }
  T* end() { return v + N; }
  const T* begin() const { return v; }
  const T* end() const { return v + N; }

  // Exact comparison without a tolerance; a NaN element makes a vector unequal even to itself.
  constexpr bool operator==(const GxFixedVec& o) const {
    for (std::size_t i = 0; i < N; ++i)
      if (!(v[i] == o.v[i])) return false;
    return true;
  }
  constexpr bool operator!=(const GxFixedVec& o) const { return !(*this == o); }

  GxFixedVec operator+(const GxFixedVec& o) const {
    GxFixedVec r;
    for (std::size_t i = 0; i < N; ++i) r.v[i] = v[i] + o.v[i];
    return r;
  }
  GxFixedVec operator-(const GxFixedVec& o) const {
    GxFixedVec r;
    for (std::size_t i = 0; i < N; ++i) r.v[i] = v[i] - o.v[i];
    return r;
  }
  GxFixedVec operator*(T s) const {
    GxFixedVec r;
    for (std::size_t i = 0; i < N; ++i) r.v[i] = v[i] * s;
    return r;
  }
  GxFixedVec& operator+=(const GxFixedVec& o) {
    for (std::size_t i = 0; i < N; ++i) v[i] += o.v[i];
    return *this;
  }
  GxFixedVec& operator-=(const GxFixedVec& o) {
    for (std::size_t i = 0; i < N; ++i) v[i] -= o.v[i];
    return *this;
  }
  T dot(const GxFixedVec& o) const {
    T s = T();
    for (std::size_t i = 0; i < N; ++i) s += v[i] * o.v[i];
    return s;
  }
  T lengthSquared() const { return dot(*this); }
  // The root is cast back to T, so an integer vector {1, 1, 0} has norm 1, not 1.41.
  T norm() const { return static_cast<T>(std::sqrt(lengthSquared())); }
};

// Operand order matters, since swapping a and b negates the result: {1, 0, 0} with {0, 1, 0} gives
// {0, 0, 1}.
template <class T>
GxFixedVec<T, 3> gxCross(const GxFixedVec<T, 3>& a, const GxFixedVec<T, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

using GxVec3f = GxFixedVec<float, 3>;
using GxVec3d = GxFixedVec<double, 3>;
using GxVec3i = GxFixedVec<int, 3>;
