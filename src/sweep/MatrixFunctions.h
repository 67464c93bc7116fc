#pragma once
// Matrix numerics of the key-frame sweep paths, in double precision on 4 by 4
// matrices: inverse, determinant, Frobenius norm, exponential and logarithm.
#include <stdexcept>

#include "host/core/GxSquareMatrix.h"

namespace Gx::Math {

using Matrix4d = GxSquareMatrix<double, 4>;

// Thrown by logm when the logarithm cannot be computed (the square-root
// iteration does not converge, a matrix on the way is singular, or the input
// is not finite). It does not leave the sweep paths: their callers see the
// failure as a refused key frame.
class DomainError : public std::runtime_error {
 public:
  DomainError() : std::runtime_error("Domain error") {}
};

// Square root of the sum of the squares of all 16 elements.
double frobeniusNorm(const Matrix4d& a);

// Inverts `a` in place by Gauss-Jordan elimination with full pivoting.
// False when a pivot is exactly zero, a column is chosen twice or no pivot
// can be chosen (NaN elements): the matrix is singular and `a` is left in an
// unspecified state.
bool invertInPlace(Matrix4d& a);

// The determinant by cofactor expansion along the first row, skipping zero
// elements.
double determinant(const Matrix4d& a);

// exp(a) by scaling and squaring with the diagonal Pade approximant of
// degree 6. A non-finite `a` gives a matrix of NaNs.
Matrix4d expm(const Matrix4d& a);

// The principal logarithm log(a), by inverse scaling and squaring: incomplete
// square roots by the product form of the Denman-Beavers iteration, then a
// Pade approximant of log(I + X) evaluated as Gauss-Legendre quadrature.
// Throws DomainError when it cannot be computed (for example for a rotation
// by a half turn, which has no principal logarithm, or a singular matrix).
//
// Row 3 (the translation of a transform for row vectors) enters the
// logarithm linearly: a translation larger than 1 is first scaled by a power
// of two, an exact similarity that is undone on the result, so the number of
// square roots, and thus the accuracy, depends on the rotation only and not
// on the units or the distance from the origin.
Matrix4d logm(const Matrix4d& a);

}  // namespace Gx::Math
