#include "svs/surface/PgonPreTess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"

namespace {

using Gx::PgonPreTess;
using Gx::PgonPreTessTbl;
using Tables = GxVec<GxVec<PgonPreTessTbl>>;

std::vector<int> ints(const GxVec<char>& v) { return std::vector<int>(v.begin(), v.end()); }

// The tables are the same for every simplifier: build them once here.
const Tables& tables() {
  static const Tables* t = [] {
    auto* p = new Tables;
    EXPECT_TRUE(PgonPreTess::build(*p));
    return p;
  }();
  return *t;
}

TEST(PgonPreTess, TessellationCountsAreCatalanNumbers) {
  const std::pair<int, int> cases[] = {{-3, 0},  {0, 0},     {1, 1},  {2, 1},  {3, 1},
                                       {4, 2},   {5, 5},     {6, 14}, {7, 42}, {8, 132},
                                       {9, 429}, {10, 1430}, {11, 0}, {15, 0}, {16, 0}};
  for (auto [n, count] : cases) EXPECT_EQ(PgonPreTess::s_numUniqTessellations(n), count) << n;
}

TEST(PgonPreTess, BuildGivesElevenEntriesOf2055TablesInAll) {
  const Tables& t = tables();
  ASSERT_EQ(t.length(), 11u);
  std::size_t total = 0;
  for (int n = 0; n < 11; ++n) {
    if (n < 3)
      EXPECT_TRUE(t[n].isEmpty()) << n;
    else
      EXPECT_EQ(t[n].length(), static_cast<std::size_t>(PgonPreTess::s_numUniqTessellations(n)));
    total += t[n].length();
  }
  EXPECT_EQ(total, 2055u);
}

TEST(PgonPreTess, SquareAndPentagonTablesInEnumerationOrder) {
  const Tables& t = tables();
  ASSERT_EQ(t[4].length(), 2u);
  EXPECT_EQ(ints(t[4][0]._vIndices), (std::vector<int>{3, 1, 0, 3, 2, 1}));
  EXPECT_EQ(ints(t[4][0]._vXOppHEdges), (std::vector<int>{-1, 3, -1, 1, -1, -1}));
  EXPECT_EQ(ints(t[4][1]._vIndices), (std::vector<int>{3, 2, 0, 2, 1, 0}));
  EXPECT_EQ(ints(t[4][1]._vXOppHEdges), (std::vector<int>{-1, -1, 3, 2, -1, -1}));

  const std::vector<std::vector<int>> pentagon = {{4, 3, 2, 4, 1, 0, 4, 2, 1},
                                                  {4, 3, 2, 4, 2, 0, 2, 1, 0},
                                                  {4, 1, 0, 4, 3, 1, 3, 2, 1},
                                                  {3, 2, 1, 4, 3, 0, 3, 1, 0},
                                                  {4, 3, 0, 3, 2, 0, 2, 1, 0}};
  ASSERT_EQ(t[5].length(), pentagon.size());
  for (std::size_t i = 0; i < pentagon.size(); ++i)
    EXPECT_EQ(ints(t[5][i]._vIndices), pentagon[i]) << "table " << i;

  EXPECT_EQ(ints(t[6][0]._vIndices), (std::vector<int>{5, 4, 3, 5, 3, 2, 5, 1, 0, 5, 2, 1}));
}

// Every table of every size is a triangulation of the n-gon: n - 2 triangles
// running against the vertex numbering, each polygon side on exactly one
// border half-edge, each diagonal on two half-edges that name each other and
// run in opposite directions. No two tables of a size are the same, so with
// the Catalan count every triangulation is there. The first table is the fan
// around n - 1, the last the fan around 0.
TEST(PgonPreTess, EveryTableIsADistinctTriangulationWithConsistentHalfEdges) {
  const Tables& t = tables();
  for (int n = 3; n <= 10; ++n) {
    std::set<std::set<std::array<int, 3>>> seen;
    for (std::size_t it = 0; it < t[n].length(); ++it) {
      const PgonPreTessTbl& tbl = t[n][it];
      const std::vector<int> idx = ints(tbl._vIndices), opp = ints(tbl._vXOppHEdges);
      const int m = n - 2;
      ASSERT_EQ(static_cast<int>(idx.size()), 3 * m) << n << "/" << it;
      ASSERT_EQ(opp.size(), idx.size()) << n << "/" << it;
      EXPECT_EQ(tbl.numTriangles(), m);
      auto from = [&](int h) { return idx[h % 3 == 0 ? h + 2 : h - 1]; };
      std::set<std::array<int, 3>> tris;
      std::set<int> sides;
      int nBorder = 0;
      for (int k = 0; k < m; ++k) {
        std::array<int, 3> tri{idx[3 * k], idx[3 * k + 1], idx[3 * k + 2]};
        for (int v : tri) ASSERT_TRUE(v >= 0 && v < n);
        // Against the numbering: one cyclic rotation is strictly decreasing.
        const int r = static_cast<int>(std::max_element(tri.begin(), tri.end()) - tri.begin());
        EXPECT_GT(tri[r], tri[(r + 1) % 3]) << n << "/" << it;
        EXPECT_GT(tri[(r + 1) % 3], tri[(r + 2) % 3]) << n << "/" << it;
        std::sort(tri.begin(), tri.end());
        tris.insert(tri);
      }
      for (int h = 0; h < 3 * m; ++h) {
        const int a = from(h), b = idx[h];
        const bool side = (a - b + n) % n == 1 || (b - a + n) % n == 1;
        if (opp[h] == PgonPreTessTbl::_cBorder) {
          ++nBorder;
          EXPECT_TRUE(side) << n << "/" << it << " half-edge " << h;
          EXPECT_TRUE(sides.insert(std::min(a, b) * 16 + std::max(a, b)).second);
        } else {
          ASSERT_TRUE(opp[h] >= 0 && opp[h] < 3 * m) << n << "/" << it;
          EXPECT_FALSE(side) << n << "/" << it << " half-edge " << h;
          EXPECT_NE(opp[h] / 3, h / 3);
          EXPECT_EQ(opp[opp[h]], h) << n << "/" << it << " half-edge " << h;
          EXPECT_EQ(from(opp[h]), b);
          EXPECT_EQ(idx[opp[h]], a);
        }
      }
      EXPECT_EQ(nBorder, n) << n << "/" << it;
      EXPECT_TRUE(seen.insert(tris).second) << "duplicate table " << n << "/" << it;
    }
    for (int k = 0; k < n - 2; ++k) {
      const char* first = t[n][0]._vIndices.data() + 3 * k;
      const char* last = t[n].last()._vIndices.data() + 3 * k;
      EXPECT_NE(std::find(first, first + 3, n - 1), first + 3) << "fan around n-1, n = " << n;
      EXPECT_NE(std::find(last, last + 3, 0), last + 3) << "fan around 0, n = " << n;
    }
  }
}

// The tables of every size in order, pinned by a digest of their contents
// (indices then opposite half-edges, table after table).
TEST(PgonPreTess, EveryTableOfEverySizeInEnumerationOrder) {
  const std::uint64_t digests[] = {
      0x1723e8d037ed3075ull, 0x5c08265c2d7c7b94ull, 0x9fb0d7dd5e85b7adull, 0x1a17d7ec47ee09b1ull,
      0xb070e8c526b57187ull, 0xace886258f5c6902ull, 0x20a75a5b8c2ec89dull, 0xf7b7bae58e2ba4f5ull};
  const Tables& t = tables();
  for (int n = 3; n <= 10; ++n) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    auto mix = [&h](char c) {
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211ull;
    };
    for (const PgonPreTessTbl& tbl : t[n]) {
      for (char c : tbl._vIndices) mix(c);
      for (char c : tbl._vXOppHEdges) mix(c);
    }
    EXPECT_EQ(h, digests[n - 3]) << "n = " << n;
  }
}

