// gxsimp sweep: the swept volume of moving parts.
//
//   gxsimp sweep MODEL... --path PATH [--path PATH ...] -o OUT
//                [--tolerance T] [--threads N] [--stats] [--render-mode M]
//                [--save-grid FILE] [--diagnostics NAME,...]
//
// One path per model gives each model its own motion; one path for several
// models moves them together (one generator of all of them). A path file is
// JSON key frames when its first character after white space is '{', else a
// key-frame file. The result is written by OUT's extension; --stats prints
// the run's performance counters and the result's counts as one JSON object
// on standard output.
#include <cctype>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "ResultOutputs.h"
#include "Commands.h"
#include "DiagnosticsOutput.h"
#include "SweepSupport.h"
#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxShape.h"
#include "host/scene/mesh/GxTopoMesh.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/KeyFrameSweepPath.h"

namespace gxcli {

namespace {

struct SweepOptions {
  std::vector<std::string> models;
  std::vector<std::string> paths;
  std::string out;
  float tolerance = 0.0f;
  bool bTolerance = false;
  unsigned threads = 0;
  bool stats = false;
  std::string renderMode = "scan";
  std::string saveGrid;
  std::string diagnostics;
};

// The render mode a --render-mode value names: "scan" (the CPU scan
// conversion), "auto" (the set-up's choice among the OpenGL modes) or an
// OpenGL mode 0 to 6.
bool renderModeOf(const std::string& name, unsigned& uMode) {
  if (name == "scan") {
    uMode = Gx::SweptVolumeSimplifier::_cScanConversionMode;
  } else if (name == "auto") {
    uMode = 0xFFFFFFFFu;
  } else if (name.size() == 1 && name[0] >= '0' && name[0] <= '6') {
    uMode = static_cast<unsigned>(name[0] - '0');
  } else {
    return GxErrorState::throwStdError(
        "gxsimp", "sweep", ("unknown render mode '" + name + "' (auto, scan or 0 to 6)").c_str(),
        GX_SEV_ARGUMENT);
  }
  return true;
}

// What a run does between its stages: after post-processing, the grid is
// saved (--save-grid) and the pick-parity diagnostic tags it, while the grid
// and the poses are still held.
struct StageWork {
  const SweepOptions* pOptions;
};

bool afterStage(int iPhase, Gx::SweptVolumeSimplifier& s, void* pData) {
  const SweepOptions& o = *static_cast<StageWork*>(pData)->pOptions;
  if (iPhase != Gx::SweptVolumeSimplifier::kPhasePostprocessGrid) return true;
  if (!o.saveGrid.empty() && !s._serialize(o.saveGrid.c_str())) return false;
  return applyPickParity(s);
}

// Where the diagnostics go: OUT itself when it is a GLB file, otherwise a
// GLB beside it (OUT-stem.diagnostics.glb), so that OUT keeps its format.
std::string diagnosticsPath(const std::string& out) {
  const std::filesystem::path p(out);
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".glb") return out;
  return (p.parent_path() / (p.stem().string() + ".diagnostics.glb")).string();
}

int runSweep(const SweepOptions& o, const ResultOutputOptions& outputs) {
  if (o.paths.size() != 1 && o.paths.size() != o.models.size()) {
    GxErrorState::throwStdError("gxsimp", "sweep", "one path for all models or one per model",
                                GX_SEV_ARGUMENT);
    return printError();
  }
  if (o.threads > 0) g_pInstanceGxPlatform->setNProcOverride(o.threads);

  Gx::SharedPtrVec<GxNode> vModels;
  for (const std::string& m : o.models) {
    Gx::SharedPtr<GxGroup> spModel;
    if (!loadModel(m, spModel)) return printError(("reading " + m).c_str());
    vModels.append(spModel.get());
  }
  std::vector<Gx::SharedPtr<Gx::KeyFrameSweepPath>> vPaths;
  for (const std::string& p : o.paths) {
    Gx::SharedPtr<Gx::KeyFrameSweepPath> sp;
    if (!loadPath(p, sp)) return printError(("reading " + p).c_str());
    vPaths.push_back(sp);
  }

  Gx::SharedPtr<Gx::SweptVolumeSimplifier> spSimp(new Gx::SweptVolumeSimplifier());
  if (o.bTolerance && !spSimp->setMaxChordalError(o.tolerance)) return printError("--tolerance");
  unsigned uMode = 0;
  if (!renderModeOf(o.renderMode, uMode)) return printError("--render-mode");
  spSimp->_setRenderMode(uMode);
  if (!o.diagnostics.empty()) {
    std::string error;
    if (!enableDiagnostics(*spSimp, o.diagnostics, error)) {
      GxErrorState::throwStdError("gxsimp", "sweep", error.c_str(), GX_SEV_ARGUMENT);
      return printError("--diagnostics");
    }
  }
  StageWork work{&o};
  spSimp->setStageHook(&afterStage, &work);
  if (vPaths.size() == 1) {
    if (!spSimp->addGenerator(vModels, vPaths[0].get())) return printError("adding the models");
  } else {
    for (std::size_t i = 0; i < vPaths.size(); ++i)
      if (!spSimp->addGenerator(vModels[i].get(), vPaths[i].get()))
        return printError("adding a model");
  }

  ProgressBar bar;
  if (!spSimp->setProgressCB(&svsProgress, &bar)) return printError("the progress callback");
  Gx::SharedPtr<GxNode> spResult;
  const bool bOk = spSimp->apply(*vModels[0], spResult);
  bar.finish();
  if (!bOk || !spResult) return printError("the sweep");
  if (g_cancelRequested.load()) return printError("the sweep");
  if (!o.diagnostics.empty()) {
    const std::string diag = diagnosticsPath(o.out);
    if (diag != o.out && !saveModel(*spResult, o.out))
      return printError(("writing " + o.out).c_str());
    if (!writeDiagnostics(*spResult, diag)) return printError(("writing " + diag).c_str());
  } else if (!saveModel(*spResult, o.out)) {
    return printError(("writing " + o.out).c_str());
  }

  Gx::GxSweepPerfCounters pc;
  spSimp->getPerfCounters(pc);
  nlohmann::json stats = sweepStatsJson(pc, *spResult);
  if (!finishSweepResult(outputs, *spSimp, *spResult, o.stats ? &stats : nullptr))
    return printError("the report or the preview");
  if (o.stats) std::cout << stats.dump() << std::endl;
  return 0;
}

}  // namespace

