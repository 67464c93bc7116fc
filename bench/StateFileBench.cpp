// Saving and loading the swept-volume simplifier's state file: grid points
// per second for a 128^3 grid (2.1 million points, a 25 MB file), written to
// and read from the system's temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "host/core/GxErrorState.h"
#include "svs/SweptVolumeSimplifier.h"

namespace {

constexpr int kSide = 128;

std::string benchFile() {
  return (std::filesystem::temp_directory_path() /
          ("gxsimp_bench_state_" + std::to_string(getpid()) + ".svs"))
      .string();
}

// A grid with crossings and flags in a pattern of its own.
void fill(Gx::SweptVolumeSimplifier& s) {
  s._viGridSize = {kSide, kSide, kSide};
  s._xRawBbox = GxBox3<float>({0, 0, 0}, {1, 1, 1});
  s._xGridBbox = s._xRawBbox;
  s._vGrid.setLength(std::size_t(kSide) * kSide * kSide);
  std::uint32_t x = 1;
  for (Gx::GxGridPoint& p : s._vGrid) {
    x = x * 1664525u + 1013904223u;
    for (int k = 0; k < 8; ++k) p.e[k] = std::uint8_t(x >> (3 * k));
    p.e[6] &= 0x3F;
  }
}

void BM_StateFileSave(benchmark::State& state) {
  Gx::SweptVolumeSimplifier s;
  fill(s);
  const std::string name = benchFile();
  for (auto _ : state)
    if (!s._serialize(name.c_str())) state.SkipWithError(GxErrorState::describe().c_str());
  std::filesystem::remove(name);
  state.SetItemsProcessed(state.iterations() * std::int64_t(s._vGrid.length()));
  state.SetBytesProcessed(state.iterations() * std::int64_t(s._vGrid.length()) * 12);
}
BENCHMARK(BM_StateFileSave)->Unit(benchmark::kMillisecond);

void BM_StateFileLoad(benchmark::State& state) {
  const std::string name = benchFile();
  std::int64_t nPts = 0;
  {
    Gx::SweptVolumeSimplifier s;
    fill(s);
    nPts = std::int64_t(s._vGrid.length());
    if (!s._serialize(name.c_str())) state.SkipWithError(GxErrorState::describe().c_str());
  }
  Gx::SweptVolumeSimplifier s;
  for (auto _ : state) {
    if (!s._deserialize(name.c_str())) state.SkipWithError(GxErrorState::describe().c_str());
    s._iCurPhase = Gx::SweptVolumeSimplifier::kPhaseNone;
  }
  std::filesystem::remove(name);
  state.SetItemsProcessed(state.iterations() * nPts);
  state.SetBytesProcessed(state.iterations() * nPts * 12);
}
BENCHMARK(BM_StateFileLoad)->Unit(benchmark::kMillisecond);

}  // namespace
