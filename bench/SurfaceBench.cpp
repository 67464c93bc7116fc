// Grid to surface: grid points per second of post-processing (one pool
// thread and all of them), classification and triangulation on a 160^3 grid
// holding a sphere, and triangles per second of the final model of it;
// classification and triangulation of the grids of the three bundled
// examples; the final model of the triangulated boundary of two of their
// sweeps (gear, pin and bracket), its four steps as counters; and the
// end-to-end sweep of the three examples at the default tolerance, with each
// stage's time from the performance counters and the run's peak accounted
// memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "SweepSupport.h"
#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/io/GxModelImport.h"
#include "host/scene/GxGroup.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/KeyFrameSweepPath.h"

namespace {

using Gx::GxGridPoint;
using Gx::SweptVolumeSimplifier;

constexpr int kN = 160;

// A sphere of radius 0.4 N in the middle of an N^3 grid, its crossings
// recorded at the outside end of every edge that it cuts.
void fillSphere(SweptVolumeSimplifier& s) {
  s._setEnableProgCB(false);
  s._setGridSize(kN, kN, kN);
  s._xGridBbox = GxBox3<float>({0, 0, 0}, {float(kN - 1), float(kN - 1), float(kN - 1)});
  s._allocateWSG();
  const double c = (kN - 1) / 2.0, r = 0.4 * kN;
  auto f = [&](double x, double y, double z) {
    return (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c) - r * r;
  };
  for (int z = 0; z < kN; ++z)
    for (int y = 0; y < kN; ++y)
      for (int x = 0; x < kN; ++x) {
        const double f0 = f(x, y, z);
        if (f0 <= 0) continue;
        GxGridPoint& p = s._vGrid[GxGridPoint::index(x, y, z, s._viGridSize)];
        for (int d = 0; d < 6; ++d) {
          int q[3] = {x, y, z};
          q[d >> 1] += (d & 1) ? -1 : 1;
          if (q[d >> 1] < 0 || q[d >> 1] >= kN) continue;
          const double f1 = f(q[0], q[1], q[2]);
          if (f1 > 0) continue;
          p.e[d] = GxUInt8(std::clamp(std::lround(f0 / (f0 - f1) * 254), 0L, 254L));
        }
      }
  // The grid stands in for a completed population.
  s._bGridReady = true;
}

void copyGrid(SweptVolumeSimplifier& dst, const SweptVolumeSimplifier& src) {
  dst._setEnableProgCB(false);
  dst._viGridSize = src._viGridSize;
  dst._xGridBbox = src._xGridBbox;
  dst._vGrid.copyFrom(src._vGrid);
  dst._bGridReady = src._bGridReady;
}

void BM_PostProcessGrid(benchmark::State& state) {
  SweptVolumeSimplifier src, s;
  fillSphere(src);
  const unsigned nThreads = state.range(0) ? std::min(16u, g_pInstanceGxPlatform->nProc()) : 1u;
  s._xThreadPool.setNumPoolThreads(nThreads);
  for (auto _ : state) {
    state.PauseTiming();
    copyGrid(s, src);
    state.ResumeTiming();
    if (!s._postprocessWorkSpaceGrid()) state.SkipWithError("post-processing failed");
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kN) * kN * kN);
  state.SetLabel(std::to_string(nThreads) + " pool threads");
}
BENCHMARK(BM_PostProcessGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClassifyGrid(benchmark::State& state) {
  SweptVolumeSimplifier src, s;
  fillSphere(src);
  src._postprocessWorkSpaceGrid();
  for (auto _ : state) {
    state.PauseTiming();
    copyGrid(s, src);
    state.ResumeTiming();
    if (!s._classifyWorkSpaceGrid()) state.SkipWithError("classification failed");
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kN) * kN * kN);
}
BENCHMARK(BM_ClassifyGrid)->Unit(benchmark::kMillisecond);

