#include "GxPySweep.h"

#include "MeshReport.h"

#include <cctype>
#include <cstdio>
#include <mutex>

#include "KeyFrameJson.h"
#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/io/GxModelExport.h"
#include "host/io/GxModelImport.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxTriStripSet.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/KeyFrameSweepPath.h"

namespace gxpy {

namespace {

constexpr const char* kClass = "gxsimp";

// The thread count reaches the simplifier through the platform's processor
// count (read once, when the set-up stage sizes the pool). Runs that set it
// take turns, so that each sees its own count.
std::mutex g_threadsMutex;

// A key-frame file: JSON when its first character other than white space
// is '{', else the binary key-frame format.
bool readPathFile(const std::string& path, Gx::KeyFrameSweepPath& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    const std::string text = "cannot open the key-frame file " + path;
    return GxErrorState::throwStdError(kClass, "sweep", text.c_str(), GX_SEV_ARGUMENT);
  }
  int c;
  do c = std::fgetc(f);
  while (c != EOF && std::isspace(c));
  std::fclose(f);
  const bool bOk =
      c == '{' ? Gx::KeyFrameJson::readFile(path.c_str(), out) : out._deserialize(path.c_str());
  return bOk ? true : GxErrorState::rethrowError();
}

struct ProgressBridge {
  const SweepRequest* pReq;
  bool bStopped = false;
  static bool cb(int, int iPercent, double dElapsed, double, const char* szPhase, int,
                 void* pData) {
    auto& b = *static_cast<ProgressBridge*>(pData);
    if (b.bStopped) return false;
    if (!b.pReq->pfnProgress(szPhase ? szPhase : "", iPercent, dElapsed, b.pReq->pProgressData))
      b.bStopped = true;
    return !b.bStopped;
  }
};

bool addGenerator(Gx::SweptVolumeSimplifier& simp, const SweepGenerator& g) {
  Gx::SharedPtr<Gx::KeyFrameSweepPath> spPath = new Gx::KeyFrameSweepPath();
  Gx::SharedPtr<GxNode> spNode;
  if (g.bFiles) {
    Gx::SharedPtr<GxGroup> spModel;
    if (!gxImportModel(g.modelPath.c_str(), spModel)) return GxErrorState::rethrowError();
    if (!readPathFile(g.pathPath, *spPath)) return false;
    spNode = spModel.get();
  } else {
    GxVec<GxSquareMatrix<float, 4>> vFrames;
    const std::size_t nFrames = g.vfFrames.size() / 16;
    if (!vFrames.setLength(nFrames)) return GxErrorState::rethrowError();
    for (std::size_t i = 0; i < nFrames; ++i)
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) vFrames[i][r][c] = g.vfFrames[16 * i + 4 * r + c];
    // A refused frame leaves the path's own error record (its index in the
    // text of the check that failed).
    int iRefused = -1;
    if (!spPath->setKeyFrames(vFrames, iRefused)) return GxErrorState::rethrowError();
    Gx::SharedPtr<GxTriStripSet> spShape;
    if (!makeTriStripShape(g.mesh, spShape)) return false;
    spNode = spShape.get();
  }
  return simp.addGenerator(spNode.get(), spPath.get()) ? true : GxErrorState::rethrowError();
}

}  // namespace

bool runSweep(const SweepRequest& req, SweepResult& res) {
  res = SweepResult();
  Gx::SweptVolumeSimplifier simp;
  for (const SweepGenerator& g : req.vGenerators)
    if (!addGenerator(simp, g)) return false;
  if (req.bTolerance && !simp.setMaxChordalError(req.fTolerance))
    return GxErrorState::rethrowError();
  // The CPU scan conversion fills the grid, as gxsimp sweep does by default.
  simp._setRenderMode(Gx::SweptVolumeSimplifier::_cScanConversionMode);
  ProgressBridge bridge{&req};
  if (req.pfnProgress && !simp.setProgressCB(&ProgressBridge::cb, &bridge))
    return GxErrorState::rethrowError();

  std::unique_lock<std::mutex> lock(g_threadsMutex, std::defer_lock);
  if (req.nThreads > 0) {
    lock.lock();
    g_pInstanceGxPlatform->setNProcOverride(req.nThreads);
  }
  GxNode* pResult = nullptr;
  Gx::SharedPtr<GxGroup> spSource = new GxGroup();  // not used by the run
  const bool bOk = spSource && simp._apply(*spSource, pResult);
  if (req.nThreads > 0) g_pInstanceGxPlatform->setNProcOverride(0);
  // The node comes without a reference of its own: the caller takes it.
  Gx::SharedPtr<GxNode> spResult = pResult;
  simp.getPerfCounters(res.counters);
  res.bStopped = bridge.bStopped;
  if (!bOk) return GxErrorState::rethrowError();
  if (req.bReport && spResult) {
    // The measured report of the command-line program's --report.
    gxcli::TriangleMesh tm;
    std::vector<gxcli::GeneratorMotion> motions;
    gxcli::SweepReport rep;
    if (!gxcli::collectTriangles(*spResult, tm) || !gxcli::generatorMotions(simp, motions) ||
        !gxcli::measureSweep(tm, motions, simp._fChordalTol, rep))
      return GxErrorState::rethrowError();
    res.reportJson = gxcli::toJson(rep).dump();
  }
  return spResult ? collectTriangles(*spResult, res.mesh) : true;
}

bool loadMesh(const std::string& path, TriMesh& out) {
  Gx::SharedPtr<GxGroup> spModel;
  if (!gxImportModel(path.c_str(), spModel)) return GxErrorState::rethrowError();
  return collectTriangles(*spModel, out);
}

bool saveMesh(const std::string& path, const TriMesh& mesh) {
  Gx::SharedPtr<GxTriStripSet> spShape;
  if (!makeTriStripShape(mesh, spShape)) return false;
  Gx::SharedPtr<GxGroup> spModel = new GxGroup();
  if (!spModel || !spModel->addChild(spShape.get()))
    return GxErrorState::throwStdError(kClass, "save", "Allocation failed: new GxGroup",
                                       GX_SEV_MEMORY);
  return gxExportModel(*spModel, path.c_str()) ? true : GxErrorState::rethrowError();
}

}  // namespace gxpy
