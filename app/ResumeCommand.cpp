// gxsimp resume: a saved workspace grid finished into a model.
//
//   gxsimp resume FILE -o OUT [--stats] [--threads N]
//
// The grid file is one that `gxsimp sweep --save-grid` wrote after grid
// post-processing. It is loaded into a new simplifier (without generators),
// classified, triangulated and turned into the final model, which is written
// by OUT's extension. Progress, errors, exit codes and --stats (one JSON
// object on standard output) are those of gxsimp sweep.
#include "ResumeCommand.h"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "CliSupport.h"
#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxShape.h"
#include "host/scene/mesh/GxTopoMesh.h"
#include "svs/SweptVolumeSimplifier.h"

namespace gxcli {

namespace {

using Gx::SweptVolumeSimplifier;

struct ResumeOptions {
  std::string file;
  std::string out;
  unsigned threads = 0;
  bool stats = false;
};

bool onProgress(int, int iPercent, double dElapsed, double, const char* szPhase, int, void* pData) {
  return static_cast<ProgressBar*>(pData)->report(szPhase, iPercent, dElapsed);
}

// Triangles and vertices of the shapes below a node.
void countResult(const GxNode* pNode, long long& nTris, long long& nVerts, int& nShapes) {
  if (auto* pShape = dynamic_cast<const GxShape*>(pNode)) {
    GxTopoMesh* pTM = nullptr;
    if (pShape->getTopoMesh(pTM) && pTM) {
      GxInt64 v = 0, p = 0;
      pTM->numVertices(v, p);
      nTris += p;
      nVerts += v;
      ++nShapes;
    }
  }
  if (auto* pGroup = dynamic_cast<const GxGroup*>(pNode))
    for (unsigned i = 0; i < pGroup->numChildren(); ++i) countResult(pGroup->child(i), nTris, nVerts, nShapes);
}

// The counters of the stages a resume runs, under the keys gxsimp sweep
// prints them with.
nlohmann::json statsJson(const Gx::GxSweepPerfCounters& pc, const GxNode& result) {
  nlohmann::json j;
  j["times"] = {{"classifyWorkSpaceGrid", pc.dClassifyWorkSpaceGrid},
                {"triangulateWorkSpaceGrid", pc.dTriangulateWorkSpaceGrid},
                {"postProcessFinalModel", pc.dPostProcessFinalModel},
                {"cleanUp", pc.dCleanUp},
                {"finalModelSteps", {pc.adFinalModelSteps[0], pc.adFinalModelSteps[1], pc.adFinalModelSteps[2],
                                     pc.adFinalModelSteps[3]}},
                {"total", pc.totalTime()}};
  j["memory"] = {{"baseBytes", pc.uBaseMemory},
                 {"peakBytes", std::vector<std::uint64_t>(pc.auPeakMemory, pc.auPeakMemory + Gx::GxSweepPerfCounters::kNumTimedStages)}};
  j["counts"] = {{"outsidePts", pc.nOutsidePts},
                 {"surfacePts", pc.nSurfacePts},
                 {"outputPrims", pc.nOutputPrims},
                 {"finalTris", pc.nFinalTris}};
  long long nTris = 0, nVerts = 0;
  int nShapes = 0;
  countResult(&result, nTris, nVerts, nShapes);
  j["result"] = {{"shapes", nShapes}, {"triangles", nTris}, {"vertices", nVerts}};
  return j;
}

int runResume(const ResumeOptions& o) {
  // A load sizes the simplifier's worker pool from the processor count.
  if (o.threads > 0) g_pInstanceGxPlatform->setNProcOverride(o.threads);
  SweptVolumeSimplifier s;
  ProgressBar bar;
  // The callback goes in first: a load leaves the post-processing phase
  // open, and the callback cannot be changed while a phase is open.
  if (!s.setProgressCB(&onProgress, &bar)) return printError("the progress callback");
  s._xPerfCounters.clear();
  s._xPerfCounters.uBaseMemory = g_pInstanceGxPlatform->memoryInUse();
  if (!s._deserialize(o.file.c_str())) {
    bar.finish();
    return printError(("reading " + o.file).c_str());
  }

  const bool bOk = s._classifyWorkSpaceGrid() && s._triangulateWorkSpaceGrid() && s._postProcessFinalModel();
  // Clean-up and the closing phases run on both paths; the failure that
  // stopped the run is what gets reported.
  const GxErrorRecord xFailure = GxErrorState::lastError();
  s._cleanUp();
  if (bOk) {
    s._beginNewProgressPhase(SweptVolumeSimplifier::kPhaseComplete, {0, 0, 0, 0});
  } else {
    s._skipToProgressPhase(SweptVolumeSimplifier::kPhaseTerminated, {0, 0, 0, 0});
  }
  s._beginNewProgressPhase(SweptVolumeSimplifier::kPhaseNone, {0, 0, 0, 0});
  bar.finish();
  if (!bOk || g_cancelRequested.load()) {
    if (xFailure.isSet)
      GxErrorState::throwStdError(xFailure.className.c_str(), xFailure.operation.c_str(), xFailure.text.c_str(),
                                  xFailure.severity);
    return printError("the resume");
  }
  Gx::SharedPtr<GxGroup> spResult = s._pNode;
  if (!spResult) {
    GxErrorState::throwStdError("gxsimp", "resume", "_pNode", GX_SEV_INTERNAL);
    return printError("the resume");
  }
  if (!saveModel(*spResult, o.out)) return printError(("writing " + o.out).c_str());
  if (o.stats) {
    Gx::GxSweepPerfCounters pc;
    s.getPerfCounters(pc);
    std::cout << statsJson(pc, *spResult).dump() << std::endl;
  }
  return 0;
}

}  // namespace

CommandRun addResumeCommand(CLI::App& app) {
  auto o = std::make_shared<ResumeOptions>();
  CLI::App* sub = app.add_subcommand("resume", "finishes a workspace grid saved by sweep --save-grid into a model");
  sub->add_option("file", o->file, "grid file written by gxsimp sweep --save-grid")->required();
  sub->add_option("-o,--output", o->out, "result file, written by its extension (obj, stl, ply, glb)")->required();
  sub->add_option("--threads", o->threads, "worker threads (default: the processor count, at most 16)")
      ->check(CLI::Range(1u, 16u));
  sub->add_flag("--stats", o->stats, "print the performance counters and the result's counts as JSON");
  return [o] { return runResume(*o); };
}

}  // namespace gxcli