// Triangulates a fresh copy of src's grid in s in each iteration, the copy
// untimed; the triangles of the last.
int timeTriangulations(benchmark::State& state, SweptVolumeSimplifier& s,
                       const SweptVolumeSimplifier& src) {
  int nTris = 0;
  for (auto _ : state) {
    state.PauseTiming();
    copyGrid(s, src);
    state.ResumeTiming();
    if (!s._triangulateWorkSpaceGrid()) state.SkipWithError("triangulation failed");
    nTris = s._pOutPTM ? s._pOutPTM->numPrims() : 0;
  }
  return nTris;
}

void BM_TriangulateGrid(benchmark::State& state) {
  SweptVolumeSimplifier src, s;
  fillSphere(src);
  src._postprocessWorkSpaceGrid();
  src._classifyWorkSpaceGrid();
  const int nTris = timeTriangulations(state, s, src);
  state.SetItemsProcessed(state.iterations() * std::int64_t(kN) * kN * kN);
  state.counters["triangles"] = nTris;
}
BENCHMARK(BM_TriangulateGrid)->Unit(benchmark::kMillisecond);

void BM_FinalModel(benchmark::State& state) {
  SweptVolumeSimplifier src;
  fillSphere(src);
  src._postprocessWorkSpaceGrid();
  src._classifyWorkSpaceGrid();
  int nIn = 0;
  unsigned nOut = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SweptVolumeSimplifier s;
    copyGrid(s, src);
    s._triangulateWorkSpaceGrid();
    s._pNode = new GxGroup();
    nIn = s._pOutPTM->numPrims();
    state.ResumeTiming();
    if (!s._postProcessFinalModel()) state.SkipWithError("final model failed");
    nOut = s._xPerfCounters.nFinalTris;
  }
  state.SetItemsProcessed(state.iterations() * nIn);
  state.counters["trianglesIn"] = nIn;
  state.counters["trianglesOut"] = nOut;
}
BENCHMARK(BM_FinalModel)->Unit(benchmark::kMillisecond);

// The triangulated boundary of a bundled example sweep, as the final model
// receives it: the run stops after triangulation and keeps a copy of the
// mesh (with its own vertex records) and the grid's size and box.
struct Boundary {
  Gx::SharedPtr<GxPolygonTopoMesh> spMesh;
  GxFixedVec<int, 3> viGridSize;
  GxBox3<float> xGridBbox;
};

bool keepBoundary(int iPhase, SweptVolumeSimplifier& s, void* pData) {
  if (iPhase != SweptVolumeSimplifier::kPhaseTriangulateGrid) return true;
  auto* pB = static_cast<Boundary*>(pData);
  Gx::SharedPtr<GxTopoMesh> spCopy;
  if (s._pOutPTM && s._pOutPTM->copy(spCopy, true))
    pB->spMesh = static_cast<GxPolygonTopoMesh*>(spCopy.get());
  pB->viGridSize = s._viGridSize;
  pB->xGridBbox = s._xGridBbox;
  return false;  // the final model is what the benchmark times
}

bool exampleBoundary(const std::vector<std::string>& models, const std::string& path, Boundary& b) {
  const std::string dir = std::string(GXSIMP_SOURCE_DIR) + "/examples/";
  Gx::SharedPtrVec<GxNode> vModels;
  for (const std::string& m : models) {
    Gx::SharedPtr<GxGroup> spModel;
    if (!gxcli::loadModel(dir + "models/" + m, spModel)) return false;
    vModels.append(spModel.get());
  }
  Gx::SharedPtr<Gx::KeyFrameSweepPath> spPath;
  if (!gxcli::loadPath(dir + "paths/" + path, spPath)) return false;
  SweptVolumeSimplifier s;
  s._setEnableProgCB(false);
  s.setStageHook(&keepBoundary, &b);
  if (!s.addGenerator(vModels, spPath.get())) return false;
  Gx::SharedPtr<GxNode> spResult;
  s.apply(*vModels[0], spResult);
  GxErrorState::clearError();
  return bool(b.spMesh);
}

