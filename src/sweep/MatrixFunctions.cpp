#include "sweep/MatrixFunctions.h"

#include <cmath>
#include <limits>
#include <utility>

#include "sweep/GaussLegendre.h"

namespace Gx::Math {
namespace {

constexpr int kN = 4;
// Square-root stages and iteration steps per stage of the logarithm.
constexpr int kMaxRootStages = 20;
constexpr int kMaxRootSteps = 20;
// The square-root iteration of a stage stops below this value.
const double kRootStopTol = static_cast<double>(1e-15f);
// The accuracy that the Pade degree of the logarithm is chosen for.
constexpr double kLogTol = 1e-15;

const Matrix4d kIdentity = Matrix4d::identity();

Matrix4d nanMatrix() {
  Matrix4d m;
  for (auto& row : m.m)
    for (auto& e : row) e = std::numeric_limits<double>::quiet_NaN();
  return m;
}

// Whether every element is zero (of either sign).
bool isZero(const Matrix4d& a) {
  for (const auto& row : a.m)
    for (double e : row)
      if (e != 0.0) return false;
  return true;
}

// Determinant of the k by k submatrix of `a` on the given rows and columns,
// expanded along its first row.
double minorDeterminant(const Matrix4d& a, const int* rows, const int* cols, int k) {
  if (k == 1) return a[rows[0]][cols[0]];
  int subCols[kN];
  double det = 0.0;
  double sign = 1.0;
  for (int j = 0; j < k; ++j, sign = -sign) {
    const double e = a[rows[0]][cols[j]];
    if (e == 0.0) continue;
    int n = 0;
    for (int c = 0; c < k; ++c)
      if (c != j) subCols[n++] = cols[c];
    det += sign * e * minorDeterminant(a, rows + 1, subCols, k - 1);
  }
  return det;
}

// R_m(y) = sum_j w_j * y / (1 + t_j * y), the degree-m Pade approximant of
// log(1 + y) as m-point Gauss-Legendre quadrature of y / (1 + t*y) on [0, 1].
double padeLog1p(int m, double y) {
  const double *pT, *pW;
  if (!gaussLegendreQuadratureCoeffs(m, pT, pW)) return 0.0;
  double sum = 0.0;
  for (int j = 0; j < m; ++j) sum += pW[j] * y / (1.0 + pT[j] * y);
  return sum;
}

// The Pade degree needed after `stages` square roots for a matrix at
// distance x (Frobenius norm) from the identity: the first degree whose
// scalar error at -x meets the share of the tolerance that this stage count
// allows, or whose error grows again; 16 when none does.
int padeDegree(int stages, double x) {
  const double bound = (1.0 - std::ldexp(1.0, -stages)) * std::ldexp(1.0, 1 - stages) * kLogTol;
  const double exact = std::log1p(-x);
  double prevErr = std::numeric_limits<double>::infinity();
  for (int m = 1; m < kMaxGaussLegendrePoints; ++m) {
    const double err = std::fabs(padeLog1p(m, -x) - exact);
    if (bound >= err || err > prevErr) return m;
    prevErr = err;
  }
  return kMaxGaussLegendrePoints;
}

}  // namespace

double frobeniusNorm(const Matrix4d& a) {
  double s = 0.0;
  for (const auto& row : a.m)
    for (double e : row) s += e * e;
  return std::sqrt(s);
}

bool invertInPlace(Matrix4d& a) {
  int used[kN] = {0, 0, 0, 0};  // how often each column was the pivot column
  int pivRow[kN], pivCol[kN];
  for (int i = 0; i < kN; ++i) {
    // The largest element among the rows and columns not yet pivoted.
    double big = -1.0;
    int irow = -1, icol = -1;
    for (int j = 0; j < kN; ++j) {
      if (used[j] == 1) continue;
      for (int k = 0; k < kN; ++k) {
        if (used[k] == 0) {
          const double v = std::fabs(a[j][k]);
          if (v > big) {
            big = v;
            irow = j;
            icol = k;
          }
        } else if (used[k] > 1) {
          return false;
        }
      }
    }
    if (icol < 0) return false;
    ++used[icol];
    // The pivot moves to the diagonal.
    if (irow != icol)
      for (int l = 0; l < kN; ++l) std::swap(a[irow][l], a[icol][l]);
    pivRow[i] = irow;
    pivCol[i] = icol;
    const double piv = a[icol][icol];
    if (piv == 0.0) return false;
    const double inv = 1.0 / piv;
    a[icol][icol] = 1.0;
    for (int l = 0; l < kN; ++l) a[icol][l] *= inv;
    for (int r = 0; r < kN; ++r) {
      if (r == icol) continue;
      const double f = a[r][icol];
      a[r][icol] = 0.0;
      for (int l = 0; l < kN; ++l) a[r][l] -= a[icol][l] * f;
    }
  }
  // Undo the row interchanges as column interchanges, in reverse order.
  for (int l = kN - 1; l >= 0; --l)
    if (pivRow[l] != pivCol[l])
      for (int k = 0; k < kN; ++k) std::swap(a[k][pivRow[l]], a[k][pivCol[l]]);
  return true;
}

double determinant(const Matrix4d& a) {
  static const int kIdx[kN] = {0, 1, 2, 3};
  return minorDeterminant(a, kIdx, kIdx, kN);
}

Matrix4d expm(const Matrix4d& a) {
  // Scale down until the norm is below 1.
  const double f = frobeniusNorm(a);
  if (!std::isfinite(f)) return nanMatrix();
  int j = 0;
  if (f > 0.0) {
    const double lj = std::trunc(std::log2(f) + 1.0);
    if (lj > 0.0) j = static_cast<int>(lj);
  }
  const Matrix4d b = a * std::ldexp(1.0, -j);

  // Numerator and denominator of the (6, 6) Pade approximant. Once a power
  // of b is zero (b is nilpotent, as the logarithm of a translation is),
  // every later term is +0: adding or subtracting it leaves num and den as
  // they are to the last bit (neither holds a -0, as both start from the
  // identity), so the sum stops there.
  Matrix4d num = kIdentity, den = kIdentity, x = kIdentity;
  double c = 1.0;
  for (int k = 1; k <= 6; ++k) {
    c = c * (7 - k) / (k * (13 - k));
    x = b * x;
    if (isZero(x)) break;
    const Matrix4d cx = x * c;
    num = num + cx;
    den = (k % 2) ? den - cx : den + cx;
  }
  if (!invertInPlace(den)) return nanMatrix();
  Matrix4d e = den * num;
  for (int i = 0; i < j; ++i) e = e * e;
  return e;
}

Matrix4d logm(const Matrix4d& a) {
  if (!a.isFinite()) throw DomainError();

  // Balance the translation row by a power of two (see the header).
  double tMax = 0.0;
  for (int c = 0; c < 3; ++c) tMax = std::fmax(tMax, std::fabs(a[3][c]));
  int p = 0;
  Matrix4d y = a;
  if (tMax > 1.0) {
    std::frexp(tMax, &p);  // tMax / 2^p < 1
    for (int c = 0; c < 3; ++c) y[3][c] = std::ldexp(y[3][c], -p);
    for (int r = 0; r < 3; ++r) y[r][3] = std::ldexp(y[r][3], p);
  }

  // Incomplete square roots: after each stage, log(A) = 2^(k+1) log(Y) - S,
  // where S gathers the stages' corrections, 2^k * log(M) ~ 2^k * (M - I).
  Matrix4d s = Matrix4d::zero();
  int stages = 0;
  int degree = kMaxGaussLegendrePoints + 1;
  for (int k = 0; k < kMaxRootStages; ++k) {
    Matrix4d m = y;
    const double weight = std::ldexp(1.0, 2 * k);  // 4^k
    int steps = 0;
    double stop;
    do {
      if (++steps == kMaxRootSteps) throw DomainError();
      // Scaled product form of the Denman-Beavers iteration.
      const double gamma = std::pow(std::fabs(determinant(m)), -0.125);
      Matrix4d mInv = m;
      if (!invertInPlace(mInv)) throw DomainError();
      const Matrix4d v = mInv * (1.0 / (gamma * gamma));
      y = (y * (kIdentity + v)) * (0.5 * gamma);
      m = ((m * (gamma * gamma) + v) * 0.5 + kIdentity) * 0.5;
      const double e = frobeniusNorm(m - kIdentity);
      stop = e <= 1.0 ? weight * std::fabs(std::log1p(-e) + e) : 1.0;
      if (!std::isfinite(stop)) throw DomainError();
    } while (stop > kRootStopTol);
    s = s + (m - kIdentity) * std::ldexp(1.0, k);
    stages = k + 1;

    // Another root pays when it lowers the Pade degree by more than twice the
    // steps a stage takes.
    const double x = frobeniusNorm(y - kIdentity);
    if (x < 1.0) {
      const int m1 = padeDegree(k + 1, x);
      const int m2 = padeDegree(k + 2, 0.5 * x);
      degree = m1;
      if (m1 <= kMaxGaussLegendrePoints && m1 < m2 + 2 * steps) break;
    }
  }
  if (degree > kMaxGaussLegendrePoints) throw DomainError();

  // log(I + X) ~ sum_j w_j X (I + t_j X)^-1.
  const double *pT, *pW;
  if (!gaussLegendreQuadratureCoeffs(degree, pT, pW)) throw DomainError();
  const Matrix4d x = y - kIdentity;
  Matrix4d sum = Matrix4d::zero();
  for (int j = 0; j < degree; ++j) {
    Matrix4d d = kIdentity + x * pT[j];
    if (!invertInPlace(d)) throw DomainError();
    sum = sum + (x * d) * pW[j];
  }
  Matrix4d result = sum * std::ldexp(1.0, stages) - s;

  if (p) {
    for (int c = 0; c < 3; ++c) result[3][c] = std::ldexp(result[3][c], p);
    for (int r = 0; r < 3; ++r) result[r][3] = std::ldexp(result[r][3], -p);
  }
  return result;
}

}  // namespace Gx::Math
