// Grid population: slices per second of every render mode on a 128^3 grid
// with a 50k-triangle scene, insertion pixels per second, ruled-surface
// triangles built per second, and the whole population stage of a gear on a
// screw path at the default tolerance with the shares of drawing, read-back
// and the rest (insertion included) from the performance counters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "host/core/GxPlatform.h"
#include "host/scene/GxTriStripSet.h"
#include "svs/SweptVolumeCamera.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/KeyFrameSweepPath.h"
#include "sweep/SweepPath.h"

namespace {

using Mat4 = GxSquareMatrix<double, 4>;
using V3 = GxFixedVec<float, 3>;

// A strip shape from strips of vertices (shared where equal).
Gx::SharedPtr<GxShape> stripShape(const std::vector<std::vector<V3>>& strips) {
  Gx::SharedPtr<GxTriStripSet> sp(new GxTriStripSet());
  GxTopoMesh* pTM = nullptr;
  sp->getTopoMesh(pTM);
  std::vector<float> xyz;
  std::vector<int> starts{0};
  for (const auto& s : strips) {
    for (const V3& v : s) xyz.insert(xyz.end(), v.begin(), v.end());
    starts.push_back(starts.back() + int(s.size()));
  }
  pTM->addPrimitives(0, int(strips.size()), starts.data(), xyz.data(), nullptr, nullptr, nullptr,
                     nullptr, true);
  return Gx::SharedPtr<GxShape>(sp.get());
}

// A wavy sheet of 158 strips of 320 triangles (50560) across the unit cube.
Gx::SharedPtr<GxShape> sheet() {
  std::vector<std::vector<V3>> strips;
  const int nu = 160, nv = 158;
  auto p = [&](int i, int j) {
    const float u = float(i) / nu, v = float(j) / nv;
    return V3{0.05f + 0.9f * u, 0.05f + 0.9f * v,
              0.5f + 0.3f * std::sin(12.0f * u) * std::cos(9.0f * v)};
  };
  for (int j = 0; j < nv; ++j) {
    std::vector<V3> s;
    for (int i = 0; i <= nu; ++i) {
      s.push_back(p(i, j));
      s.push_back(p(i, j + 1));
    }
    strips.push_back(s);
  }
  return stripShape(strips);
}

// A closed gear of nTeeth teeth about the z axis: 16 triangles a tooth.
Gx::SharedPtr<GxShape> gear(int nTeeth, float r, float h) {
  std::vector<V3> outline;
  for (int t = 0; t < nTeeth; ++t)
    for (int k = 0; k < 4; ++k) {
      const float a = float(2 * M_PI) * (t + k / 4.0f) / nTeeth;
      const float rr = (k == 1 || k == 2) ? r : 0.85f * r;
      outline.push_back({rr * std::cos(a), rr * std::sin(a), 0});
    }
  const int n = int(outline.size());
  std::vector<std::vector<V3>> strips;
  std::vector<V3> band;
  for (int i = 0; i <= n; ++i) {
    const V3 q = outline[i % n];
    band.push_back(q);
    band.push_back({q[0], q[1], h});
  }
  strips.push_back(band);
  for (int i = 0; i < n; ++i) {
    const V3 a = outline[i], b = outline[(i + 1) % n];
    strips.push_back({V3{0, 0, 0}, b, a});
    strips.push_back({V3{0, 0, h}, {a[0], a[1], h}, {b[0], b[1], h}});
  }
  return stripShape(strips);
}

// Ten key frames of one screw motion about z: 40 degrees and 1.5 units each.
Gx::SharedPtr<Gx::SweepPath> screwPath() {
  GxVec<GxSquareMatrix<float, 4>> frames;
  for (int i = 0; i < 10; ++i) {
    auto k = Mat4::rotation({0.0, 0.0, 1.0}, i * 40.0 * M_PI / 180.0);
    k[3][2] = 1.5 * i;
    frames.append(GxSquareMatrix<float, 4>(k));
  }
  Gx::SharedPtr<Gx::KeyFrameSweepPath> path(new Gx::KeyFrameSweepPath());
  path->setKeyFrames(frames);
  return Gx::SharedPtr<Gx::SweepPath>(path.get());
}

// A simplifier ready for population: the grid of N^3 points over the unit
// cube, one generator of `shape` at one pose, and a render target of mode.
bool prepare(Gx::SweptVolumeSimplifier& s, GxShape* shape, int N, unsigned uMode) {
  const float g = 1.2f / float(N - 1);
  s._fGridGauge = g;
  s._viGridSize = {N, N, N};
  s._xGridBbox = GxBox3<float>(V3{-0.1f, -0.1f, -0.1f}, V3{1.1f, 1.1f, 1.1f});
  s._xRawBbox = GxBox3<float>(V3{0, 0, 0}, V3{1, 1, 1});
  s._pCamera = new Gx::SweptVolumeCamera();
  ++s._nGen;
  s._vspSweepPath.append(new Gx::SweepPath());
  Gx::SharedPtrVec<GxShape> shapes;
  shapes.append(shape);
  s._vvspActShapes.append(shapes);
  GxVec<Mat4> xf;
  xf.append(Mat4());
  s._vvActXforms.append(xf);
  GxVec<float> poses;
  poses.append(0.0f);
  s._vvfTessParams.append(poses);
  s._setEnableProgCB(false);
  s._setRenderMode(uMode);
  const bool bPlain = uMode == 2 || uMode == 3;
  s._setblkSize(16, bPlain ? 1 : 4, bPlain ? 1 : 4);
  s._setRendSize(bPlain ? N : 4 * N, bPlain ? N : 4 * N);
  return s._setupRenderTarget() && s._allocateWSG() && s._prepareRenderableGeom();
}

void BM_RenderModeSlices(benchmark::State& state) {
  const unsigned uMode = static_cast<unsigned>(state.range(0));
  const int N = 128;
  Gx::SharedPtr<GxShape> spSheet = sheet();
  Gx::SweptVolumeSimplifier s;
  if (!prepare(s, spSheet.get(), N, uMode)) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) {
    s._bDrawEndPoses = true;
    if (!s._allocateWSG() || !s._populateWorkspaceGrid()) {
      state.SkipWithError("population failed");
      break;
    }
  }
  const double nSlices = 6.0 * (N - 1) * static_cast<double>(state.iterations());
  state.counters["slices/s"] = benchmark::Counter(nSlices, benchmark::Counter::kIsRate);
  state.SetLabel("mode " + std::to_string(uMode) + ", 50560 triangles, 128^3");
}
BENCHMARK(BM_RenderModeSlices)
    ->DenseRange(0, 6)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_InsertSlices(benchmark::State& state) {
  // Mode 0 passes of 16 tiles of 128 x 128 pixels, every direction.
  const int N = 128;
  Gx::SweptVolumeSimplifier s;
  s._uRenderMode = 0;
  s._viGridSize = {N, N, N};
  s._cxBlk = s._cyBlk = 4;
  s._allocateWSG();
  s._cxSlice = s._cySlice = N;
  const std::size_t cb = std::size_t(4 * N) * (4 * N);
  s._avTileBuf[0].setLength(cb);
  for (std::size_t i = 0; i < cb; ++i)
    s._avTileBuf[0][i] = static_cast<unsigned char>((i * 7919) % 256);
  s._iInsBuf = 0;
  for (auto _ : state)
    for (int a = 0; a < 6; ++a)
      s._insertSlices(static_cast<Gx::SweptVolumeCamera::SweepAxis>(a), 32, 16);
  state.counters["pixels/s"] = benchmark::Counter(
      6.0 * 16 * N * N * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InsertSlices)->Unit(benchmark::kMillisecond);

// The gear on the screw path, set up by the first two stages.
bool setUpGearRun(Gx::SweptVolumeSimplifier& s, GxShape* pGear, Gx::SweepPath* pPath) {
  return s.addGenerator(pGear, pPath) && s._simplifyInitialModel() && s._setupAndTessSweepPaths();
}

void BM_RuledSurfaceTriangles(benchmark::State& state) {
  // The ruled surfaces of the gear's motion, rendered by no renderer.
  Gx::SharedPtr<GxShape> spGear = gear(200, 5.0f, 1.0f);
  Gx::SharedPtr<Gx::SweepPath> spPath = screwPath();
  double nTris = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Gx::SweptVolumeSimplifier s;
    s._setEnableProgCB(false);
    if (!setUpGearRun(s, spGear.get(), spPath.get())) {
      state.SkipWithError("set-up failed");
      break;
    }
    s._uRenderMode = 99;
    state.ResumeTiming();
    s._createRuledSurfaces();
    state.PauseTiming();
    Gx::GxSweepPerfCounters c;
    s.getPerfCounters(c);
    nTris += c.nRuledTris;
    state.counters["poses"] = c.nTessPoints;
    s._cleanUp();
    state.ResumeTiming();
  }
  state.counters["triangles/s"] = benchmark::Counter(nTris, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RuledSurfaceTriangles)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_GearPopulation(benchmark::State& state) {
  // The whole population stage, inserting on a slice thread (range 1) or on
  // the renderer's thread (range 0), in the automatic render mode.
  g_pInstanceGxPlatform->setNProcOverride(state.range(0) ? 0 : 1);
  Gx::SharedPtr<GxShape> spGear = gear(200, 5.0f, 1.0f);
  Gx::SharedPtr<Gx::SweepPath> spPath = screwPath();
  Gx::GxSweepPerfCounters c;
  for (auto _ : state) {
    state.PauseTiming();
    Gx::SweptVolumeSimplifier s;
    s._setEnableProgCB(false);
    if (!setUpGearRun(s, spGear.get(), spPath.get())) {
      state.SkipWithError("set-up failed");
      break;
    }
    state.ResumeTiming();
    s._createRuledSurfaces();
    state.PauseTiming();
    s.getPerfCounters(c);
    s._cleanUp();
    state.ResumeTiming();
  }
  const double dPop = c.dPopulateWorkspaceGrid;
  state.counters["grid_x"] = c.uGridBytes ? std::cbrt(c.uGridBytes / 8.0) : 0;
  state.counters["mode"] = c.uRenderMode;
  state.counters["poses"] = c.nTessPoints;
  state.counters["ruled_tris"] = c.nRuledTris;
  state.counters["populations"] = c.nPopulations;
  state.counters["build_s"] = c.dCreateRuledSurfaces;
  state.counters["populate_s"] = dPop;
  state.counters["draw_%"] = dPop > 0 ? 100.0 * c.dRenderSlices / dPop : 0;
  state.counters["read_%"] = dPop > 0 ? 100.0 * c.dReadSlices / dPop : 0;
  state.counters["other_%"] = dPop > 0 ? 100.0 * c.dPopulateOther / dPop : 0;
  g_pInstanceGxPlatform->setNProcOverride(0);
}
BENCHMARK(BM_GearPopulation)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
