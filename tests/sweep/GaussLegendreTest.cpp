/*
 * Checks the quadrature tables for the interval from 0 to 1: ascending points strictly inside it,
 * positive weights, and weighted sums that reproduce the integrals of the powers of x. A refused
 * point count must null both pointers and record an error.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "host/core/GxErrorState.h"
#include "sweep/GaussLegendre.h"

namespace {

TEST(GaussLegendre, EveryRuleIsExactForPolynomialsUpToDegree2nMinus1) {
  for (int n = 1; n <= 16; ++n) {
    SCOPED_TRACE(n);
    const double *pT, *pW;
    ASSERT_TRUE(Gx::Math::gaussLegendreQuadratureCoeffs(n, pT, pW));
    for (int j = 0; j < n; ++j) {
      EXPECT_GT(pT[j], 0.0);
      EXPECT_LT(pT[j], 1.0);
      EXPECT_GT(pW[j], 0.0);
      if (j) {
        EXPECT_LT(pT[j - 1], pT[j]);
      }
    }
    // The integral of x^k from 0 to 1 is 1 / (k + 1). For n = 2 the loop takes k = 0 to 3, so the
    // sums must come to 1, 1/2, 1/3 and 1/4.
    for (int k = 0; k <= 2 * n - 1; ++k) {
      double sum = 0.0;
      for (int j = 0; j < n; ++j) sum += pW[j] * std::pow(pT[j], k);
      EXPECT_NEAR(sum, 1.0 / (k + 1), 1e-14) << "x^" << k;
    }
    // And the same tables the second time.
    const double *pT2, *pW2;
    ASSERT_TRUE(Gx::Math::gaussLegendreQuadratureCoeffs(n, pT2, pW2));
    EXPECT_EQ(pT, pT2);
    EXPECT_EQ(pW, pW2);
  }
}

TEST(GaussLegendre, PointCountsOutsideOneToSixteenAreRefused) {
  for (int n : {0, -3, 17}) {
    GxErrorState::clearError();
    const double dummy = 0.0;
    // Both start non-null, so the null checks below show that the refusing call wrote them.
    const double *pT = &dummy, *pW = &dummy;
    EXPECT_FALSE(Gx::Math::gaussLegendreQuadratureCoeffs(n, pT, pW));
    EXPECT_EQ(pT, nullptr);
    EXPECT_EQ(pW, nullptr);
    const GxErrorRecord& e = GxErrorState::lastError();
    EXPECT_EQ(e.className, "Math");
    EXPECT_EQ(e.operation, "GaussLegendreQuadratureCoeffs");
    EXPECT_EQ(e.text, "n >= 1 && n <= 16");
    EXPECT_EQ(e.severity, 1);
  }
  GxErrorState::clearError();
}

}  // namespace
