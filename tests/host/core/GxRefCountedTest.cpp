/*
 * Checks the intrusive reference count and the shared pointer that drives it. The count lives in
 * the object and starts at 0, so the first pointer to take a raw object makes it 1, and the
 * pointer that brings it back to 0 deletes it. detach is the exception: it lowers the count
 * without deleting.
 */
#include "host/core/GxBase.h"

#include <gtest/gtest.h>

#include <utility>

#include "host/core/GxSharedPtr.h"
#include "host/core/PlatformTestScope.h"

namespace {

// Counts live objects, so a test sees exactly when a destructor runs.
struct Counted : GxBase {
  static inline int s_nLive = 0;
  Counted() { ++s_nLive; }
  ~Counted() override { --s_nLive; }
};
struct DerivedCounted : Counted {};

using GxRefCountedTest = PlatformTestScope;

TEST_F(GxRefCountedTest, SharedPointersCountAndTheLastOneDeletes) {
  {
    Counted* raw = new Counted;
    EXPECT_EQ(raw->refCount(), 0) << "objects start with a count of 0";
    Gx::SharedPtr<Counted> a(raw);
    EXPECT_EQ(raw->refCount(), 1);
    Gx::SharedPtr<Counted> b = a;
    EXPECT_EQ(raw->refCount(), 2);
    Gx::SharedPtr<Counted> c = std::move(b);
    EXPECT_EQ(raw->refCount(), 2) << "a move keeps the count";
    EXPECT_FALSE(b);
    a = a;  // self-assignment keeps the object
    EXPECT_EQ(raw->refCount(), 2);
    a = c;
    EXPECT_EQ(raw->refCount(), 2);

    // Held through the base type, so deletion relies on the virtual destructor.
    Gx::SharedPtr<Counted> other(new DerivedCounted);
    c = other;  // raw loses one, the other gains one
    EXPECT_EQ(raw->refCount(), 1);
    EXPECT_EQ(other->refCount(), 2);
    a.reset();
    EXPECT_EQ(Counted::s_nLive, 1) << "the last reference deleted the first object";
    Gx::SharedPtr<GxBase> base = other;  // converts to a base pointer
    EXPECT_EQ(other->refCount(), 3);
  }
  EXPECT_EQ(Counted::s_nLive, 0);
  EXPECT_EQ(accountedSinceStart(), 0);
}

TEST_F(GxRefCountedTest, DetachHandsTheObjectOverWithoutDeletingIt) {
  Gx::SharedPtr<Counted> a(new Counted);
  Gx::SharedPtr<Counted> b = a;
  EXPECT_EQ(b.detach(), a.get());
  EXPECT_FALSE(b);
  EXPECT_EQ(a->refCount(), 1) << "detach gives up one reference";

  // The count is now 0 but the object lives on; without a new owner it would leak.
  Counted* p = a.detach();
  ASSERT_EQ(Counted::s_nLive, 1) << "detaching the last reference deletes nothing";
  EXPECT_EQ(p->refCount(), 0) << "the caller takes the object over";
  {
    Gx::SharedPtr<Counted> taken(p);
    EXPECT_EQ(p->refCount(), 1);
  }
  EXPECT_EQ(Counted::s_nLive, 0);
  EXPECT_EQ(accountedSinceStart(), 0);
}

}  // namespace