// The step on lists it did not start itself. Two sub-polygons, a square
// (vertices 3 .. 0) and a pentagon (8 .. 4), give every square table with
// every pentagon table, the square's choice outermost, the pentagon's shifted
// by 4 vertices and 6 positions. A hexagon whose diagonals may not start at
// its first position gives the triangulations without a diagonal at vertex 5:
// the last five hexagon tables. A list of sub-polygons that does not fit its
// indices is refused.
TEST(PgonPreTess, StepOnGivenSubPolygons) {
  const Tables& t = tables();
  auto lists = [](std::vector<int> idx, std::vector<int> starts, std::vector<int> vtx,
                  GxVec<PgonPreTessTbl>& out) {
    GxVec<int> I, K, S, V;
    for (int i : idx) I.append(i), K.append(-1);
    for (int i : starts) S.append(i);
    for (int i : vtx) V.append(i);
    return PgonPreTess::_generatePgonPreTess(I, K, S, V, 10, out);
  };

  GxVec<PgonPreTessTbl> two;
  ASSERT_TRUE(lists({3, 2, 1, 0, 8, 7, 6, 5, 4}, {0, 4, 9}, {0, 0}, two));
  ASSERT_EQ(two.length(), 10u);
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 5; ++b) {
      std::vector<int> idx = ints(t[4][a]._vIndices), opp = ints(t[4][a]._vXOppHEdges);
      for (int i : ints(t[5][b]._vIndices)) idx.push_back(i + 4);
      for (int o : ints(t[5][b]._vXOppHEdges)) opp.push_back(o < 0 ? o : o + 6);
      EXPECT_EQ(ints(two[5 * a + b]._vIndices), idx) << a << "/" << b;
      EXPECT_EQ(ints(two[5 * a + b]._vXOppHEdges), opp) << a << "/" << b;
    }

  GxVec<PgonPreTessTbl> tail;
  ASSERT_TRUE(lists({5, 4, 3, 2, 1, 0}, {0, 6}, {1}, tail));
  ASSERT_EQ(tail.length(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ints(tail[i]._vIndices), ints(t[6][9 + i]._vIndices)) << i;
    EXPECT_EQ(ints(tail[i]._vXOppHEdges), ints(t[6][9 + i]._vXOppHEdges)) << i;
  }

  const std::pair<std::vector<int>, const char*> refused[] = {
      {{0, 6, 5}, "viPrimStarts.length() == viVtxStart.length() + 1"},
      {{0, 5}, "(viPrimStarts[0] >= 0) && (viPrimStarts[nPoly] == viIndices.length())"},
  };
  for (const auto& [starts, text] : refused) {
    GxVec<PgonPreTessTbl> out;
    GxErrorState::clearError();
    EXPECT_FALSE(lists({5, 4, 3, 2, 1, 0}, starts, {0}, out)) << text;
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(GxErrorState::lastError().text, text);
    EXPECT_EQ(GxErrorState::lastError().severity, 5);
  }
  GxErrorState::clearError();
}

