// The state file: its layout, bit-exact round trips, files of the other byte
// order, bad files refused before anything is reserved and leaving no grid
// behind, and the later stages' gate on a ready grid.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/core/GxStream.h"
#include "svs/SvsTestSupport.h"

namespace {

using Gx::GxGridPoint;
using Gx::SweptVolumeSimplifier;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// The text that both a refused load and a refused save report, so it has to follow the wording of
// the condition. Two points on an axis are the least that span a cell.
const char* const kSizeCheck = "_viGridSize[0] >= 2 && _viGridSize[1] >= 2 && _viGridSize[2] >= 2";

// Derived from the machine's own order, so the byte-swapping test really swaps on either kind of
// host.
std::uint8_t otherByteOrder() {
  return GxBaseDataStream::s_systemByteOrder() == GxBaseDataStream::kLittleEndian
             ? GxBaseDataStream::kBigEndian
             : GxBaseDataStream::kLittleEndian;
}

// What a state file holds, kept apart from a simplifier so that files can be
// made by hand, in either byte order.
struct State {
  // The two boxes share no coordinate at the same place, and h differs from w, so fields stored in
  // the wrong order show up in the comparison.
  GxBox3<float> raw{{-1.5f, 0.25f, 2.0f}, {3.0f, 4.5f, 6.75f}};
  GxBox3<float> grid{{-2.5f, -0.75f, 1.0f}, {4.0f, 5.5f, 7.75f}};
  std::int32_t h = 512, w = 768;
  GxFixedVec<int, 3> size{2, 2, 2};
  std::vector<GxGridPoint> pts;

  // The file as a writer of the given byte order makes it; `records`
  // overrides the number of records written.
  Bytes bytes(std::uint8_t order, long records = -1) const {
    // The header is 69 bytes: one for the byte order, 48 for the two boxes, 8 for h and w, and 12
    // for the size. Records of 12 bytes follow. The leading byte tells the reader whether the
    // four-byte values need reversing; the records are single bytes and are the same in both
    // orders.
    const bool swap = order != GxBaseDataStream::s_systemByteOrder();
    Bytes b{order};
    auto put = [&](const void* p) {
      std::uint8_t v[4];
      std::memcpy(v, p, 4);
      for (int i = 0; i < 4; ++i) b.push_back(v[swap ? 3 - i : i]);
    };
    for (const GxBox3<float>* box : {&raw, &grid}) {
      for (int a = 0; a < 3; ++a) put(&box->min[a]);
      for (int a = 0; a < 3; ++a) put(&box->max[a]);
    }
    put(&h);
    put(&w);
    for (int a = 0; a < 3; ++a) put(&size[a]);
    const long n = records < 0 ? long(pts.size()) : records;
    for (long i = 0; i < n; ++i) {
      // The index wraps round, so a file can hold more records than there are points: with 24
      // points, record 24 repeats point 0.
      const GxGridPoint& p = pts[std::size_t(i) % pts.size()];
      b.insert(b.end(), p.e, p.e + 6);
      // The flag byte is spread over five bytes, and bit 5 comes after bits 6 and 7. For 0x2E they
      // are 2, 3, 0, 0 and 1. The tag closes the record.
      const std::uint8_t f = p.e[6];
      b.insert(b.end(),
               {std::uint8_t(f & 3), std::uint8_t((f >> 2) & 3), std::uint8_t((f >> 4) & 1),
                std::uint8_t(f >> 6), std::uint8_t((f >> 5) & 1), p.e[7]});
    }
    return b;
  }

  // Random points of the given size; every flag combination occurs.
  static State random(GxFixedVec<int, 3> size, unsigned seed) {
    State s;
    s.size = size;
    std::mt19937 rnd(seed);
    s.pts.resize(std::size_t(size[0]) * size[1] * size[2]);
    for (std::size_t i = 0; i < s.pts.size(); ++i) {
      for (int k = 0; k < 8; ++k) s.pts[i].e[k] = std::uint8_t(rnd());
      // A grid of at least 256 points covers all values of the flag byte. A smaller one gets just
      // 0 up to its point count less one, so eight points have no bit above bit 2 set.
      if (i < 256) s.pts[i].e[6] = std::uint8_t(i);
    }
    return s;
  }

