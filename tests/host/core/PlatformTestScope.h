#pragma once
// Test support: starts a test with a clear error state and puts the
// platform's allocation limit and memory budget back when the test ends.
#include <gtest/gtest.h>

#include <cstdint>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"

class PlatformTestScope : public ::testing::Test {
 protected:
  void SetUp() override {
    GxErrorState::clearError();
    _uStartInUse = g_pInstanceGxPlatform->memoryInUse();
  }
  void TearDown() override {
    g_pInstanceGxPlatform->setAllocationLimit(_uSavedLimit);
    g_pInstanceGxPlatform->setMemoryBudget(_uSavedBudget);
    g_pInstanceGxPlatform->setNProcOverride(0);
    GxErrorState::clearError();
  }
  // Accounted bytes since the test started.
  std::int64_t accountedSinceStart() const {
    return static_cast<std::int64_t>(g_pInstanceGxPlatform->memoryInUse()) -
           static_cast<std::int64_t>(_uStartInUse);
  }
  // Lets only `bytes` more be reserved from now on.
  void allowOnly(std::uint64_t bytes) {
    g_pInstanceGxPlatform->setAllocationLimit(g_pInstanceGxPlatform->memoryInUse() + bytes);
  }
  void expectError(const char* className, const char* operation, const char* text, int severity) {
    const GxErrorRecord& e = GxErrorState::lastError();
    EXPECT_TRUE(e.isSet);
    EXPECT_EQ(e.className, className);
    EXPECT_EQ(e.operation, operation);
    EXPECT_EQ(e.text, text);
    EXPECT_EQ(e.severity, severity);
  }

 private:
  std::uint64_t _uSavedLimit = g_pInstanceGxPlatform->allocationLimit();
  std::uint64_t _uSavedBudget = g_pInstanceGxPlatform->memoryBudget();
  std::uint64_t _uStartInUse = 0;
};