TEST(PgonPreTess, BuildKeepsTablesAlreadyThere) {
  Tables t;
  ASSERT_TRUE(PgonPreTess::build(t));
  const PgonPreTessTbl* before = t[7].data();
  ASSERT_TRUE(PgonPreTess::build(t));
  EXPECT_EQ(t.length(), 11u);
  EXPECT_EQ(t[7].data(), before);
  EXPECT_EQ(t[7].length(), 42u);
}

// Running out of memory at any point of the build reports the host's failure,
// leaves no partial set behind and hands every byte back.
TEST(PgonPreTess, AllocationFailurePropagatesAndLeavesNothing) {
  for (std::uint64_t room : {0ull, 200ull, 5000ull, 40000ull}) {
    Tables t;
    GxErrorState::clearError();
    const std::uint64_t inUse = g_pInstanceGxPlatform->memoryInUse();
    g_pInstanceGxPlatform->setAllocationLimit(inUse + room + 1);
    const bool ok = PgonPreTess::build(t);
    g_pInstanceGxPlatform->setAllocationLimit(0);
    EXPECT_FALSE(ok) << room;
    EXPECT_TRUE(t.isEmpty()) << room;
    EXPECT_EQ(GxErrorState::lastError().className, "GxVecBase") << room;
    EXPECT_GT(GxErrorState::lastError().rethrowCount, 0u) << room;
    EXPECT_EQ(g_pInstanceGxPlatform->memoryInUse(), inUse) << room;
  }
  GxErrorState::clearError();
  Tables t;
  EXPECT_TRUE(PgonPreTess::build(t));
}

TEST(PgonPreTess, FixUpPairsEachKeyWithItsNextOccurrence) {
  const std::pair<std::vector<int>, std::vector<int>> cases[] = {
      {{-1, 0, -1, 0, -1, -1}, {-1, 3, -1, 1, -1, -1}},
      {{4, 2, 2, 4}, {3, 2, 1, 0}},
      {{7, -1, 5}, {-1, -1, -1}},    // keys seen once stay on the border
      {{2, 2, 2}, {1, 0, -1}},       // a third occurrence finds no partner
      {{2, 2, 2, 2}, {1, 0, 3, 2}},  // ... but a fourth does
      {{5, 9, -1, 9, 5}, {4, 3, -1, 1, 0}},
      {{}, {}},
  };
  for (const auto& [keys, expect] : cases) {
    GxVec<char> v;
    for (int k : keys) v.append(static_cast<char>(k));
    ASSERT_TRUE(PgonPreTess::_fixUpHalfEdges(v));
    EXPECT_EQ(ints(v), expect);
  }
}

TEST(PgonPreTess, PolygonSizesWithoutTablesAreRefused) {
  for (int n : {-1, 2, 11}) {
    GxVec<PgonPreTessTbl> out;
    GxErrorState::clearError();
    EXPECT_FALSE(PgonPreTess::_generatePgonPreTess(n, out)) << n;
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(GxErrorState::lastError().operation, "_generatePgonPreTess");
    EXPECT_EQ(GxErrorState::lastError().severity, 1);
  }
  GxErrorState::clearError();
}

}  // namespace
