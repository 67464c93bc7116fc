#include "host/core/GxPlatform.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/core/GxVec.h"
#include "host/core/PlatformTestScope.h"

namespace {

using GxPlatformTest = PlatformTestScope;

TEST_F(GxPlatformTest, BudgetGrantsRequestsThatStayWithinItAndRefusesTheRest) {
  GxPlatform& platform = *g_pInstanceGxPlatform;
  bool granted = false;
  platform.setMemoryBudget(0);
  ASSERT_TRUE(platform.requestMemory(std::uint64_t(1) << 60, granted));
  EXPECT_TRUE(granted) << "no budget: everything is granted";

  platform.setMemoryBudget(platform.memoryInUse() + 1000);
  struct Case {
    std::uint64_t bytes;
    bool granted;
  };
  for (Case c : {Case{0, true}, Case{999, true}, Case{1000, true}, Case{1001, false},
                 Case{~std::uint64_t(0), false}}) {
    ASSERT_TRUE(platform.requestMemory(c.bytes, granted));
    EXPECT_EQ(granted, c.granted) << c.bytes << " bytes";
  }

  // What is in use counts against the budget.
  GxVec<char> held;
  ASSERT_TRUE(held.reserve(600));
  platform.requestMemory(400, granted);
  EXPECT_TRUE(granted);
  platform.requestMemory(401, granted);
  EXPECT_FALSE(granted);
  held.freeMem();
  platform.requestMemory(1000, granted);
  EXPECT_TRUE(granted);

  // A budget already exceeded refuses even a request of nothing more.
  platform.setMemoryBudget(1);
  ASSERT_TRUE(held.reserve(64));
  platform.requestMemory(0, granted);
  EXPECT_FALSE(granted);
}

TEST_F(GxPlatformTest, AllocationsAreAccountedAndRefusedAboveTheLimit) {
  GxPlatform& platform = *g_pInstanceGxPlatform;
  void* p = platform.alloc(256);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(accountedSinceStart(), 256);
  allowOnly(100);
  EXPECT_EQ(platform.alloc(101), nullptr);
  EXPECT_EQ(accountedSinceStart(), 256);
  void* q = platform.alloc(100);
  EXPECT_NE(q, nullptr);
  platform.dealloc(q, 100);
  platform.dealloc(p, 256);
  platform.dealloc(nullptr, 999);  // nothing happens
  EXPECT_EQ(accountedSinceStart(), 0);
}

TEST_F(GxPlatformTest, AccountingFromManyThreadsAddsUp) {
  GxPlatform& platform = *g_pInstanceGxPlatform;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&platform] {
      for (int i = 0; i < 10000; ++i) platform.addToMemory(3);
      for (int i = 0; i < 5000; ++i) platform.removeFromMemory(2);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(accountedSinceStart(), 8 * (30000 - 10000));
  platform.removeFromMemory(8 * 20000);
  EXPECT_EQ(accountedSinceStart(), 0);
}

TEST_F(GxPlatformTest, SystemFiguresAndProcessorCount) {
  GxPlatform& platform = *g_pInstanceGxPlatform;
  EXPECT_GT(platform.totalPhysicalMem(), std::uint64_t(1) << 24);
  EXPECT_GT(platform.processCommittedMem(), 0u);
  EXPECT_GT(platform.residentMemory(), 0u);
  EXPECT_LE(platform.residentMemory(), platform.processCommittedMem());

  EXPECT_GE(platform.nProc(), 1u);
  platform.setNProcOverride(3);
  EXPECT_EQ(platform.nProc(), 3u);
  platform.setNProcOverride(0);
  EXPECT_EQ(platform.nProc(), std::thread::hardware_concurrency());
}

}  // namespace