void BM_FinalModelExample(benchmark::State& state) {
  const bool bGear = state.range(0) == 0;
  Boundary b;
  if (!(bGear ? exampleBoundary({"gear.obj"}, "gear-screw.json", b)
              : exampleBoundary({"pin.obj", "bracket.obj"}, "pin-bracket-lift.json", b))) {
    state.SkipWithError("example not triangulated");
    return;
  }
  double adSteps[4] = {0, 0, 0, 0};
  unsigned nOut = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SweptVolumeSimplifier s;
    s._setEnableProgCB(false);
    Gx::SharedPtr<GxTopoMesh> spCopy;
    b.spMesh->copy(spCopy, true);
    s._pOutPTM = static_cast<GxPolygonTopoMesh*>(spCopy.get());
    s._viGridSize = b.viGridSize;
    s._xGridBbox = b.xGridBbox;
    s._pNode = new GxGroup();
    state.ResumeTiming();
    if (!s._postProcessFinalModel()) state.SkipWithError("final model failed");
    for (int k = 0; k < 4; ++k) adSteps[k] += s._xPerfCounters.adFinalModelSteps[k];
    nOut = s._xPerfCounters.nFinalTris;
  }
  const double n = double(std::max<std::int64_t>(1, state.iterations()));
  state.SetLabel(bGear ? "gear" : "pin+bracket");
  state.counters["trianglesIn"] = b.spMesh->numPrims();
  state.counters["trianglesOut"] = nOut;
  for (int k = 0; k < 4; ++k) state.counters["t_step" + std::to_string(k)] = adSteps[k] / n;
}
BENCHMARK(BM_FinalModelExample)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The bundled examples and their paths (the frames of examples/paths).
Gx::SharedPtr<Gx::KeyFrameSweepPath> examplePath(int iCase) {
  GxVec<GxSquareMatrix<float, 4>> frames;
  const int n = iCase == 0 ? 13 : iCase == 1 ? 2 : 9;
  const double turn = iCase == 0 ? 90 : iCase == 1 ? 0 : 180;
  for (int k = 0; k < n; ++k) {
    const double t = double(k) / (n - 1), a = turn * t * M_PI / 180;
    GxSquareMatrix<float, 4> m;
    m[0][0] = float(std::cos(a));
    m[0][1] = float(std::sin(a));
    m[1][0] = float(-std::sin(a));
    m[1][1] = float(std::cos(a));
    if (iCase == 0) m[3][2] = float(12 * t);
    if (iCase == 1) m[3][0] = float(60 * t);
    frames.append(m);
  }
  Gx::SharedPtr<Gx::KeyFrameSweepPath> sp(new Gx::KeyFrameSweepPath());
  sp->setKeyFrames(frames);
  return sp;
}

// The grid of a bundled example as the pipeline hands it on after stage
// iPhase (post-processing or classification), taken by the stage hook; the
// run stops there. False when the example cannot be read or swept.
bool exampleGrid(int iCase, int iPhase, SweptVolumeSimplifier& dst) {
  static const char* const kModels[3] = {"gear", "bracket", "pin"};
  const std::string file =
      std::string(GXSIMP_SOURCE_DIR) + "/examples/models/" + kModels[iCase] + ".obj";
  Gx::SharedPtr<GxGroup> spModel;
  if (!gxImportModel(file.c_str(), spModel)) return false;
  auto spPath = examplePath(iCase);
  struct Grab {
    int iPhase;
    SweptVolumeSimplifier* pDst;
    bool bTaken;
  } grab{iPhase, &dst, false};
  SweptVolumeSimplifier s;
  s._setEnableProgCB(false);
  s.addGenerator(spModel.get(), spPath.get());
  s.setStageHook(
      [](int iPh, SweptVolumeSimplifier& simp, void* pData) {
        Grab& g = *static_cast<Grab*>(pData);
        if (iPh != g.iPhase) return true;
        copyGrid(*g.pDst, simp);
        g.pDst->_iLowResLevel = simp._iLowResLevel;
        g.bTaken = true;
        return false;
      },
      &grab);
  Gx::SharedPtr<GxNode> spResult;
  s.apply(*spModel, spResult);
  return grab.bTaken && !dst._vGrid.isEmpty();
}

