/*
 * Checks how a growable vector sizes, accounts for and moves its storage. The fixture compares the
 * platform's memory count with its value at the start of the test, so each reservation shows up in
 * bytes and must be gone once the vectors are. Further tests make growth fail under an allocation
 * limit or an overflowing size, and grow a vector from its own elements.
 */
#include "host/core/GxVec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/core/GxBase.h"
#include "host/core/GxSharedPtr.h"
#include "host/core/PlatformTestScope.h"

namespace {

// A host object that counts its live instances; allocated through the
// platform like every GxAllocHooked object.
struct Probe : GxBase {
  // Every construction adds one and every destruction takes one away, so the value is back at 0
  // once no vector holds a probe.
  static inline int s_nLive = 0;
  explicit Probe(int value = 0) : _iValue(value) { ++s_nLive; }
  ~Probe() override { --s_nLive; }
  int _iValue;
};

using GxVecTest = PlatformTestScope;

TEST_F(GxVecTest, GrowthDoublesTheCapacityOrTakesTheNeededLength) {
  GxVec<int> v;
  std::vector<std::size_t> caps;
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(v.append(i));
    caps.push_back(v.capacity());
  }
  // A full vector doubles: the fifth append takes the capacity from 4 to 8 and the ninth from 8 to
  // 16.
  EXPECT_EQ(caps, (std::vector<std::size_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));

  std::vector<int> more(40, 7);
  ASSERT_TRUE(v.append(more.data(), more.size()));
  EXPECT_EQ(v.capacity(), 49u) << "49 needed is more than 32 doubled";
  ASSERT_TRUE(v.append(1));
  EXPECT_EQ(v.capacity(), 98u);
  // The length is 50 and the capacity 98 here; 500 is more than 196 doubled, so the needed length
  // is taken as it is.
  ASSERT_TRUE(v.setLength(500));
  EXPECT_EQ(v.capacity(), 500u);
  ASSERT_TRUE(v.reserve(10));
  EXPECT_EQ(v.capacity(), 500u) << "reserve never shrinks";
  ASSERT_TRUE(v.shrink());
  EXPECT_EQ(v.capacity(), 500u);
  // Shortening leaves the capacity at 500; only the shrink that follows trims it to the length,
  // keeping the first three values.
  ASSERT_TRUE(v.setLength(3));
  ASSERT_TRUE(v.shrink());
  EXPECT_EQ(v.capacity(), 3u);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[2], 2);
}

TEST_F(GxVecTest, EveryReservationIsAccountedAndReleased) {
  {
    GxVec<double> v;
    ASSERT_TRUE(v.reserve(100));
    EXPECT_EQ(accountedSinceStart(), 800);
    ASSERT_TRUE(v.setLength(150));  // doubles to 200
    EXPECT_EQ(accountedSinceStart(), 1600);
    // A copy reserves for the length of 150 and not for the capacity of 200, which adds 1200
    // bytes.
    GxVec<double> copy(v);
    EXPECT_EQ(accountedSinceStart(), 1600 + 150 * 8);
    GxVec<double> moved(std::move(copy));
    EXPECT_EQ(accountedSinceStart(), 1600 + 150 * 8) << "a move reserves nothing";
    moved = v;
    // With v released and copy moved from, the storage of moved is all that is still accounted
    // for.
    v.freeMem();
    EXPECT_EQ(accountedSinceStart(), static_cast<std::int64_t>(moved.memBytes()));
  }
  EXPECT_EQ(accountedSinceStart(), 0);
}

TEST_F(GxVecTest, NestedVectorsAndSharedObjectsReturnEveryByte) {
  {
    GxVec<GxVec<int>> vv;
    for (int i = 0; i < 20; ++i) {  // the outer growth moves the inner vectors
      GxVec<int> inner;
      ASSERT_TRUE(inner.setLength(static_cast<std::size_t>(i + 1), i));
      ASSERT_TRUE(vv.append(std::move(inner)));
    }
    EXPECT_EQ(vv[19].length(), 20u);
    // Inner vector i holds i + 1 elements of value i, so the last one ends with 19 at index 19.
    EXPECT_EQ(vv[19][19], 19);
    GxVec<GxVec<int>> copy(vv);
    EXPECT_EQ(copy[7], vv[7]);
    EXPECT_GT(accountedSinceStart(), 0);
  }
  EXPECT_EQ(accountedSinceStart(), 0);

  {
    Gx::SharedPtrVec<Probe> v;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(v.append(new Probe(i)));
    Gx::SharedPtrVec<Probe> copy(v);
    EXPECT_EQ(v[3]->refCount(), 2);
    // This drops only v's reference to probe 3. Probe 4 slides down to index 3 in v, while copy
    // still holds probe 3, so all ten stay alive.
    ASSERT_TRUE(v.removeAt(3));
    EXPECT_EQ(copy[3]->refCount(), 1);
    EXPECT_EQ(v[3]->_iValue, 4);
    EXPECT_EQ(Probe::s_nLive, 10);
    EXPECT_GT(accountedSinceStart(), static_cast<std::int64_t>(10 * sizeof(Probe)))
        << "objects are accounted too";
  }
  EXPECT_EQ(Probe::s_nLive, 0);
  EXPECT_EQ(accountedSinceStart(), 0);
}

