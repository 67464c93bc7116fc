// gxsimp resume: a saved workspace grid finished into a model.
//
//   gxsimp resume FILE -o OUT [--stats] [--threads N]
//
// The grid file is one that `gxsimp sweep --save-grid` wrote after grid
// post-processing. It is loaded into a new simplifier (without generators),
// classified, triangulated and turned into the final model, which is written
// by OUT's extension. Progress, errors, exit codes and --stats (one JSON
// object on standard output) are those of gxsimp sweep.
#include "Commands.h"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "CliSupport.h"
#include "ResultOutputs.h"
#include "SweepSupport.h"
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

int runResume(const ResumeOptions& o, const ResultOutputOptions& outputs) {
  // A load sizes the simplifier's worker pool from the processor count.
  if (o.threads > 0) g_pInstanceGxPlatform->setNProcOverride(o.threads);
  SweptVolumeSimplifier s;
  ProgressBar bar;
  // The callback goes in first: a load leaves the post-processing phase
  // open, and the callback cannot be changed while a phase is open.
  if (!s.setProgressCB(&svsProgress, &bar)) return printError("the progress callback");
  s._xPerfCounters.clear();
  s._xPerfCounters.uBaseMemory = g_pInstanceGxPlatform->memoryInUse();
  if (!s._deserialize(o.file.c_str())) {
    bar.finish();
    return printError(("reading " + o.file).c_str());
  }

  const bool bOk =
      s._classifyWorkSpaceGrid() && s._triangulateWorkSpaceGrid() && s._postProcessFinalModel();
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
      GxErrorState::throwStdError(xFailure.className.c_str(), xFailure.operation.c_str(),
                                  xFailure.text.c_str(), xFailure.severity);
    return printError("the resume");
  }
  Gx::SharedPtr<GxGroup> spResult = s._pNode;
  if (!spResult) {
    GxErrorState::throwStdError("gxsimp", "resume", "_pNode", GX_SEV_INTERNAL);
    return printError("the resume");
  }
  if (!saveModel(*spResult, o.out)) return printError(("writing " + o.out).c_str());
  Gx::GxSweepPerfCounters pc;
  s.getPerfCounters(pc);
  nlohmann::json stats = sweepStatsJson(pc, *spResult);
  if (!finishSweepResult(outputs, s, *spResult, o.stats ? &stats : nullptr))
    return printError("the report or the preview");
  if (o.stats) std::cout << stats.dump() << std::endl;
  return 0;
}

}  // namespace

CommandRun addResumeCommand(CLI::App& app) {
  auto o = std::make_shared<ResumeOptions>();
  CLI::App* sub = app.add_subcommand(
      "resume", "finishes a workspace grid saved by sweep --save-grid into a model");
  sub->add_option("file", o->file, "grid file written by gxsimp sweep --save-grid")->required();
  sub->add_option("-o,--output", o->out,
                  "result file, written by its extension (obj, stl, ply, glb)")
      ->required();
  sub->add_option("--threads", o->threads,
                  "worker threads (default: the processor count, at most 16)")
      ->check(CLI::Range(1u, 16u));
  sub->add_flag("--stats", o->stats,
                "print the performance counters and the result's counts as JSON");
  auto outputs = std::make_shared<ResultOutputOptions>();
  addPreviewOption(*sub, outputs);
  return [o, outputs] { return runResume(*o, *outputs); };
}

}  // namespace gxcli
