// Sizing checks of a workspace grid against the platform's memory.
#include "svs/GridMemory.h"

#include <limits>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "svs/GxGridPoint.h"
#include "svs/SweptVolumeSimplifier.h"

namespace Gx {

namespace {}

// Turns a grid size into a point count, then bytes, then the platform's yes or no. Both counts
// saturate at the 64-bit maximum instead of wrapping, and the last step refuses that value, so an
// oversized grid cannot pass as a small one. A negative size leaves n unwritten.
bool gridPointCount(const GxFixedVec<int, 3>& size, std::uint64_t& n) {
  if (size[0] < 0 || size[1] < 0 || size[2] < 0) return false;
  std::uint64_t r = 1;
  // Two int axes multiply to less than 2^62, so only the last axis can overflow and the saturated
  // value is never multiplied again.
  for (int a = 0; a < 3; ++a)
    if (__builtin_mul_overflow(r, static_cast<std::uint64_t>(size[a]), &r))
      r = std::numeric_limits<std::uint64_t>::max();
  n = r;
  return true;
}

std::uint64_t gridBytes(std::uint64_t n) {
  return n > std::numeric_limits<std::uint64_t>::max() / sizeof(GxGridPoint)
             ? std::numeric_limits<std::uint64_t>::max()
             : n * sizeof(GxGridPoint);
}

bool grantGridMemory(std::uint64_t bytes, const char* op) {
  GxPlatform& platform = *g_pInstanceGxPlatform;
  const std::uint64_t uMemBudget = platform.memoryBudget();
  const std::uint64_t uCommitMem = platform.processCommittedMem();
  if (uMemBudget != 0) {
    // Must come before the subtraction below, which is unsigned: budget 100 with 120 committed
    // would wrap to a huge allowance.
    if (uMemBudget <= uCommitMem)
      return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, op,
                                         "uMemBudget > uCommitMem", GX_SEV_INTERNAL);
    // An exact fit is refused too: budget 100 with 60 committed admits 39 bytes, not 40.
    if (bytes >= uMemBudget - uCommitMem)
      return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, op,
                                         "uWSGSize < uMemBudget - uCommitMem", GX_SEV_MEMORY);
  } else {
    const std::uint64_t uPhysMem = platform.totalPhysicalMem();
    // A process committing more than the physical memory leaves no room.
    if (uPhysMem <= uCommitMem || bytes >= uPhysMem - uCommitMem)
      return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, op,
                                         "uWSGSize < uPhysMem - uCommitMem", GX_SEV_MEMORY);
  }
  bool bGranted = false;
  platform.requestMemory(bytes, bGranted);
  if (!bGranted)
    return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, op, "bGranted",
                                       GX_SEV_MEMORY);
  return true;
}

}  // namespace Gx
