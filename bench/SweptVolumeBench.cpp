// Swept-volume set-up: the pose tessellation of a screw motion at three
// tolerances, the set-up stage of a fresh simplifier on the bundled examples
// (its polygon tables, worker pool and poses), the polygon tables alone, the
// committed-memory figure the memory checks read, and the allocation of a
// 512^3 workspace grid (1 GiB).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "SweepSupport.h"
#include "host/core/GxPlatform.h"
#include "host/scene/GxGroup.h"
#include "lib/GxSimpOGLLib.h"
#include "svs/setup/SweepTessellation.h"
#include "svs/surface/PgonPreTess.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/KeyFrameSweepPath.h"

namespace {

namespace fs = std::filesystem;
const fs::path kExamples = fs::path(GXSIMP_SOURCE_DIR) / "examples";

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

// Stops a run after the set-up stage.
bool stopAfterSetup(int iPhase, Gx::SweptVolumeSimplifier&, void*) {
  return iPhase != Gx::SweptVolumeSimplifier::kPhaseSetupSweepPaths;
}

// The set-up stage as a sweep of the bundled example runs it: a fresh
// simplifier per iteration (the polygon tables, the worker pool, the poses
// of every generator). The time is the stage's own figure from the run's
// counters, the one --stats reports as "setupAndTessSweepPaths". The slices
// are scan-converted, as gxsimp does unless told otherwise.
void BM_SetupStage(benchmark::State& state, std::vector<std::string> models, std::string path) {
  static const bool bLib = (GxSimpOGLLib::init(), true);
  (void)bLib;
  Gx::SharedPtrVec<GxNode> vModels;
  for (const std::string& m : models) {
    Gx::SharedPtr<GxGroup> sp;
    if (!gxcli::loadModel((kExamples / "models" / m).string(), sp)) {
      state.SkipWithError(("cannot read " + m).c_str());
      return;
    }
    vModels.append(sp.get());
  }
  Gx::SharedPtr<Gx::KeyFrameSweepPath> spPath;
  if (!gxcli::loadPath((kExamples / "paths" / path).string(), spPath)) {
    state.SkipWithError(("cannot read " + path).c_str());
    return;
  }
  std::uint32_t nPoses = 0;
  for (auto _ : state) {
    Gx::SharedPtr<Gx::SweptVolumeSimplifier> spSimp(new Gx::SweptVolumeSimplifier());
    spSimp->_setRenderMode(Gx::SweptVolumeSimplifier::_cScanConversionMode);
    spSimp->setStageHook(&stopAfterSetup, nullptr);
    Gx::SharedPtr<GxNode> spResult;
    if (!spSimp->addGenerator(vModels, spPath.get()) || spSimp->apply(*vModels[0], spResult)) {
      state.SkipWithError("the run did not stop after the set-up stage");
      break;
    }
    GxErrorState::clearError();
    Gx::GxSweepPerfCounters pc;
    spSimp->getPerfCounters(pc);
    state.SetIterationTime(pc.dSetupAndTessSweepPaths);
    nPoses = pc.nTessPoints;
  }
  state.counters["poses"] = nPoses;
}
BENCHMARK_CAPTURE(BM_SetupStage, bracket_slide, {"bracket.obj"}, "bracket-slide.json")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetupStage, bracket_arc, {"bracket.obj"}, "bracket-arc.json")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetupStage, gear, {"gear.obj"}, "gear-screw.json")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetupStage, pin_bracket, {"pin.obj", "bracket.obj"}, "pin-bracket-lift.json")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetupStage, pin_turn, {"pin.obj"}, "pin-turn.json")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Every triangulation of the 3- to 10-gons (2,055 tables), built from scratch.
void BM_BuildPgonPreTess(benchmark::State& state) {
  for (auto _ : state) {
    GxVec<GxVec<Gx::PgonPreTessTbl>> tables;
    Gx::PgonPreTess::build(tables);
    benchmark::DoNotOptimize(tables.data());
  }
}
BENCHMARK(BM_BuildPgonPreTess)->Unit(benchmark::kMillisecond);

// The committed-memory figure of this process, as the memory checks read it.
void BM_ProcessCommittedMem(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_pInstanceGxPlatform->processCommittedMem());
}
BENCHMARK(BM_ProcessCommittedMem)->Unit(benchmark::kMicrosecond);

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
