#include "sweep/GaussLegendre.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>

#include "host/core/GxErrorState.h"

namespace Gx::Math {
namespace {

constexpr int kN = kMaxGaussLegendrePoints;
double s_aNodes[kN + 1][kN];
double s_aWeights[kN + 1][kN];
// Bit n is set once the n-point rule is in the tables.
std::atomic<std::uint32_t> s_uComputed{0};
std::mutex s_fillMutex;

// P_n(z) and its derivative, by the three-term recurrence.
void legendre(int n, double z, double& p, double& dp) {
  double p0 = 1.0, p1 = 0.0;
  for (int k = 1; k <= n; ++k) {
    const double p2 = p1;
    p1 = p0;
    p0 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p2) / k;
  }
  p = p0;
  dp = n * (z * p0 - p1) / (z * z - 1.0);
}

// Newton's iteration on the Legendre polynomial P_n for its roots on [-1, 1],
// mapped to [0, 1]. The roots are symmetric, so half of them are computed.
void computeRule(int n, double* pNodes, double* pWeights) {
  const int half = (n + 1) / 2;
  for (int i = 1; i <= half; ++i) {
    double z = std::cos(std::numbers::pi * (i - 0.25) / (n + 0.5));
    double p, dp;
    for (int iter = 0; iter < 100; ++iter) {
      legendre(n, z, p, dp);
      const double step = p / dp;
      z -= step;
      if (std::fabs(step) <= 3e-11) break;
    }
    // The weight from the derivative at the converged root.
    legendre(n, z, p, dp);
    const double w = 2.0 / ((1.0 - z * z) * dp * dp);
    // z is the i-th largest root: node (1 - z)/2 near 0, (1 + z)/2 near 1.
    pNodes[i - 1] = 0.5 * (1.0 - z);
    pNodes[n - i] = 0.5 * (1.0 + z);
    pWeights[i - 1] = pWeights[n - i] = 0.5 * w;
  }
}

}  // namespace

bool gaussLegendreQuadratureCoeffs(int n, const double*& pNodes, const double*& pWeights) {
  pNodes = pWeights = nullptr;
  if (n < 1 || n > kN)
    return GxErrorState::throwStdError("Math", "GaussLegendreQuadratureCoeffs", "n >= 1 && n <= 16",
                                       GX_SEV_ARGUMENT);
  const std::uint32_t bit = 1u << n;
  if (!(s_uComputed.load(std::memory_order_acquire) & bit)) {
    // Filled once; the lock only keeps two first users from writing the same
    // table at the same time.
    std::lock_guard<std::mutex> lock(s_fillMutex);
    if (!(s_uComputed.load(std::memory_order_relaxed) & bit)) {
      computeRule(n, s_aNodes[n], s_aWeights[n]);
      s_uComputed.fetch_or(bit, std::memory_order_release);
    }
  }
  pNodes = s_aNodes[n];
  pWeights = s_aWeights[n];
  return true;
}

}  // namespace Gx::Math
