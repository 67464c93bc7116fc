/*
 * Checks that construction starts the clock, that getTime answers in seconds, and that start
 * begins the measurement anew.
 */
#include "host/core/GxChron.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(GxChron, GetTimeGivesSecondsSinceTheLastStart) {
  GxChron chron;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const double t = chron.getTime();
  EXPECT_GE(t, 0.029);
  EXPECT_LT(t, 5.0) << "seconds, not milliseconds";
  chron.start();
  EXPECT_LT(chron.getTime(), t);
}

}  // namespace
