// Key-frame sweep paths: evaluation and swept extents on a 10-frame path.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "sweep/KeyFrameSweepPath.h"

namespace {

// Ten rigid key frames, each turned by up to 60 degrees and moved by up to 2
// units from the one before.
Gx::KeyFrameSweepPath tenFramePath() {
  std::mt19937 gen(10);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  GxVec<GxSquareMatrix<float, 4>> frames;
  GxSquareMatrix<double, 4> k;
  for (int i = 0; i < 10; ++i) {
    frames.append(GxSquareMatrix<float, 4>(k));
    GxFixedVec<double, 3> axis{u(gen), u(gen), u(gen) + 1.5};
    axis = axis * (1.0 / axis.norm());
    auto step = GxSquareMatrix<double, 4>::rotation(axis, std::abs(u(gen)) * M_PI / 3.0);
    step[3][0] = 2.0 * u(gen);
    step[3][1] = 2.0 * u(gen);
    step[3][2] = 2.0 * u(gen);
    k = k * step;
  }
  Gx::KeyFrameSweepPath path;
  path.setKeyFrames(frames);
  return path;
}

void BM_KeyFrameEvaluate(benchmark::State& state) {
  const Gx::KeyFrameSweepPath path = tenFramePath();
  GxSquareMatrix<double, 4> m;
  int i = 0;
  for (auto _ : state) {
    path.evaluate((i++ % 997) / 996.0, m);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_KeyFrameEvaluate);

void BM_KeyFrameGetExtents(benchmark::State& state) {
  const Gx::KeyFrameSweepPath path = tenFramePath();
  const GxBox3<float> box({-0.5f, -1.0f, 0.0f}, {0.5f, 1.0f, 3.0f});
  GxBox3<float> out;
  for (auto _ : state) {
    path.getExtents(box, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_KeyFrameGetExtents)->Unit(benchmark::kMillisecond);

}  // namespace
