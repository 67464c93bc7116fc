// Benchmarks of what the Python module adds around a run: a mesh of arrays
// made into a triangle-strip shape (welding and stripping), and a shape's
// triangles gathered back into arrays.
#include <benchmark/benchmark.h>

#include <cmath>

#include "GxPyMesh.h"
#include "host/scene/GxTriStripSet.h"
#include "lib/GxSimpOGLLib.h"

namespace {

// A wavy sheet of 2 n^2 triangles.
gxpy::TriMesh sheet(int n) {
  gxpy::TriMesh m;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const float x = float(i) / float(n), y = float(j) / float(n);
      m.vfCoords.insert(m.vfCoords.end(), {x, y, 0.1f * std::sin(7 * x) * std::cos(5 * y)});
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
      m.viFaces.insert(m.viFaces.end(), {a, b, c, a, c, d});
    }
  return m;
}

struct LibScope {
  LibScope() { GxSimpOGLLib::init(); }
  ~LibScope() { GxSimpOGLLib::fini(); }
};

void BM_ArraysToShape(benchmark::State& state) {
  LibScope lib;
  const gxpy::TriMesh m = sheet(int(state.range(0)));
  for (auto _ : state) {
    Gx::SharedPtr<GxTriStripSet> sp;
    if (!gxpy::makeTriStripShape(m, sp)) state.SkipWithError("makeTriStripShape failed");
    benchmark::DoNotOptimize(sp.get());
  }
  state.SetItemsProcessed(state.iterations() * m.numFaces());
}
BENCHMARK(BM_ArraysToShape)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_ShapeToArrays(benchmark::State& state) {
  LibScope lib;
  const gxpy::TriMesh m = sheet(int(state.range(0)));
  Gx::SharedPtr<GxTriStripSet> sp;
  if (!gxpy::makeTriStripShape(m, sp)) {
    state.SkipWithError("makeTriStripShape failed");
    return;
  }
  for (auto _ : state) {
    gxpy::TriMesh out;
    if (!gxpy::collectTriangles(*sp, out)) state.SkipWithError("collectTriangles failed");
    benchmark::DoNotOptimize(out.viFaces.data());
  }
  state.SetItemsProcessed(state.iterations() * m.numFaces());
}
BENCHMARK(BM_ShapeToArrays)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
