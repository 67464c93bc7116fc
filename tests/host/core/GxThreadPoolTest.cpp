/*
 * Runs small task functions on a thread pool and checks what each worker did. A test sets the
 * number of threads, hands addTask a function with a pointer to state on the test's own stack, and
 * calls joinTask before that state is read for its final values or goes out of scope. The state is
 * atomic because several workers write it at once.
 */
#include "host/core/GxThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/core/GxPlatform.h"
#include "host/core/PlatformTestScope.h"

namespace {

using Clock = std::chrono::steady_clock;

// What one task saw on each worker.
struct TaskRecord {
  unsigned nExpected = 0;
  std::atomic<int> calls[16] = {};
  std::atomic<unsigned> wrongCount{0};
  std::atomic<unsigned> arrived{0};
  std::atomic<unsigned> sawAll{0};
  std::atomic<unsigned> finished{0};
};

// Every worker waits (up to a deadline) until all have arrived, which only
// happens when they run at the same time; one dawdles before it finishes so
// that an early return from joinTask shows.
void barrierTask(unsigned nWorkers, unsigned iWorker, void* pData) {
  TaskRecord& r = *static_cast<TaskRecord*>(pData);
  // An index of 16 or more counts as wrong here and is skipped on the next line, so a bad index
  // never writes past the end of calls.
  if (nWorkers != r.nExpected || iWorker >= nWorkers || iWorker >= 16) ++r.wrongCount;
  if (iWorker < 16) ++r.calls[iWorker];
  ++r.arrived;
  // Without a deadline, a pool that ran its workers one after another would hang the test; with
  // it, the early workers give up and sawAll stays below nWorkers.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (r.arrived.load() < nWorkers && Clock::now() < deadline) GxPlatform::yieldProcessor();
  if (r.arrived.load() >= nWorkers) ++r.sawAll;
  if (iWorker == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ++r.finished;
}

using GxThreadPoolTest = PlatformTestScope;

TEST_F(GxThreadPoolTest, TaskRunsOnceOnEveryThreadConcurrentlyAndJoinWaitsForAll) {
  Gx::ThreadPool pool;
  // One pool goes through all four sizes, so the thread count is both raised and lowered between
  // tasks.
  for (unsigned n : {4u, 1u, 7u, 2u}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(pool.setNumPoolThreads(n));
    EXPECT_EQ(pool.numPoolThreads(), n);
    TaskRecord r;
    r.nExpected = n;
    ASSERT_TRUE(pool.addTask(&barrierTask, &r));
    ASSERT_TRUE(pool.joinTask());
    EXPECT_EQ(r.finished.load(), n) << "joinTask returned before every worker left the task";
    EXPECT_EQ(r.sawAll.load(), n) << "the workers did not run at the same time";
    EXPECT_EQ(r.wrongCount.load(), 0u);
    // Slots from n upwards must stay 0: with n = 2, workers 0 and 1 have one call each and the
    // other 14 slots none.
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(r.calls[i].load(), i < n ? 1 : 0) << "worker " << i;
  }
}

void countTask(unsigned, unsigned, void* pData) { ++*static_cast<std::atomic<int>*>(pData); }

TEST_F(GxThreadPoolTest, ManyTasksInARowLoseNoWorker) {
  Gx::ThreadPool pool;
  ASSERT_TRUE(pool.setNumPoolThreads(4));
  std::atomic<int> count{0};
  for (int t = 0; t < 300; ++t) {
    ASSERT_TRUE(pool.addTask(&countTask, &count));
    ASSERT_TRUE(pool.joinTask());
    // Each round adds one per worker, so the count is 4 after the first round and 1200 after the
    // last; checking it every round shows which one lost a worker.
    ASSERT_EQ(count.load(), 4 * (t + 1));
  }
  EXPECT_TRUE(pool.joinTask()) << "nothing runs: returns at once";
}

struct Gate {
  std::atomic<bool> open{false};
};
void gatedTask(unsigned, unsigned, void* pData) {
  Gate& g = *static_cast<Gate*>(pData);
  while (!g.open.load()) GxPlatform::yieldProcessor();
}

TEST_F(GxThreadPoolTest, RefusesTasksWithoutThreadsAndChangesWhileATaskRuns) {
  Gx::ThreadPool pool;
  EXPECT_EQ(pool.numPoolThreads(), 0u);
  std::atomic<int> count{0};
  EXPECT_FALSE(pool.addTask(&countTask, &count));
  expectError("ThreadPool", "addTask", "numPoolThreads() > 0", 5);

  ASSERT_TRUE(pool.setNumPoolThreads(3));
  EXPECT_FALSE(pool.addTask(nullptr, &count));
  expectError("ThreadPool", "addTask", "pfnTask != nullptr", 5);

  Gate gate;
  // The workers spin in gatedTask until the gate opens, so the calls below surely meet a running
  // task. They use EXPECT because a failed ASSERT would return and destroy the gate while workers
  // still read it.
  ASSERT_TRUE(pool.addTask(&gatedTask, &gate));
  EXPECT_FALSE(pool.addTask(&countTask, &count));
  expectError("ThreadPool", "addTask", "!taskRunning", 5);
  EXPECT_FALSE(pool.setNumPoolThreads(5));
  expectError("ThreadPool", "setNumPoolThreads", "!taskRunning", 5);
  EXPECT_EQ(pool.numPoolThreads(), 3u);
  // This must come before joinTask, which would otherwise wait for workers that cannot finish.
  gate.open = true;
  ASSERT_TRUE(pool.joinTask());
  EXPECT_EQ(count.load(), 0);

  ASSERT_TRUE(pool.setNumPoolThreads(0));
  EXPECT_FALSE(pool.addTask(&countTask, &count));
  ASSERT_TRUE(pool.setNumPoolThreads(2));
  ASSERT_TRUE(pool.addTask(&countTask, &count));
  ASSERT_TRUE(pool.joinTask());
  EXPECT_EQ(count.load(), 2);
}

}  // namespace
