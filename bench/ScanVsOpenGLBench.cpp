// Grid population of the bundled gear and bracket examples swept by a
// screw motion, in render modes 5 (OpenGL, float read-back), 0 (OpenGL,
// 8-bit read-back) and 7 (scan conversion) side by side, at the default
// tolerance and at a quarter of it: the time of the population stage
// (_createRuledSurfaces) alone, the ratio between the modes being the
// figure. The same population again with only the renderer's share of it
// (_populateWorkspaceGrid, from the run's counters) as the time, the
// ruled-surface building and grid allocation that every mode shares left
// out. Then a whole run (_apply) of each example in mode 7 with each stage's
// share of its time.
//
// Until grid population and the later stages are in, these measure the
// stages as they stand.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "host/core/GxChron.h"
#include "host/core/GxPlatform.h"
#include "host/io/GxModelImport.h"
#include "host/scene/GxGroup.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/KeyFrameSweepPath.h"

namespace {

using Mat4 = GxSquareMatrix<double, 4>;

const char* const kExamples[2] = {"gear.obj", "bracket.obj"};

Gx::SharedPtr<GxGroup> example(int i) {
  Gx::SharedPtr<GxGroup> g;
  gxImportModel((std::string(GXSIMP_SOURCE_DIR) + "/examples/models/" + kExamples[i]).c_str(), g);
  return g;
}

// A quarter turn about z with a rise of 10, in 4 key frames.
Gx::SharedPtr<Gx::SweepPath> screw() {
  Gx::SharedPtr<Gx::KeyFrameSweepPath> sp(new Gx::KeyFrameSweepPath());
  GxVec<GxSquareMatrix<float, 4>> frames;
  for (int i = 0; i < 4; ++i)
    frames.append(
        GxSquareMatrix<float, 4>(Mat4::rotation(GxFixedVec<double, 3>{0, 0, 1}, i * M_PI / 6) *
                                 Mat4::translation(0, 0, 10.0 * i / 3)));
  sp->setKeyFrames(frames);
  return Gx::SharedPtr<Gx::SweepPath>(sp.get());
}

// The label of a population run: example, mode, tolerance divisor
// (range 0, 1, 2) and the grid's size.
std::string populationLabel(const benchmark::State& state, const GxFixedVec<int, 3>& size) {
  return std::string(kExamples[state.range(0)]) + ", mode " + std::to_string(state.range(1)) +
         ", tolerance / " + std::to_string(state.range(2)) + ", grid " + std::to_string(size[0]) +
         "x" + std::to_string(size[1]) + "x" + std::to_string(size[2]);
}

// range(0): example; range(1): render mode; range(2): tolerance divisor (1 or 4).
void BM_PopulateExample(benchmark::State& state) {
  const Gx::SharedPtr<GxGroup> node = example(static_cast<int>(state.range(0)));
  const Gx::SharedPtr<Gx::SweepPath> path = screw();
  if (!node) {
    state.SkipWithError("example not read");
    return;
  }
  Gx::SweptVolumeSimplifier probe;
  const float fTol = probe.maxChordalError() / static_cast<float>(state.range(2));
  GxFixedVec<int, 3> size{0, 0, 0};
  // Each run's simplifier (and its render context) is made and released
  // outside the timing.
  Gx::SharedPtr<Gx::SweptVolumeSimplifier> sp;
  for (auto _ : state) {
    state.PauseTiming();
    sp = new Gx::SweptVolumeSimplifier();
    Gx::SweptVolumeSimplifier& s = *sp;
    s._setEnableProgCB(false);
    s.setMaxChordalError(fTol);
    s.addGenerator(node.get(), path.get());
    s._setRenderMode(static_cast<unsigned>(state.range(1)));
    if (!s._simplifyInitialModel() || !s._setupAndTessSweepPaths()) {
      state.SkipWithError("set-up failed");
      break;
    }
    size = s._viGridSize;
    state.ResumeTiming();
    if (!s._createRuledSurfaces()) {
      state.SkipWithError("population failed");
      break;
    }
  }
  sp.release();
  state.SetLabel(populationLabel(state, size));
}
// A fixed number of runs: the set-up outside the timing (a render context
// for the OpenGL modes) would otherwise be repeated without end while the
// timed part is short.
BENCHMARK(BM_PopulateExample)
    ->ArgsProduct({{0, 1}, {5, 0, 7}, {1, 4}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The population of BM_PopulateExample, timed by the run's own counters:
// the iteration time is _populateWorkspaceGrid's (the renderer of the mode,
// for every batch); the counters give, in ms per run, the renderable-geometry
// preparation (display lists of the OpenGL modes), the slab rendering alone
// and the rest of the stage that all modes share (ruled surfaces, grid),
// and of that the allocation of a grid of the size alone and the reading of
// the process's committed memory that its memory check makes.
// range(0): example; range(1): render mode; range(2): tolerance divisor.
void BM_PopulateRendererExample(benchmark::State& state) {
  const Gx::SharedPtr<GxGroup> node = example(static_cast<int>(state.range(0)));
  const Gx::SharedPtr<Gx::SweepPath> path = screw();
  if (!node) {
    state.SkipWithError("example not read");
    return;
  }
  Gx::SweptVolumeSimplifier probe;
  const float fTol = probe.maxChordalError() / static_cast<float>(state.range(2));
  GxFixedVec<int, 3> size{0, 0, 0};
  double dPrepare = 0, dRender = 0, dShared = 0, dGrid = 0, dCommit = 0, nPopulations = 0;
  Gx::SharedPtr<Gx::SweptVolumeSimplifier> sp;
  for (auto _ : state) {
    sp = new Gx::SweptVolumeSimplifier();
    Gx::SweptVolumeSimplifier& s = *sp;
    s._setEnableProgCB(false);
    s.setMaxChordalError(fTol);
    s.addGenerator(node.get(), path.get());
    s._setRenderMode(static_cast<unsigned>(state.range(1)));
    if (!s._simplifyInitialModel() || !s._setupAndTessSweepPaths()) {
      state.SkipWithError("set-up failed");
      break;
    }
    size = s._viGridSize;
    Gx::GxSweepPerfCounters before, after;
    s.getPerfCounters(before);
    if (!s._createRuledSurfaces()) {
      state.SkipWithError("population failed");
      break;
    }
    s.getPerfCounters(after);
    state.SetIterationTime(after.dPopulateWorkspaceGrid - before.dPopulateWorkspaceGrid);
    dPrepare += after.dPrepareRenderableGeom - before.dPrepareRenderableGeom;
    dRender += after.dRenderSlices - before.dRenderSlices;
    dShared += after.dCreateRuledSurfaces - before.dCreateRuledSurfaces;
    nPopulations += after.nPopulations - before.nPopulations;
    // The grid allocation within the shared part: a grid of the same size
    // allocated afresh on a simplifier of its own, once the run's own grid
    // is released as it is before the next run.
    sp.release();
    Gx::SweptVolumeSimplifier g;
    g._viGridSize = size;
    const GxChron chron;
    if (!g._allocateWSG()) {
      state.SkipWithError("grid allocation failed");
      break;
    }
    dGrid += chron.getTime();
    // Of that, the committed-memory reading that a new grid's memory check
    // takes.
    const GxChron chronCommit;
    g_pInstanceGxPlatform->processCommittedMem();
    dCommit += chronCommit.getTime();
  }
  sp.release();
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["prepare_ms"] = 1000 * dPrepare / n;
  state.counters["slabs_ms"] = 1000 * dRender / n;
  state.counters["shared_ms"] = 1000 * dShared / n;
  state.counters["grid_ms"] = 1000 * dGrid / n;
  state.counters["commit_ms"] = 1000 * dCommit / n;
  state.counters["batches"] = nPopulations / n;
  state.SetLabel(populationLabel(state, size));
}
BENCHMARK(BM_PopulateRendererExample)
    ->ArgsProduct({{0, 1}, {5, 0, 7}, {1, 4}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_SweepExampleScan(benchmark::State& state) {
  const Gx::SharedPtr<GxGroup> node = example(static_cast<int>(state.range(0)));
  const Gx::SharedPtr<Gx::SweepPath> path = screw();
  if (!node) {
    state.SkipWithError("example not read");
    return;
  }
  Gx::GxSweepPerfCounters pc;
  for (auto _ : state) {
    Gx::SweptVolumeSimplifier s;
    s._setEnableProgCB(false);
    s.addGenerator(node.get(), path.get());
    s._setRenderMode(Gx::SweptVolumeSimplifier::_cScanConversionMode);
    GxNode* pResult = nullptr;
    if (!s._apply(*node, pResult)) {
      state.SkipWithError("run failed");
      break;
    }
    const Gx::SharedPtr<GxNode> spResult(pResult);
    s.getPerfCounters(pc);
  }
  // Each stage's share of the run, in percent.
  const double total = pc.totalTime() > 0 ? pc.totalTime() : 1.0;
  state.counters["%simplify"] = 100 * pc.dSimplifyInitialModel / total;
  state.counters["%setup"] = 100 * pc.dSetupAndTessSweepPaths / total;
  state.counters["%populate"] = 100 * pc.dCreateRuledSurfaces / total;
  state.counters["%postprocess"] = 100 * pc.dPostprocessWorkSpaceGrid / total;
  state.counters["%classify"] = 100 * pc.dClassifyWorkSpaceGrid / total;
  state.counters["%triangulate"] = 100 * pc.dTriangulateWorkSpaceGrid / total;
  state.counters["%final"] = 100 * pc.dPostProcessFinalModel / total;
  state.SetLabel(std::string(kExamples[state.range(0)]) + ", mode 7");
}
BENCHMARK(BM_SweepExampleScan)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
