#pragma once
// Gx::GxSweepPerfCounters: times, memory figures and counts of one
// swept-volume run, filled by every stage and read by clients.
#include <cstdint>

namespace Gx {

struct GxSweepPerfCounters {
  // Stage order of the peak-memory and platform-delta entries.
  enum Stage {
    kSimplifyInitialModel = 0,
    kSetupAndTessSweepPaths,
    kCreateRuledSurfaces,
    kPrepareRenderableGeom,
    kPopulateWorkspaceGrid,
    kPostprocessWorkSpaceGrid,
    kClassifyWorkSpaceGrid,
    kTriangulateWorkSpaceGrid,
    kPostProcessFinalModel,
    kCleanUp,
    kSurfaceSimplification,  // platform delta only
    kMeshPreparation,        // platform delta only
    kNumStages,
    // Stages with a time and a peak memory: the nine stages and clean-up.
    kNumTimedStages = kCleanUp + 1
  };

  double dSimplifyInitialModel;
  double dSetupAndTessSweepPaths;
  double dCreateRuledSurfaces;
  double dPrepareRenderableGeom;
  double dPopulateWorkspaceGrid;
  double dPostprocessWorkSpaceGrid;
  double dClassifyWorkSpaceGrid;
  double dTriangulateWorkSpaceGrid;
  double dPostProcessFinalModel;
  double dCleanUp;
  double dPopulateOther;
  double dRenderSlices;
  double dReadSlices;
  double adFinalModelSteps[4];
  std::uint64_t uBaseMemory;
  std::uint64_t auPeakMemory[kNumTimedStages];
  std::uint64_t auPlatformDelta[kNumStages];
  std::uint64_t uGridBytes;
  std::uint64_t uMaxRuledBytes;
  std::uint32_t nPopulations;
  std::uint16_t nSlicesRead;
  std::uint8_t uRenderMode;
  std::uint8_t cBlk;
  std::uint16_t uRendWidth;
  std::uint16_t uRendHeight;
  std::uint32_t cMirrorDefects0;
  std::uint32_t cMirrorDefects;
  std::uint32_t cAvgDefects;
  std::uint32_t cInterpDefects;
  std::uint32_t cCornerDefects0;
  std::uint32_t cCornerDefects;
  std::uint32_t cEdgeDefects0;
  std::uint32_t cEdgeDefects;
  std::uint32_t nTessPoints;
  std::uint32_t nRuledTris;
  std::uint32_t nRuledSplits;
  std::uint32_t nOutputPrims;
  std::uint32_t nFinalTris;
  std::uint32_t nSimplified;
  std::uint32_t nMerged;
  std::uint32_t nOutsidePts;
  std::uint32_t nSurfacePts;

  GxSweepPerfCounters() { clear(); }

  void clear();
  // Sum of the nine stage times (clean-up and the other times excluded).
  double totalTime() const;
  // Sum of the eight defect counters.
  std::uint64_t totalDefects() const;
  // Sum of the defect counters not ending in 0.
  std::uint64_t totalNon0Defects() const;
  // Each peak-memory entry becomes the larger of its own and other's.
  void maxMemory(const GxSweepPerfCounters& other);
};

}  // namespace Gx
