#pragma once
// Gauss-Legendre quadrature rules on [0, 1] with 1 to 16 points, computed on
// first use and kept for the life of the process.
namespace Gx::Math {

constexpr int kMaxGaussLegendrePoints = 16;

// The n nodes (increasing) and weights of the n-point rule on [0, 1]:
//   integral of g over [0, 1] ~ sum_j pWeights[j] * g(pNodes[j]).
// An n outside 1 to 16 is refused ("n >= 1 && n <= 16", class "Math",
// operation "GaussLegendreQuadratureCoeffs", severity 1): both pointers are
// then null and the call returns false; callers take the sum as zero.
// Safe to call from several threads.
bool gaussLegendreQuadratureCoeffs(int n, const double*& pNodes, const double*& pWeights);

}  // namespace Gx::Math
