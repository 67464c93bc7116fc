/*
 * Checks the record each thread keeps of its last failure. throwStdError throws nothing here: it
 * stores the details and returns false, rethrowError passes the failure on with the record kept,
 * and clearError empties it. Each test clears first, since the record outlives a test.
 */
#include "host/core/GxErrorState.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

TEST(GxErrorState, RecordsPassesOnAndClears) {
  GxErrorState::clearError();
  EXPECT_FALSE(GxErrorState::hasError());
  EXPECT_EQ(GxErrorState::describe(), "");
  EXPECT_FALSE(GxErrorState::throwStdError("GxVecBase", "reallocMem", "pNewVec", 5));
  EXPECT_FALSE(GxErrorState::rethrowError());
  EXPECT_FALSE(GxErrorState::rethrowError());
  const GxErrorRecord& e = GxErrorState::lastError();
  EXPECT_TRUE(e.isSet);
  EXPECT_EQ(e.className, "GxVecBase");
  EXPECT_EQ(e.operation, "reallocMem");
  EXPECT_EQ(e.text, "pNewVec");
  EXPECT_EQ(e.severity, 5);
  EXPECT_EQ(e.rethrowCount, 2u) << "passing on keeps the record";
  EXPECT_EQ(GxErrorState::describe(), "GxVecBase::reallocMem: pNewVec (severity 5)");

  GxErrorState::throwStdError("B", "op", "_nGen > 0", 1);
  EXPECT_EQ(GxErrorState::lastError().text, "_nGen > 0") << "the last failure wins";
  // Two failures since the clear; the two rethrows are counted apart from them.
  EXPECT_EQ(GxErrorState::lastError().errorCount, 2u);
  GxErrorState::throwStdError(nullptr, nullptr, nullptr, 20);
  // A null class name is stored as an empty text.
  EXPECT_EQ(GxErrorState::lastError().className, "");
  GxErrorState::clearError();
  EXPECT_FALSE(GxErrorState::hasError());
  EXPECT_EQ(GxErrorState::lastError().severity, 0);
}

TEST(GxErrorState, EachThreadHasItsOwnRecord) {
  GxErrorState::clearError();
  GxErrorState::throwStdError("Here", "op", "mine", 1);
  bool otherSawMine = true;
  std::string otherRecorded;
  // The new thread must start without the error set above, and what it records must not reach this
  // thread's record. Its text is copied out while the thread still runs.
  std::thread t([&] {
    otherSawMine = GxErrorState::hasError();
    GxErrorState::throwStdError("There", "op", "theirs", 200);
    otherRecorded = GxErrorState::lastError().text;
  });
  t.join();
  EXPECT_FALSE(otherSawMine);
  EXPECT_EQ(otherRecorded, "theirs");
  EXPECT_EQ(GxErrorState::lastError().className, "Here");
  EXPECT_EQ(GxErrorState::lastError().text, "mine");
  GxErrorState::clearError();
}

}  // namespace
