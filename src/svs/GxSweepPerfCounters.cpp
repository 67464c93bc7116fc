/*
 * Zeroes, totals and merges the counters of a run. The constructor calls clear(), so a new record
 * starts at zero and the sums can be read before every stage has run.
 */
#include "svs/GxSweepPerfCounters.h"

#include <cstring>
#include <type_traits>

namespace Gx {

static_assert(std::is_trivially_copyable_v<GxSweepPerfCounters>,
              "the counters are a plain record that clear() zeroes");

// A byte-wise zero also covers the arrays and gives 0.0 in the doubles.
void GxSweepPerfCounters::clear() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

double GxSweepPerfCounters::totalTime() const {
  return dSimplifyInitialModel + dSetupAndTessSweepPaths + dCreateRuledSurfaces +
         dPrepareRenderableGeom + dPopulateWorkspaceGrid + dPostprocessWorkSpaceGrid +
         dClassifyWorkSpaceGrid + dTriangulateWorkSpaceGrid + dPostProcessFinalModel;
}

std::uint64_t GxSweepPerfCounters::totalDefects() const {
  // Widening the first operand makes the whole left-to-right sum 64-bit, so large 32-bit counters
  // cannot wrap.
  return std::uint64_t(cMirrorDefects0) + cMirrorDefects + cAvgDefects + cInterpDefects +
         cCornerDefects0 + cCornerDefects + cEdgeDefects0 + cEdgeDefects;
}

std::uint64_t GxSweepPerfCounters::totalNon0Defects() const {
  return std::uint64_t(cMirrorDefects) + cAvgDefects + cInterpDefects + cCornerDefects +
         cEdgeDefects;
}

void GxSweepPerfCounters::maxMemory(const GxSweepPerfCounters& other) {
  // 10 equals kNumTimedStages, the length of both arrays.
  for (int i = 0; i < 10; ++i)
    if (other.auPeakMemory[i] > auPeakMemory[i]) auPeakMemory[i] = other.auPeakMemory[i];
}

}  // namespace Gx
