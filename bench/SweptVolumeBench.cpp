// Swept-volume set-up: the pose tessellation of a screw motion at three
// tolerances, and the allocation of a 512^3 workspace grid (1 GiB).
#include <benchmark/benchmark.h>

#include <cmath>

#include "svs/setup/SweepTessellation.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/KeyFrameSweepPath.h"

namespace {

// Ten key frames of one screw motion about the z axis: each turns by 40
// degrees and rises by 1.5 units from the one before.
Gx::KeyFrameSweepPath screwPath() {
  GxVec<GxSquareMatrix<float, 4>> frames;
  for (int i = 0; i < 10; ++i) {
    auto k = GxSquareMatrix<double, 4>::rotation({0.0, 0.0, 1.0}, i * 40.0 * M_PI / 180.0);
    k[3][2] = 1.5 * i;
    frames.append(GxSquareMatrix<float, 4>(k));
  }
  Gx::KeyFrameSweepPath path;
  path.setKeyFrames(frames);
  return path;
}

void BM_TessellateScrewPath(benchmark::State& state) {
  const Gx::KeyFrameSweepPath path = screwPath();
  // A 1 x 2 x 3 box 5 units from the axis.
  const GxBox3<float> box({4.5f, -1.0f, -1.5f}, {5.5f, 1.0f, 1.5f});
  GxBox3<float> raw;
  path.getExtents(box, raw);
  const double tol = std::pow(10.0, -static_cast<double>(state.range(0)));
  GxVec<float> poses;
  for (auto _ : state) {
    Gx::tessellateSweepPath(path, box, tol, raw, GxBox3<float>::indeterminate(), poses);
    benchmark::DoNotOptimize(poses.data());
  }
  state.counters["poses"] = static_cast<double>(poses.length());
  state.SetLabel("tolerance 1e-" + std::to_string(state.range(0)));
}
BENCHMARK(BM_TessellateScrewPath)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);

void BM_AllocateGrid512(benchmark::State& state) {
  Gx::SweptVolumeSimplifier svs;
  svs._setGridSize(512, 512, 512);
  for (auto _ : state) {
    if (!svs._allocateWSG()) {
      state.SkipWithError("grid refused");
      break;
    }
    benchmark::DoNotOptimize(svs._vGrid.data());
    svs._vGrid.freeMem();
  }
  state.SetBytesProcessed(state.iterations() * 512LL * 512 * 512 * 8);
}
BENCHMARK(BM_AllocateGrid512)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
