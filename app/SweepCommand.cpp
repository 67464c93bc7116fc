// gxsimp sweep: the swept volume of moving parts.
//
//   gxsimp sweep MODEL... --path PATH [--path PATH ...] -o OUT
//                [--tolerance T] [--threads N] [--stats]
//
// One path per model gives each model its own motion; one path for several
// models moves them together (one generator of all of them). A path file is
// JSON key frames when its first character after white space is '{', else a
// key-frame file. The result is written by OUT's extension; --stats prints
// the run's performance counters and the result's counts as one JSON object
// on standard output.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "Commands.h"
#include "KeyFrameJson.h"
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
};

// Reads a path file, telling the two kinds apart by content.
bool loadPath(const std::string& file, Gx::SharedPtr<Gx::KeyFrameSweepPath>& sp) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return GxErrorState::throwStdError("gxsimp", "sweep", ("cannot open path file " + file).c_str(), GX_SEV_INTERNAL);
  int c = 0;
  while ((c = in.get()) != EOF && std::isspace(c)) {
  }
  in.close();
  sp = new Gx::KeyFrameSweepPath();
  if (c == '{') return Gx::KeyFrameJson::readFile(file.c_str(), *sp);
  return sp->_deserialize(file.c_str());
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

nlohmann::json statsJson(const Gx::GxSweepPerfCounters& pc, const GxNode& result) {
  nlohmann::json j;
  j["times"] = {{"simplifyInitialModel", pc.dSimplifyInitialModel},
                {"setupAndTessSweepPaths", pc.dSetupAndTessSweepPaths},
                {"createRuledSurfaces", pc.dCreateRuledSurfaces},
                {"prepareRenderableGeom", pc.dPrepareRenderableGeom},
                {"populateWorkspaceGrid", pc.dPopulateWorkspaceGrid},
                {"postprocessWorkSpaceGrid", pc.dPostprocessWorkSpaceGrid},
                {"classifyWorkSpaceGrid", pc.dClassifyWorkSpaceGrid},
                {"triangulateWorkSpaceGrid", pc.dTriangulateWorkSpaceGrid},
                {"postProcessFinalModel", pc.dPostProcessFinalModel},
                {"cleanUp", pc.dCleanUp},
                {"renderSlices", pc.dRenderSlices},
                {"readSlices", pc.dReadSlices},
                {"finalModelSteps", {pc.adFinalModelSteps[0], pc.adFinalModelSteps[1], pc.adFinalModelSteps[2],
                                     pc.adFinalModelSteps[3]}},
                {"total", pc.totalTime()}};
  j["memory"] = {{"baseBytes", pc.uBaseMemory},
                 {"gridBytes", pc.uGridBytes},
                 {"maxRuledBytes", pc.uMaxRuledBytes},
                 {"peakBytes", std::vector<std::uint64_t>(pc.auPeakMemory, pc.auPeakMemory + Gx::GxSweepPerfCounters::kNumTimedStages)}};
  j["defects"] = {{"mirror0", pc.cMirrorDefects0}, {"mirror", pc.cMirrorDefects},   {"avg", pc.cAvgDefects},
                  {"interp", pc.cInterpDefects},   {"corner0", pc.cCornerDefects0}, {"corner", pc.cCornerDefects},
                  {"edge0", pc.cEdgeDefects0},     {"edge", pc.cEdgeDefects}};
  j["counts"] = {{"populations", pc.nPopulations}, {"slicesRead", pc.nSlicesRead}, {"tessPoints", pc.nTessPoints},
                 {"ruledTris", pc.nRuledTris},     {"outsidePts", pc.nOutsidePts}, {"surfacePts", pc.nSurfacePts},
                 {"outputPrims", pc.nOutputPrims}, {"finalTris", pc.nFinalTris}};
  j["render"] = {{"mode", pc.uRenderMode}, {"width", pc.uRendWidth}, {"height", pc.uRendHeight}};
  long long nTris = 0, nVerts = 0;
  int nShapes = 0;
  countResult(&result, nTris, nVerts, nShapes);
  j["result"] = {{"shapes", nShapes}, {"triangles", nTris}, {"vertices", nVerts}};
  return j;
}

bool onProgress(int, int iPercent, double dElapsed, double, const char* szPhase, int, void* pData) {
  return static_cast<ProgressBar*>(pData)->report(szPhase, iPercent, dElapsed);
}

int runSweep(const SweepOptions& o) {
  if (o.paths.size() != 1 && o.paths.size() != o.models.size()) {
    GxErrorState::throwStdError("gxsimp", "sweep", "one path for all models or one per model", GX_SEV_ARGUMENT);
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
  if (vPaths.size() == 1) {
    if (!spSimp->addGenerator(vModels, vPaths[0].get())) return printError("adding the models");
  } else {
    for (std::size_t i = 0; i < vPaths.size(); ++i)
      if (!spSimp->addGenerator(vModels[i].get(), vPaths[i].get())) return printError("adding a model");
  }

  ProgressBar bar;
  if (!spSimp->setProgressCB(&onProgress, &bar)) return printError("the progress callback");
  Gx::SharedPtr<GxNode> spResult;
  const bool bOk = spSimp->apply(*vModels[0], spResult);
  bar.finish();
  if (!bOk || !spResult) return printError("the sweep");
  if (g_cancelRequested.load()) return printError("the sweep");
  if (!saveModel(*spResult, o.out)) return printError(("writing " + o.out).c_str());

  if (o.stats) {
    Gx::GxSweepPerfCounters pc;
    spSimp->getPerfCounters(pc);
    std::cout << statsJson(pc, *spResult).dump() << std::endl;
  }
  return 0;
}

}  // namespace

CommandRun addSweepCommand(CLI::App& app) {
  auto o = std::make_shared<SweepOptions>();
  CLI::App* sub = app.add_subcommand("sweep", "the volume that moving parts sweep along their paths");
  sub->add_option("models", o->models, "model files (OBJ, STL, PLY, GLB, ...)")->required();
  sub->add_option("--path", o->paths,
                  "sweep path: JSON key frames {\"keyframes\": [[16 numbers], ...]} or a key-frame file; "
                  "one for all models, or one per model")
      ->required()
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  sub->add_option("-o,--output", o->out, "result file, written by its extension (obj, stl, ply, glb)")->required();
  sub->add_option_function<float>(
      "--tolerance",
      [o](float t) {
        o->tolerance = t;
        o->bTolerance = true;
      },
      "maximum chordal error: relative to the model's size, absolute when negative (default 0.01)");
  sub->add_option("--threads", o->threads, "worker threads (default: the processor count, at most 16)")
      ->check(CLI::Range(1u, 16u));
  sub->add_flag("--stats", o->stats, "print the performance counters and the result's counts as JSON");
  return [o] { return runSweep(*o); };
}

}  // namespace gxcli
