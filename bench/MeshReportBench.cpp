// The sweep report's cost: a unit cube moved along x against a result box
// tessellated into n x n quads per face (12 n^2 triangles), measured at 256
// poses with 2048 surface points each; and the BVH's build and
// signed-distance queries on that result.
#include <benchmark/benchmark.h>

#include <array>

#include "MeshReport.h"
#include "host/scene/GxBoxShape.h"
#include "sweep/KeyFrameSweepPath.h"

namespace {

// The box from lo to hi with every face cut into n x n quads.
gxcli::TriangleMesh gridBox(std::array<float, 3> lo, std::array<float, 3> hi, int n) {
  gxcli::TriangleMesh m;
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      const int base = int(m.vertices.size());
      for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
          std::array<float, 3> p;
          p[std::size_t(axis)] = side ? hi[std::size_t(axis)] : lo[std::size_t(axis)];
          p[std::size_t(u)] =
              lo[std::size_t(u)] + (hi[std::size_t(u)] - lo[std::size_t(u)]) * float(i) / float(n);
          p[std::size_t(v)] =
              lo[std::size_t(v)] + (hi[std::size_t(v)] - lo[std::size_t(v)]) * float(j) / float(n);
          m.vertices.push_back(p);
        }
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          const int a = base + i * (n + 1) + j, b = a + n + 1, c = b + 1, d = a + 1;
          if (side) {
            m.triangles.push_back({a, b, c});
            m.triangles.push_back({a, c, d});
          } else {
            m.triangles.push_back({a, c, b});
            m.triangles.push_back({a, d, c});
          }
        }
    }
  return m;  // edges between faces are not shared: fine for distances
}

Gx::SharedPtr<Gx::SweepPath> slide() {
  Gx::SharedPtr<Gx::KeyFrameSweepPath> sp(new Gx::KeyFrameSweepPath());
  GxVec<GxSquareMatrix<float, 4>> frames;
  frames.append(GxSquareMatrix<float, 4>());
  frames.append(GxSquareMatrix<float, 4>::translation(2, 0, 0));
  sp->setKeyFrames(frames);
  return Gx::SharedPtr<Gx::SweepPath>(sp.get());
}

void BM_SweepReport(benchmark::State& state) {
  const gxcli::TriangleMesh result = gridBox({0, 0, 0}, {3, 1, 1}, int(state.range(0)));
  std::vector<gxcli::GeneratorMotion> gens(1);
  gens[0].mesh = gridBox({0, 0, 0}, {1, 1, 1}, 4);
  gens[0].path = slide();
  gxcli::SweepReport r;
  for (auto _ : state) {
    gxcli::measureSweep(result, gens, 0.01, r);
    benchmark::DoNotOptimize(r.missedMax);
  }
  state.counters["result_tris"] = double(result.triangles.size());
  state.counters["missed"] = r.missedMax;
}
BENCHMARK(BM_SweepReport)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_BvhSignedDistance(benchmark::State& state) {
  const gxcli::TriangleMesh result = gridBox({0, 0, 0}, {3, 1, 1}, int(state.range(0)));
  const gxcli::TriangleBvh bvh(result);
  double x = 0;
  for (auto _ : state) {
    x += 0.37;
    if (x > 3.2) x -= 3.4;
    benchmark::DoNotOptimize(bvh.signedDistance({x, 0.5, 1.01}));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["result_tris"] = double(result.triangles.size());
}
BENCHMARK(BM_BvhSignedDistance)->Arg(8)->Arg(64)->Arg(256);

}  // namespace