CommandRun addSweepCommand(CLI::App& app) {
  auto o = std::make_shared<SweepOptions>();
  CLI::App* sub =
      app.add_subcommand("sweep", "the volume that moving parts sweep along their paths");
  sub->add_option("models", o->models, "model files (OBJ, STL, PLY, GLB, ...)")->required();
  sub->add_option(
         "--path", o->paths,
         "sweep path: JSON key frames {\"keyframes\": [[16 numbers], ...]} or a key-frame file; "
         "one for all models, or one per model")
      ->required()
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  sub->add_option("-o,--output", o->out,
                  "result file, written by its extension (obj, stl, ply, glb)")
      ->required();
  sub->add_option_function<float>(
      "--tolerance",
      [o](float t) {
        o->tolerance = t;
        o->bTolerance = true;
      },
      "maximum chordal error: relative to the model's size, absolute when negative (default 0.01)");
  sub->add_option("--threads", o->threads,
                  "worker threads (default: the processor count, at most 16)")
      ->check(CLI::Range(1u, 16u));
  sub->add_flag("--stats", o->stats,
                "print the performance counters and the result's counts as JSON");
  sub->add_option(
      "--render-mode", o->renderMode,
      "how the grid is filled: scan (CPU scan conversion, the default), auto (the set-up's "
      "choice of OpenGL mode) or an OpenGL mode 0 to 6");
  sub->add_option("--save-grid", o->saveGrid,
                  "save the workspace grid after post-processing (gxsimp resume finishes it)");
  std::string names;
  for (const std::string& n : diagnosticNames()) names += (names.empty() ? "" : ", ") + n;
  sub->add_option(
      "--diagnostics", o->diagnostics,
      "comma-separated diagnostics to add to the result (" + names +
          ", or all); written as GLB (OUT itself when it is .glb, else OUT-stem.diagnostics.glb) "
          "with slice images as PNG files beside it");
  auto outputs = std::make_shared<ResultOutputOptions>();
  addPreviewOption(*sub, outputs);
  addReportOption(*sub, outputs);
  return [o, outputs] { return runSweep(*o, *outputs); };
}

}  // namespace gxcli
