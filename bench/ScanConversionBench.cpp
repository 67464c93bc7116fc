// Render mode 7: _scanConvertShapes on a scene of 51,200 triangles (ten
// subdivided spheres of assorted sizes over the grid's box) into grids of
// 128^3 and 256^3 points, with one pool thread and with the pool the set-up
// stage sizes (processor count, at most 16). Figures: triangles per second
// and grid lines per second (triangle-line coverages), with the number of
// coverages per run. For scale, the same scene drawn by OpenGL into every
// slab of the six directions at 128^3 with float depth read back, as the
// OpenGL modes draw it (without tiles and without insertion: a lower bound
// of their time).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include <GL/gl.h>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/render/GxRenderContext.h"
#include "host/render/GxRenderContextFactory.h"
#include "host/scene/GxTriStripSet.h"
#include "host/scene/mesh/GxTriStripTopoMesh.h"
#include "svs/SweptVolumeCamera.h"
#include "svs/SweptVolumeSimplifier.h"
#include "svs/grid/ScanConversion.h"

namespace {

// An icosahedron subdivided four times (5120 triangles) on a sphere of
// radius r about c, each triangle a strip of its own.
Gx::SharedPtr<GxShape> sphere(const std::array<double, 3>& c, double r) {
  // The corners are the cyclic permutations of (0, ±1, ±g), g being the golden ratio. Their
  // distance from the origin is not 1, which does no harm since every point is normalised before
  // output.
  const double g = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<std::array<double, 3>> v = {{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0},
                                          {0, -1, g}, {0, 1, g}, {0, -1, -g}, {0, 1, -g},
                                          {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
  std::vector<int> f = {0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                        4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                        6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
  // Each pass turns one triangle into four: 20, 80, 320, 1280, 5120. The midpoint table is local
  // to a pass because indices of the finer mesh name new edges.
  for (int l = 0; l < 4; ++l) {
    std::map<std::pair<int, int>, int> mid;
    auto midpoint = [&](int a, int b) {
      // The pair is ordered so that the two triangles sharing an edge, which walk it in opposite
      // directions, find the same midpoint. Without this the vertices would be duplicated along
      // every edge.
      const auto key = std::minmax(a, b);
      auto it = mid.find(key);
      if (it != mid.end()) return it->second;
      v.push_back({(v[a][0] + v[b][0]) / 2, (v[a][1] + v[b][1]) / 2, (v[a][2] + v[b][2]) / 2});
      return mid[key] = int(v.size() - 1);
    };
    std::vector<int> nf;
    for (std::size_t t = 0; t < f.size(); t += 3) {
      const int a = f[t], b = f[t + 1], cc = f[t + 2];
      const int ab = midpoint(a, b), bc = midpoint(b, cc), ca = midpoint(cc, a);
      // Three corner triangles and the middle one, all wound like their parent.
      nf.insert(nf.end(), {a, ab, ca, b, bc, ab, cc, ca, bc, ab, bc, ca});
    }
    f = nf;
  }
  std::vector<float> xyz;
  for (const auto& p : v) {
    // Midpoints stay on the flat icosahedron faces until here; only now is each point pushed out
    // to radius r and moved to c.
    const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    for (int a = 0; a < 3; ++a) xyz.push_back(float(c[a] + r * p[a] / n));
  }
  Gx::SharedPtr<GxTriStripSet> sp(new GxTriStripSet());
  GxTopoMesh* pTM = nullptr;
  sp->getTopoMesh(pTM);
  const int nTris = int(f.size() / 3);
  std::vector<int> starts;
  // One offset more than there are strips: the last, 3 * nTris, closes the final triangle.
  for (int t = 0; t <= nTris; ++t) starts.push_back(3 * t);
  pTM->addPrimitives(0, nTris, starts.data(), f.data(), int(xyz.size() / 3), xyz.data(), nullptr,
                     nullptr, nullptr, nullptr, true);
  return Gx::SharedPtr<GxShape>(sp.get());
}

Gx::SharedPtrVec<GxShape> scene() {
  Gx::SharedPtrVec<GxShape> shapes;
  std::mt19937 rng(11);
  // Centres from 0.3 to 0.7 with radii up to 0.3 keep every sphere inside the unit box that the
  // benchmarks use as raw box (0.3 - 0.3 = 0, 0.7 + 0.3 = 1). The fixed seed gives both benchmarks
  // the same scene.
  std::uniform_real_distribution<double> pos(0.3, 0.7), rad(0.08, 0.3);
  for (int i = 0; i < 10; ++i) shapes.append(sphere({pos(rng), pos(rng), pos(rng)}, rad(rng)));
  return shapes;
}

// range(0): grid points per axis; range(1): pool threads (0: as the set-up
// stage sizes the pool).
void BM_ScanConvertShapes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Gx::SweptVolumeSimplifier svs;
  svs._xRawBbox = GxBox3<float>({0, 0, 0}, {1, 1, 1});
  // The unit box spans n - 3 cells, for example 125 at n = 128, which is 126 points and leaves two
  // of the n for a margin. The label prints the size actually obtained.
  svs._fGridGauge = 1.0f / static_cast<float>(n - 3);
  svs._computeGridParamsFromGauge();
  if (!svs._allocateWSG()) {
    state.SkipWithError("grid refused");
    return;
  }
  svs._pCamera = new Gx::SweptVolumeCamera();
  const unsigned nThreads = state.range(1) > 0 ? static_cast<unsigned>(state.range(1))
                                               : std::min(g_pInstanceGxPlatform->nProc(), 16u);
  svs._xThreadPool.setNumPoolThreads(nThreads);
  const Gx::SharedPtrVec<GxShape> shapes = scene();

  // Coverages counted once, outside the timing.
  Gx::ScanConversion::SlabFrame frame;
  Gx::ScanConversion::TriangleSoup soup;
  Gx::ScanConversion::LineCounts counts;
  Gx::ScanConversion::buildSlabFrame(*svs._pCamera, svs._xGridBbox, svs._viGridSize,
                                     svs._fGridGauge, frame);
  // The soup accumulates over the calls, so the one conversion below counts the whole scene.
  for (const auto& sp : shapes) Gx::ScanConversion::addShape(*sp, nullptr, soup);
  // This works on the simplifier's own grid, and nothing in this function resets that grid before
  // or between the timed runs.
  Gx::ScanConversion::convert(soup, frame, svs._vGrid.data(), svs._xThreadPool, &counts);
  // Summed as a double, since the 32-bit counts of all lines together could exceed their own type.
  double nCoverages = 0;
  for (const auto& v : counts.av)
    for (std::uint32_t c : v) nCoverages += c;
  const double nTris = static_cast<double>(soup.viCorners.length() / 3);

  for (auto _ : state) {
    if (!svs._scanConvertShapes(shapes, nullptr)) {
      state.SkipWithError("scan conversion failed");
      break;
    }
    benchmark::DoNotOptimize(svs._vGrid.data());
  }
  state.counters["tris"] = nTris;
  state.counters["coverages"] = nCoverages;
  // The library multiplies this per-run figure by the iterations and divides by the time: 51,200
  // triangles in 10 ms would show as 5.12 million per second.
  state.counters["tris/s"] =
      benchmark::Counter(nTris, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["lines/s"] =
      benchmark::Counter(nCoverages, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(std::to_string(svs._viGridSize[0]) + "^3, " + std::to_string(nThreads) +
                 " threads");
}
// Wall-clock time is needed because the work is spread over pool threads, whose CPU time the
// benchmark's own thread does not show.
BENCHMARK(BM_ScanConvertShapes)
    ->Args({128, 1})
    ->Args({128, 0})
    ->Args({256, 1})
    ->Args({256, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FloatSlabsReference(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Gx::SweptVolumeSimplifier svs;
  svs._xRawBbox = GxBox3<float>({0, 0, 0}, {1, 1, 1});
  // Same gauge as the scan conversion benchmark, so both cover the same slabs. Only the box and
  // size are needed here, hence no grid allocation.
  svs._fGridGauge = 1.0f / static_cast<float>(n - 3);
  svs._computeGridParamsFromGauge();
  Gx::SweptVolumeCamera camera;
  const Gx::SharedPtrVec<GxShape> shapes = scene();
  Gx::SharedPtr<GxRenderContext> rc(
      g_pInstanceGxRenderContextFactory->createOffScreenRC(n, n, 5, 0xd0));
  if (!rc || !rc->makeCurrent() || !rc->enableCapabilities(GxRenderContext::eCapDepth) ||
      !rc->setDepthFunc(GxRenderContext::eCmpLess) ||
      !rc->setCullMode(GxRenderContext::eCullNone) ||
      !rc->setColorMask(false, false, false, false)) {
    state.SkipWithError(GxErrorState::describe().c_str());
    return;
  }
  const auto N = svs._viGridSize;
  // The buffer and the off-screen surface are sized from n, while the viewport below follows N, so
  // no axis of N may exceed n.
  std::vector<float> depth(std::size_t(n) * n);
  std::int64_t nSlabs = 0;
  for (auto _ : state) {
    for (int d = 0; d < 6; ++d) {
      // Directions come in pairs per axis, d / 2 being the axis swept. The image spans the other
      // two: z by y for d = 0 and 1, x by z for 2 and 3, x by y for 4 and 5.
      const int cols = d < 2 ? N[2] : N[0], rows = d >= 2 && d < 4 ? N[2] : N[1];
      camera.setAxis(static_cast<Gx::SweptVolumeCamera::SweepAxis>(d));
      camera.setBBox(svs._xGridBbox);
      camera.setGridSize(N);
      rc->setViewport(0, 0, cols, rows);
      // N points along an axis bound N - 1 slabs, so a 128^3 grid takes 6 * 127 = 762 renderings
      // of the scene.
      for (int p = 0; p + 1 < N[d / 2]; ++p) {
        GxSquareMatrix<float, 4> V, P;
        camera.getMatrices(p, V, P);
        rc->setViewMatrix(V);
        rc->setProjectionMatrix(P);
        rc->applyMatrices();
        // Depth must start afresh for each slab, or the less-than test would reject surfaces
        // behind those of the previous one.
        rc->clear(GxRenderContext::eDepthBuffer);
        for (const auto& sp : shapes) sp->render(rc.get(), nullptr, 0);
        // Reading into client memory waits for the drawing to finish, so the measured time
        // includes the rendering and not just the issuing of commands.
        rc->readPixels(0, 0, cols, rows, GxRenderContext::eDepthBuffer,
                       GxRenderContext::eFormatDepth, GxRenderContext::eTypeFloat, depth.data(),
                       depth.size() * 4);
        ++nSlabs;
      }
    }
  }
  state.counters["slabs"] = benchmark::Counter(double(nSlabs), benchmark::Counter::kAvgIterations);
  state.SetLabel(std::to_string(N[0]) + "^3, OpenGL");
  rc->release();
}
// One pass only, already hundreds of draws and read-backs, so the time is a single sample and not
// an average.
BENCHMARK(BM_FloatSlabsReference)
    ->Arg(128)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
