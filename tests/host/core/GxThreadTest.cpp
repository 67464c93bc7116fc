/*
 * Starts a routine on a thread object, waits for its end and checks what it left behind. The
 * routine and its argument are set before create, and a thread that has been waited for can be
 * created again without setting them anew. Data comes back through objects on the test's stack,
 * which must outlive the run.
 */
#include "host/core/GxThread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>

#include "host/core/PlatformTestScope.h"

namespace {

struct KickoffData {
  std::atomic<int> runs{0};
  // Neither id nor name is atomic: the started thread writes them, and the test reads them only
  // after waitForExit has returned.
  std::thread::id id;
  std::string name;
};

void kickoff(void* pArg) {
  KickoffData& d = *static_cast<KickoffData*>(pArg);
  d.id = std::this_thread::get_id();
  GxThread::setThreadName("gxsimp-slice-thread-0");
  // The buffer has room for the whole 21-character name, so a shorter result comes from the name
  // that was set and not from reading it back.
  char buf[32] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  d.name = buf;
  ++d.runs;
}

using GxThreadTest = PlatformTestScope;

TEST_F(GxThreadTest, RunsTheKickoffRoutineOnANewThreadAndCanStartAgain) {
  KickoffData d;
  GxThread t;
  EXPECT_TRUE(t.waitForExit()) << "nothing started: true at once";
  t.setKickoffRoutine(&kickoff, &d);
  ASSERT_TRUE(t.create());
  ASSERT_TRUE(t.waitForExit());
  EXPECT_FALSE(t.isRunning());
  EXPECT_EQ(d.runs.load(), 1);
  EXPECT_NE(d.id, std::this_thread::get_id());
  EXPECT_EQ(d.name, "gxsimp-slice-th") << "names are cut to 15 characters";

  ASSERT_TRUE(t.create());
  ASSERT_TRUE(t.waitForExit());
  EXPECT_EQ(d.runs.load(), 2);
}

void waitForGate(void* pArg) {
  auto& open = *static_cast<std::atomic<bool>*>(pArg);
  while (!open.load()) std::this_thread::yield();
}

TEST_F(GxThreadTest, RefusesToStartWithoutARoutineOrTwice) {
  GxThread t;
  EXPECT_FALSE(t.create());
  expectError("GxThread", "create", "_pfn != nullptr", 5);

  std::atomic<bool> open{false};
  t.setKickoffRoutine(&waitForGate, &open);
  ASSERT_TRUE(t.create());
  EXPECT_FALSE(t.create());
  expectError("GxThread", "create", "!isRunning()", 5);
  // The routine loops until this is set, so waiting first would never end; the wait must also
  // finish before open goes out of scope.
  open = true;
  EXPECT_TRUE(t.waitForExit());
}

}  // namespace
