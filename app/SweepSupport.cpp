// What the swept-volume commands share.
#include "SweepSupport.h"

#include <cctype>
#include <fstream>

#include "CliSupport.h"
#include "KeyFrameJson.h"
#include "host/core/GxErrorState.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxShape.h"
#include "host/scene/mesh/GxTopoMesh.h"

namespace gxcli {

// Reads a path file, telling the two kinds apart by content.
bool loadPath(const std::string& file, Gx::SharedPtr<Gx::KeyFrameSweepPath>& sp) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return GxErrorState::throwStdError("gxsimp", "sweep", ("cannot open path file " + file).c_str(),
                                       GX_SEV_INTERNAL);
  int c = 0;
  // get() returns an int, so EOF stays distinct from every byte value and isspace gets an argument
  // it accepts. The loop leaves c at the first byte that is not white space, or at EOF for an
  // empty or blank file, which then takes the key-frame branch.
  while ((c = in.get()) != EOF && std::isspace(c)) {
  }
  in.close();
  // Both readers open the file again by name, so the bytes consumed above need not be put back. sp
  // is replaced before parsing: after a failed parse it holds a new path object, while a file that
  // cannot be opened leaves sp as it was.
  sp = new Gx::KeyFrameSweepPath();
  if (c == '{') return Gx::KeyFrameJson::readFile(file.c_str(), *sp);
  return sp->_deserialize(file.c_str());
}

// Triangles and vertices of the shapes below a node.
void countResult(const GxNode* pNode, long long& nTris, long long& nVerts, int& nShapes) {
  // The totals are added to and never reset, so the caller sets them to zero first. A null node
  // fails both casts and adds nothing. A shape counts only when its mesh can be obtained.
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
  // Children are visited once per parent, so a shape of 12 triangles placed under two groups adds
  // 24 triangles and 2 shapes.
  if (auto* pGroup = dynamic_cast<const GxGroup*>(pNode))
    for (unsigned i = 0; i < pGroup->numChildren(); ++i)
      countResult(pGroup->child(i), nTris, nVerts, nShapes);
}

nlohmann::json sweepStatsJson(const Gx::GxSweepPerfCounters& pc, const GxNode& result) {
  nlohmann::json j;
  // A braced list whose elements are all pairs starting with a string becomes a JSON object; the
  // four plain numbers of finalModelSteps become an array.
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
                {"finalModelSteps",
                 {pc.adFinalModelSteps[0], pc.adFinalModelSteps[1], pc.adFinalModelSteps[2],
                  pc.adFinalModelSteps[3]}},
                {"total", pc.totalTime()}};
  // The vector turns the C array into a JSON array with one entry per timed stage, in stage order.
  j["memory"] = {{"baseBytes", pc.uBaseMemory},
                 {"gridBytes", pc.uGridBytes},
                 {"maxRuledBytes", pc.uMaxRuledBytes},
                 {"peakBytes", std::vector<std::uint64_t>(
                                   pc.auPeakMemory,
                                   pc.auPeakMemory + Gx::GxSweepPerfCounters::kNumTimedStages)}};
  j["defects"] = {{"mirror0", pc.cMirrorDefects0}, {"mirror", pc.cMirrorDefects},
                  {"avg", pc.cAvgDefects},         {"interp", pc.cInterpDefects},
                  {"corner0", pc.cCornerDefects0}, {"corner", pc.cCornerDefects},
                  {"edge0", pc.cEdgeDefects0},     {"edge", pc.cEdgeDefects}};
  j["counts"] = {{"populations", pc.nPopulations}, {"slicesRead", pc.nSlicesRead},
                 {"tessPoints", pc.nTessPoints},   {"ruledTris", pc.nRuledTris},
                 {"outsidePts", pc.nOutsidePts},   {"surfacePts", pc.nSurfacePts},
                 {"outputPrims", pc.nOutputPrims}, {"finalTris", pc.nFinalTris}};
  j["render"] = {{"mode", pc.uRenderMode}, {"width", pc.uRendWidth}, {"height", pc.uRendHeight}};
  // These figures come from walking the result node itself, whereas the ones under "counts" are
  // copied from the run's counters.
  long long nTris = 0, nVerts = 0;
  int nShapes = 0;
  countResult(&result, nTris, nVerts, nShapes);
  j["result"] = {{"shapes", nShapes}, {"triangles", nTris}, {"vertices", nVerts}};
  return j;
}

bool svsProgress(int, int iPercent, double dElapsed, double, const char* szPhase, int,
                 void* pData) {
  // pData must be the ProgressBar registered along with this callback, and it must live as long as
  // the simplifier may call back. The bar's answer is handed on unchanged.
  return static_cast<ProgressBar*>(pData)->report(szPhase, iPercent, dElapsed);
}

}  // namespace gxcli