// Classification and triangulation of the bundled examples' grids, where
// most points lie far from the surface: grid points per second.
void BM_ClassifyExampleGrid(benchmark::State& state) {
  SweptVolumeSimplifier src, s;
  if (!exampleGrid(int(state.range(0)), SweptVolumeSimplifier::kPhasePostprocessGrid, src)) {
    state.SkipWithError("no grid");
    return;
  }
  s._iLowResLevel = src._iLowResLevel;
  for (auto _ : state) {
    state.PauseTiming();
    copyGrid(s, src);
    state.ResumeTiming();
    if (!s._classifyWorkSpaceGrid()) state.SkipWithError("classification failed");
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(src._vGrid.length()));
  state.counters["points"] = double(src._vGrid.length());
}
BENCHMARK(BM_ClassifyExampleGrid)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Triangulation with no pool threads (the calling thread alone) or all of
// them, as a sweep's setup sets the pool.
void BM_TriangulateExampleGrid(benchmark::State& state) {
  SweptVolumeSimplifier src, s;
  if (!exampleGrid(int(state.range(0)), SweptVolumeSimplifier::kPhaseClassifyGrid, src)) {
    state.SkipWithError("no grid");
    return;
  }
  const unsigned nThreads = state.range(1) ? std::min(16u, g_pInstanceGxPlatform->nProc()) : 0u;
  s._xThreadPool.setNumPoolThreads(nThreads);
  state.SetLabel(std::to_string(nThreads) + " pool threads");
  const int nTris = timeTriangulations(state, s, src);
  state.SetItemsProcessed(state.iterations() * std::int64_t(src._vGrid.length()));
  state.counters["points"] = double(src._vGrid.length());
  state.counters["triangles"] = nTris;
}
BENCHMARK(BM_TriangulateExampleGrid)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SweepExample(benchmark::State& state) {
  static const char* const kModels[3] = {"gear", "bracket", "pin"};
  const int iCase = int(state.range(0));
  const std::string file =
      std::string(GXSIMP_SOURCE_DIR) + "/examples/models/" + kModels[iCase] + ".obj";
  Gx::SharedPtr<GxGroup> spModel;
  if (!gxImportModel(file.c_str(), spModel)) {
    state.SkipWithError("model not read");
    return;
  }
  auto spPath = examplePath(iCase);
  Gx::GxSweepPerfCounters pc;
  std::uint64_t uPeak = 0;
  unsigned nTris = 0;
  for (auto _ : state) {
    SweptVolumeSimplifier s;
    s.addGenerator(spModel.get(), spPath.get());
    Gx::SharedPtr<GxNode> spResult;
    // A failed run (no grid population in the build) still times its stages.
    s.apply(*spModel, spResult);
    s.getPerfCounters(pc);
    for (std::uint64_t u : pc.auPeakMemory) uPeak = std::max(uPeak, u);
    nTris = pc.nFinalTris;
  }
  state.SetLabel(std::string(kModels[iCase]) + " (" + std::to_string(nTris) + " triangles)");
  state.counters["peakMiB"] = double(uPeak) / (1 << 20);
  state.counters["gridMiB"] = double(pc.uGridBytes) / (1 << 20);
  state.counters["t_setup"] = pc.dSimplifyInitialModel + pc.dSetupAndTessSweepPaths;
  state.counters["t_populate"] = pc.dCreateRuledSurfaces;
  state.counters["t_postproc"] = pc.dPostprocessWorkSpaceGrid;
  state.counters["t_classify"] = pc.dClassifyWorkSpaceGrid;
  state.counters["t_triang"] = pc.dTriangulateWorkSpaceGrid;
  state.counters["t_final"] = pc.dPostProcessFinalModel;
}
BENCHMARK(BM_SweepExample)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
