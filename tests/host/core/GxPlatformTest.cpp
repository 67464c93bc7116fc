#include "host/core/GxPlatform.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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

// The rule read plainly, line by line: each mapping's Size, or its Rss when
// its flags hold "nr". In kB times 1024.
std::uint64_t committedByTheRule() {
  FILE* f = std::fopen("/proc/self/smaps", "r");
  if (!f) return 0;
  unsigned long long total = 0, size = 0, rss = 0, v = 0;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "Size: %llu kB", &v) == 1) {
      size = v;
      rss = 0;
    } else if (std::sscanf(line, "Rss: %llu kB", &v) == 1) {
      rss = v;
    } else if (std::strncmp(line, "VmFlags:", 8) == 0) {
      total += std::strstr(line + 8, " nr") ? rss : size;
      size = rss = 0;
    }
  }
  std::fclose(f);
  return total * 1024u;
}

// The figure is the rule's, also when the file runs over many read blocks:
// a few hundred separate mappings (alternately readable and not, so that
// they do not merge), every other one without a reservation and partly used.
TEST_F(GxPlatformTest, CommittedMemoryFollowsTheRuleOverAManyMappingFile) {
  GxPlatform& platform = *g_pInstanceGxPlatform;
  const long page = sysconf(_SC_PAGESIZE);
  std::vector<void*> maps;
  for (int i = 0; i < 600; ++i) {
    const int prot = i % 2 ? PROT_READ | PROT_WRITE : PROT_NONE;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (i % 4 == 1 ? MAP_NORESERVE : 0);
    void* p = mmap(nullptr, 4 * page, prot, flags, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    if (i % 2) std::memset(p, 1, page);
    maps.push_back(p);
  }
  // Nothing else changes the mappings between the readings when the rule
  // gives the same figure before and after. Under a sanitizer the resident
  // part of its shadow memory (mapped without a reservation, so counted by
  // its resident pages) grows with whatever the readings touch, which takes
  // a few more attempts to settle.
  std::uint64_t got = 0, before = 0, after = 1;
  for (int attempt = 0; attempt < 50 && before != after; ++attempt) {
    before = committedByTheRule();
    got = platform.processCommittedMem();
    after = committedByTheRule();
  }
  for (void* p : maps) munmap(p, 4 * page);
  ASSERT_EQ(before, after);
  EXPECT_GT(got, 600u * 2 * page);
  EXPECT_EQ(got, before);
}

TEST_F(GxPlatformTest, AddressSpaceReservedWithoutCommitmentIsNotCommitted) {
  // As a sanitizer reserves its shadow memory: 64 GiB without a reservation.
  GxPlatform& platform = *g_pInstanceGxPlatform;
  constexpr std::size_t kReserved = std::size_t(64) << 30, kTouched = std::size_t(8) << 20;
  const std::uint64_t before = platform.processCommittedMem();
  void* p = mmap(nullptr, kReserved, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  const std::uint64_t reserved = platform.processCommittedMem();
  // What is used of it counts.
  std::memset(p, 1, kTouched);
  const std::uint64_t touched = platform.processCommittedMem();
  munmap(p, kReserved);
  EXPECT_LT(reserved, before + (std::uint64_t(1) << 30));
  EXPECT_GE(touched, reserved + kTouched / 2);
  EXPECT_LT(platform.processCommittedMem(), platform.totalPhysicalMem());
}

}  // namespace
