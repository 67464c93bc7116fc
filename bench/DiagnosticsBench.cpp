// The swept-volume diagnostics on a 64^3 grid holding the crossings of a
// sphere (11 624 points with six crossings each): grid points per second for the
// grid point set and the classification point set, and interior points and
// rows per second for the pick-parity tags against a box generator.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "host/core/GxErrorState.h"
#include "host/scene/GxBoxShape.h"
#include "host/scene/GxGroup.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/SweepPath.h"

namespace {

constexpr int kSide = 64;

// A grid over the box from 0 to kSide - 1 whose points next to the sphere of
// radius kSide / 3 about the middle have crossings towards it, and classes
// inside (0), next to the surface (2) and outside (1).
void fill(Gx::SweptVolumeSimplifier& s) {
  s._viGridSize = {kSide, kSide, kSide};
  s._xGridBbox = GxBox3<float>({0, 0, 0}, {kSide - 1.0f, kSide - 1.0f, kSide - 1.0f});
  s._vGrid.setLength(std::size_t(kSide) * kSide * kSide);
  const float c = (kSide - 1) / 2.0f, r = kSide / 3.0f;
  std::size_t i = 0;
  for (int z = 0; z < kSide; ++z)
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x, ++i) {
        Gx::GxGridPoint& gp = s._vGrid[i];
        gp.reset();
        const float d = std::sqrt((x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c)) - r;
        gp.e[6] = d < 0 ? 0 : d < 1 ? 2 : 1;
        if (std::fabs(d) < 1)
          for (int k = 0; k < 6; ++k) gp.e[k] = std::uint8_t(254 * std::fabs(d));
      }
}

void BM_DiagGridPointSet(benchmark::State& state) {
  Gx::SweptVolumeSimplifier s;
  fill(s);
  s._setGenerateWorkSpaceGridPointSet(true);
  for (auto _ : state) {
    s._pNode = new GxGroup();
    if (!s._generateWorkSpaceGridPointSet()) state.SkipWithError(GxErrorState::describe().c_str());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(s._vGrid.length()));
}
BENCHMARK(BM_DiagGridPointSet)->Unit(benchmark::kMillisecond);

void BM_DiagClassificationPointSet(benchmark::State& state) {
  Gx::SweptVolumeSimplifier s;
  fill(s);
  s._setGenerateClassificationPointSet(true);
  for (auto _ : state) {
    s._pNode = new GxGroup();
    if (!s._generateClassificationPointSet()) state.SkipWithError(GxErrorState::describe().c_str());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(s._vGrid.length()));
}
BENCHMARK(BM_DiagClassificationPointSet)->Unit(benchmark::kMillisecond);

// Every interior point untagged, a box generator filling the middle third:
// each row casts rays until the box is behind it.
void BM_DiagPickParity(benchmark::State& state) {
  Gx::SweptVolumeSimplifier s;
  fill(s);
  Gx::SharedPtr<GxBoxShape> spBox(new GxBoxShape({kSide / 2.0f, kSide / 2.0f, kSide / 2.0f},
                                                 {kSide / 3.0f, kSide / 3.0f, kSide / 3.0f}));
  s._nGen = 1;
  s._vspSweepPath.append(Gx::SharedPtr<Gx::SweepPath>(new Gx::SweepPath()));
  s._vvspActShapes.setLength(1);
  s._vvspActShapes[0].append(Gx::SharedPtr<GxShape>(spBox.get()));
  s._vvActXforms.setLength(1);
  s._vvActXforms[0].append(GxSquareMatrix<double, 4>());
  s._vvfTessParams.setLength(1);
  s._vvfTessParams[0].append(0.0f);
  s._setGeneratePickParityPointTag(true);
  std::int64_t nRows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (Gx::GxGridPoint& gp : s._vGrid) gp.e[7] = 0;
    state.ResumeTiming();
    if (!s._generatePickParityPointTag()) state.SkipWithError(GxErrorState::describe().c_str());
    nRows += std::int64_t(kSide - 2) * (kSide - 2);
  }
  state.counters["rows/s"] = benchmark::Counter(double(nRows), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations() * std::int64_t(kSide - 2) * (kSide - 2) * (kSide - 2));
}
BENCHMARK(BM_DiagPickParity)->Unit(benchmark::kMillisecond);

}  // namespace