// A vector holding 0..4 in a capacity of exactly 5, so that every growth must
// reserve.
GxVec<double> fullVector() {
  GxVec<double> v;
  v.reserve(5);
  for (int i = 0; i < 5; ++i) v.append(i);
  return v;
}

struct FailedReservation {
  const char* name;
  bool limited;  // under an allocation limit (otherwise the size overflows)
  std::function<bool(GxVec<double>&)> grow;
  const char* text;
};

TEST_F(GxVecTest, FailedReservationReportsAndLeavesTheVectorAsItWas) {
  // At 8 bytes a double, this count needs almost twice the bytes that size_t can express, so the
  // size computation itself must be caught.
  const std::size_t huge = std::numeric_limits<std::size_t>::max() / 4;
  const std::vector<FailedReservation> cases = {
      {"reserve", true, [](GxVec<double>& v) { return v.reserve(1000); }, "pNewVec"},
      {"append", true, [](GxVec<double>& v) { return v.append(9.0); }, "pNewVec"},
      {"setLength", true, [](GxVec<double>& v) { return v.setLength(6, 1.0); }, "pNewVec"},
      {"insertAt", true, [](GxVec<double>& v) { return v.insertAt(0, 9.0); }, "pNewVec"},
      {"copyFrom", true,
       [](GxVec<double>& v) {
         // The caller's limit of 8 more bytes would refuse the 800 bytes of big, so it is lifted
         // while big is built. It is then set again from the memory now in use, so that only the
         // copy into v fails.
         g_pInstanceGxPlatform->setAllocationLimit(0);
         GxVec<double> big;
         big.setLength(100, 3.0);
         g_pInstanceGxPlatform->setAllocationLimit(g_pInstanceGxPlatform->memoryInUse() + 8);
         return v.copyFrom(big);
       },
       "pNewVec"},
      {"reserve beyond the address space", false,
       [huge](GxVec<double>& v) { return v.reserve(huge); }, "cNewAllocBytes > cOldAllocBytes"},
      {"setLength beyond the address space", false,
       [](GxVec<double>& v) { return v.setLength(std::numeric_limits<std::size_t>::max()); },
       "cNewAllocBytes > cOldAllocBytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GxErrorState::clearError();
    GxVec<double> v = fullVector();
    // The address is kept to show that a failed growth leaves the old storage in place, and not
    // merely equal values in a new block.
    const double* data = v.data();
    const std::int64_t before = accountedSinceStart();
    // The limit is set only after fullVector has made its own reservation; 8 bytes are too few for
    // even six doubles, which take 48.
    if (c.limited) allowOnly(8);
    EXPECT_FALSE(c.grow(v));
    g_pInstanceGxPlatform->setAllocationLimit(0);
    expectError("GxVecBase", "reallocMem", c.text, 5);
    EXPECT_EQ(v.length(), 5u);
    EXPECT_EQ(v.capacity(), 5u);
    EXPECT_EQ(v.data(), data);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], i);
    EXPECT_EQ(accountedSinceStart(), before);
  }
}

TEST_F(GxVecTest, GrowingFromItsOwnElementsCopiesThemBeforeTheStorageMoves) {
  // Each of the four steps below outgrows the capacity, so its source lies in storage that is
  // about to be replaced. The lengths go 2, 3, 8, 16 and 17; the self-append repeats the first
  // eight elements, and the insert at 1 then shifts everything behind it by one.
  GxVec<std::string> v = {"alpha", "beta"};
  ASSERT_EQ(v.capacity(), 2u);
  ASSERT_TRUE(v.append(v[0]));
  ASSERT_TRUE(v.setLength(8, v[1]));
  ASSERT_TRUE(v.append(v.data(), v.length()));
  ASSERT_TRUE(v.insertAt(1, v[2]));
  ASSERT_EQ(v.length(), 17u);
  EXPECT_EQ(v[0], "alpha");
  EXPECT_EQ(v[1], "alpha");
  EXPECT_EQ(v[2], "beta");
  EXPECT_EQ(v[3], "alpha");
  EXPECT_EQ(v[8], "beta");
  EXPECT_EQ(v[9], "alpha");
  EXPECT_EQ(v[16], "beta");
}

TEST_F(GxVecTest, InsertAndRemoveKeepTheOrderOfTheOthers) {
  GxVec<int> v = {1, 2, 4};
  ASSERT_TRUE(v.insertAt(2, 3));
  ASSERT_TRUE(v.insertAt(99, 5));  // past the end: appended
  ASSERT_TRUE(v.insertAt(0, 0));
  EXPECT_EQ(v, (GxVec<int>{0, 1, 2, 3, 4, 5}));
  ASSERT_TRUE(v.removeAt(0));
  // Index 2 now refers to the value 3, as the first removal moved everything down. Four elements
  // remain, so index 4 is just past the end and is refused.
  ASSERT_TRUE(v.removeAt(2));
  EXPECT_FALSE(v.removeAt(4));
  EXPECT_EQ(v, (GxVec<int>{1, 2, 4, 5}));
}

}  // namespace