  // Fills the members directly, without a run, and leaves _bGridReady alone: the gate stays as it
  // was. The old grid is cleared first because append adds to what is there. A failed assertion
  // leaves this function but not the calling test.
  void putInto(SweptVolumeSimplifier& s) const {
    s._xRawBbox = raw;
    s._xGridBbox = grid;
    s._h = h;
    s._w = w;
    s._viGridSize = size;
    s._vGrid.clear();
    ASSERT_TRUE(s._vGrid.append(pts.data(), pts.size()));
  }
};

// Compares bytes, not values: 0.0 and -0.0 count as different, and a NaN equals itself if its bits
// do.
bool sameBits(const GxBox3<float>& a, const GxBox3<float>& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectHolds(const SweptVolumeSimplifier& s, const State& st) {
  EXPECT_TRUE(sameBits(s._xRawBbox, st.raw));
  EXPECT_TRUE(sameBits(s._xGridBbox, st.grid));
  EXPECT_EQ(s._h, st.h);
  EXPECT_EQ(s._w, st.w);
  EXPECT_EQ(s._viGridSize, st.size);
  // This has to stop the function on a mismatch, since the memcmp below reads that many points
  // from both sides.
  ASSERT_EQ(s._vGrid.length(), st.pts.size());
  EXPECT_EQ(0, std::memcmp(s._vGrid.data(), st.pts.data(), st.pts.size() * sizeof(GxGridPoint)));
}

class StateFile : public svstest::SvsTest {
 protected:
  void SetUp() override {
    SvsTest::SetUp();
    // The process id and the test's name keep tests that run at the same time out of each other's
    // files.
    _dir =
        fs::temp_directory_path() / ("gxsimp_state_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(_dir);
  }
  void TearDown() override {
    fs::remove_all(_dir);
    SvsTest::TearDown();
  }
  std::string file(const std::string& name) const { return (_dir / name).string(); }
  void write(const std::string& name, const Bytes& b) const {
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete for the next reader. Opening it also discards what the file held before.
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), long(b.size()));
  }
  // A file that cannot be opened reads as an empty vector.
  Bytes read(const std::string& name) const {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  fs::path _dir;
};

TEST_F(StateFile, ATwoByTwoByTwoGridIs165BytesAndLoadsBackBitForBit) {
  State st = State::random({2, 2, 2}, 1);
  // The eight points of this grid have flag bytes 0 to 7, so the higher bits are covered by this
  // one alone.
  st.pts[3].e[6] = 0xFF;  // bits 6 and 7 too come back
  SweptVolumeSimplifier a;
  st.putInto(a);
  const std::string name = file("grid.svs");
  ASSERT_TRUE(a._serialize(name.c_str())) << GxErrorState::describe();
  const Bytes b = read(name);
  // 69 bytes of header and 8 records of 12 bytes.
  EXPECT_EQ(b.size(), 165u);
  EXPECT_EQ(b, st.bytes(GxBaseDataStream::s_systemByteOrder()));

  SweptVolumeSimplifier s;
  ASSERT_FALSE(s._checkGridReady("_classifyWorkSpaceGrid"));
  ASSERT_TRUE(s._deserialize(name.c_str())) << GxErrorState::describe();
  expectHolds(s, st);
  // A load also has to prepare what the earlier stages of a run would have left for the later
  // ones: the result node, the tables and the thread pool.
  EXPECT_TRUE(s._pNode);
  EXPECT_EQ(s._vvPreTessTbls.length(), 11u);
  EXPECT_GE(s._xThreadPool.numPoolThreads(), 1u);
  EXPECT_TRUE(s._checkGridReady("_classifyWorkSpaceGrid"));

  // Classification opens the next phase, with nothing reported about the
  // phase it leaves; the callback cannot be changed meanwhile.
  EXPECT_EQ(s._iCurPhase, SweptVolumeSimplifier::kPhasePostprocessGrid);
  GxErrorState::clearError();
  EXPECT_FALSE(s.setProgressCB(nullptr, nullptr));
  // Cleared again after the refused call, so that an error found below can come only from opening
  // the phase.
  GxErrorState::clearError();
  EXPECT_TRUE(s._beginNewProgressPhase(SweptVolumeSimplifier::kPhaseClassifyGrid, {0, 0, 0, 0}));
  EXPECT_FALSE(GxErrorState::hasError()) << GxErrorState::describe();
}

TEST_F(StateFile, LargerGridsRoundTripAcrossTheRecordChunks) {
  // More points than one chunk of records, and not a multiple of it.
  const State st = State::random({23, 17, 13}, 2);
  SweptVolumeSimplifier a;
  st.putInto(a);
  const std::string name = file("grid.svs"), again = file("again.svs");
  ASSERT_TRUE(a._serialize(name.c_str())) << GxErrorState::describe();
  EXPECT_EQ(read(name), st.bytes(GxBaseDataStream::s_systemByteOrder()));

  SweptVolumeSimplifier s;
  ASSERT_TRUE(s._deserialize(name.c_str())) << GxErrorState::describe();
  expectHolds(s, st);
  // Saving what was loaded must give the same file, which checks both directions at once.
  ASSERT_TRUE(s._serialize(again.c_str())) << GxErrorState::describe();
  EXPECT_EQ(read(again), read(name));

  // Loading into a simplifier that holds a grid replaces it.
  ASSERT_TRUE(a._deserialize(name.c_str())) << GxErrorState::describe();
  // The length check inside also shows that the points were replaced and not appended: 5083, not
  // 10166.
  expectHolds(a, st);
}

TEST_F(StateFile, AFileOfTheOtherByteOrderLoadsTheSame) {
  const State st = State::random({5, 3, 4}, 3);
  const std::string name = file("swapped.svs");
  // Only the leading byte and the order of bytes within the header's values differ from a native
  // file, so the same state must come out.
  write(name, st.bytes(otherByteOrder()));
  SweptVolumeSimplifier s;
  ASSERT_TRUE(s._deserialize(name.c_str())) << GxErrorState::describe();
  expectHolds(s, st);
}

TEST_F(StateFile, FlagBytesCountAsSetWhenNotZeroAndFieldsAreCutToTheirWidth) {
  State st;
  // All-zero points, so the bits found in the first point afterwards come from the bytes set
  // below.
  st.pts.assign(8, GxGridPoint{});
  Bytes b = st.bytes(GxBaseDataStream::s_systemByteOrder());
  // The first record's fields: class 7, queue bits 6, flags 2 and 9, high bits 5.
  const std::size_t r = 69;
  b[r + 6] = 7;
  b[r + 7] = 6;
  b[r + 8] = 2;
  b[r + 9] = 5;
  b[r + 10] = 9;
  const std::string name = file("wide.svs");
  write(name, b);
  SweptVolumeSimplifier s;
  ASSERT_TRUE(s._deserialize(name.c_str())) << GxErrorState::describe();
  // 7 is cut to 3, and 6 to 2, which lands at 0x08. The bytes 2 and 9 are not zero and give 0x10
  // and 0x20. High bits 5 are cut to 1, giving 0x40. Together that is 0x7B.
  EXPECT_EQ(s._vGrid[0].e[6], 0x03 | 0x08 | 0x10 | 0x20 | 0x40);
}

// A bad file fails with a clear error, reserves nothing for its points, and
// leaves no grid: the grid is emptied, the gate shut, and everything else
// (boxes, sizes, the progress phase) as it was.
TEST_F(StateFile, BadFilesFailCleanlyAndLeaveNoGrid) {
  const std::uint8_t me = GxBaseDataStream::s_systemByteOrder();
  State good = State::random({3, 4, 2}, 4);
  // Changes the size in the header but keeps the 24 points of the good state, so header and
  // records can be made to disagree in either direction.
  auto withSize = [&](GxFixedVec<int, 3> size, long records = -1) {
    State st = good;
    st.size = size;
    return st.bytes(me, records);
  };
  Bytes badOrder = good.bytes(me);
  badOrder[0] = 7;
  const Bytes full = good.bytes(me);

  // Each case names who must report the failure as well as its text, so a file refused for another
  // reason than the intended one fails the test.
  struct Case {
    const char* name;
    Bytes bytes;
    const char* className;
    const char* operation;
    const char* text;  // the start of the text
    int severity;
    std::uint64_t budgetAboveCommitted = 0;  // 0: no budget
  };
  const char* const kEof = "Unexpected end of file";
  // The sizes reach different checks. {3, 2, 2} asks for 12 points where 24 records follow.
  // INT_MAX cubed is near 2^93, beyond 64 bits, and must still be refused as too large. 256 cubed
  // is 2^24 points of at least 8 bytes, so 128 MB or more against a budget of 64 MB.
  const std::vector<Case> cases = {
      {"no file", {}, "GxFileByteStream", "open", "Cannot open", GX_SEV_INTERNAL},
      {"empty file", {}, "GxFileByteStream", "read", kEof, GX_SEV_INTERNAL},
      {"unknown byte order", badOrder, "GxBaseDataStream", "setByteOrder",
       "order == kLittleEndian || order == kBigEndian", GX_SEV_INTERNAL},
      {"header cut short", Bytes(full.begin(), full.begin() + 40), "GxFileByteStream", "read", kEof,
       GX_SEV_INTERNAL},
      {"last record cut short", Bytes(full.begin(), full.end() - 1), "GxFileByteStream", "read",
       kEof, GX_SEV_INTERNAL},
      {"one record fewer than the size", withSize({3, 4, 2}, 23), "GxFileByteStream", "read", kEof,
       GX_SEV_INTERNAL},
      {"one record more than the size", withSize({3, 4, 2}, 25), "SweptVolumeSimplifier",
       "_deserialize", "The file holds more grid points than its grid size", GX_SEV_INTERNAL},
      {"size smaller than the records", withSize({3, 2, 2}), "SweptVolumeSimplifier",
       "_deserialize", "The file holds more grid points than its grid size", GX_SEV_INTERNAL},
      {"negative size", withSize({3, -4, 2}), "SweptVolumeSimplifier", "_deserialize", kSizeCheck,
       GX_SEV_INTERNAL},
      {"zero size", withSize({0, 4, 2}), "SweptVolumeSimplifier", "_deserialize", kSizeCheck,
       GX_SEV_INTERNAL},
      {"one point on an axis", withSize({3, 4, 1}), "SweptVolumeSimplifier", "_deserialize",
       kSizeCheck, GX_SEV_INTERNAL},
      {"more points than the machine has memory for", withSize({1 << 20, 1 << 20, 4}),
       "SweptVolumeSimplifier", "_deserialize", "uWSGSize < uPhysMem - uCommitMem", GX_SEV_MEMORY},
      {"a point count that overflows", withSize({INT_MAX, INT_MAX, INT_MAX}),
       "SweptVolumeSimplifier", "_deserialize", "uWSGSize < uPhysMem - uCommitMem", GX_SEV_MEMORY},
      {"more points than the budget", withSize({256, 256, 256}), "SweptVolumeSimplifier",
       "_deserialize", "uWSGSize < uMemBudget - uCommitMem", GX_SEV_MEMORY, 64u << 20},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = file("bad.svs");
    // Removed so that no case can see the file of the one before it.
    fs::remove(name);
    if (std::string(c.name) != "no file") write(name, c.bytes);

    // A simplifier holding a grid that a run made.
    SweptVolumeSimplifier s;
    // No case uses the size {4, 4, 4}, so a header size stored before the load failed would show.
    const State before = State::random({4, 4, 4}, 5);
    before.putInto(s);
    // The gate is opened by hand, because the failed load has to be what shuts it.
    s._bGridReady = true;
    s._iCurPhase = SweptVolumeSimplifier::kPhasePostprocessGrid;

    // Measured afresh in each case, as the budget counts the whole process and its use changes
    // from case to case.
    const std::uint64_t committed = g_pInstanceGxPlatform->processCommittedMem();
    g_pInstanceGxPlatform->setMemoryBudget(
        c.budgetAboveCommitted ? committed + c.budgetAboveCommitted : 0);
    // Nothing beyond a few pages may be reserved: a size is refused before
    // its points are.
    allowOnly(256 << 10);
    GxErrorState::clearError();
    // The 24 points of the cut-short files need far less than the limit, so those cases get as far
    // as reading and fail there, not on memory.
    EXPECT_FALSE(s._deserialize(name.c_str()));
    const GxErrorRecord e = GxErrorState::lastError();
    EXPECT_EQ(e.className, c.className);
    EXPECT_EQ(e.operation, c.operation);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(e.text.rfind(c.text, 0), 0u) << e.text;
    EXPECT_EQ(e.severity, c.severity);
    // Both limits belong to the platform and not to s, so they are lifted before the checks and
    // the next case allocate.
    g_pInstanceGxPlatform->setAllocationLimit(0);
    g_pInstanceGxPlatform->setMemoryBudget(0);

    EXPECT_EQ(s._vGrid.length(), 0u);
    // Zero capacity means that the memory was given back, not just that the points were dropped.
    EXPECT_EQ(s._vGrid.capacity(), 0u);
    EXPECT_FALSE(s._bGridReady);
    EXPECT_EQ(s._iCurPhase, SweptVolumeSimplifier::kPhasePostprocessGrid);
    EXPECT_TRUE(sameBits(s._xRawBbox, before.raw));
    EXPECT_TRUE(sameBits(s._xGridBbox, before.grid));
    EXPECT_EQ(s._viGridSize, before.size);
    EXPECT_EQ(s._h, before.h);
    EXPECT_FALSE(s._pNode);
    GxErrorState::clearError();
    EXPECT_FALSE(s._checkGridReady("_classifyWorkSpaceGrid"));
    expectError("SweptVolumeSimplifier", "_classifyWorkSpaceGrid", "_bGridReady", GX_SEV_INTERNAL);
  }
}

TEST_F(StateFile, AGridWithoutThePointsOfItsSizeIsNotSaved) {
  const std::string name = file("not.svs");
  SweptVolumeSimplifier s;
  State::random({3, 3, 3}, 6).putInto(s);
  // Leaves 26 points for a size that asks for 27.
  s._vGrid.removeLast();
  EXPECT_FALSE(s._serialize(name.c_str()));
  expectError("SweptVolumeSimplifier", "_serialize", "nGridPoints == _vGrid.length()",
              GX_SEV_INTERNAL);
  // Nine points do match this size, so the count check passes and the refusal comes from the
  // single point on the y axis.
  State::random({3, 1, 3}, 6).putInto(s);
  EXPECT_FALSE(s._serialize(name.c_str()));
  expectError("SweptVolumeSimplifier", "_serialize", kSizeCheck, GX_SEV_INTERNAL);
  // Both refusals must come before the file is opened, or an empty file would be left here.
  EXPECT_FALSE(fs::exists(name));

  State::random({2, 2, 2}, 6).putInto(s);
  // The grid itself is in order this time, so the failure is that of opening a file in a directory
  // that does not exist.
  EXPECT_FALSE(s._serialize((_dir / "no" / "such" / "dir.svs").string().c_str()));
  EXPECT_EQ(GxErrorState::lastError().className, "GxFileByteStream");
  EXPECT_EQ(GxErrorState::lastError().operation, "open");
}

TEST_F(StateFile, OnlyALoadOrARunOpensTheGateAndCleanUpShutsIt) {
  const std::string name = file("grid.svs");
  SweptVolumeSimplifier a;
  State::random({4, 3, 2}, 7).putInto(a);
  ASSERT_TRUE(a._serialize(name.c_str())) << GxErrorState::describe();
  // The argument is the name of the stage that asks, and it comes back as the operation in the
  // error.
  EXPECT_FALSE(a._checkGridReady("_postprocessWorkSpaceGrid"))
      << "a filled grid is not a ready one";
  expectError("SweptVolumeSimplifier", "_postprocessWorkSpaceGrid", "_bGridReady", GX_SEV_INTERNAL);

  SweptVolumeSimplifier s;
  ASSERT_TRUE(s._deserialize(name.c_str())) << GxErrorState::describe();
  EXPECT_TRUE(s._checkGridReady("_classifyWorkSpaceGrid"));
  // Clean-up has to empty the grid and shut the gate together: an open gate over an empty grid
  // would let classification start with no points.
  ASSERT_TRUE(s._cleanUp()) << GxErrorState::describe();
  EXPECT_FALSE(s._checkGridReady("_classifyWorkSpaceGrid"));
  EXPECT_EQ(s._vGrid.length(), 0u);

  // A copy starts without a grid.
  ASSERT_TRUE(s._deserialize(name.c_str())) << GxErrorState::describe();
  // Copied while s is ready, so a flag taken over from s would show here.
  SweptVolumeSimplifier copy(s);
  EXPECT_FALSE(copy._bGridReady);
}

}  // namespace
