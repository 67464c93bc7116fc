// Grid classification: a flood fill from the grid's first point that crosses
// an edge only where the point records no crossing on it. Reached points are
// outside (class 1), or outside next to the surface (class 2) when they
// record a crossing; points never reached stay class 0 (inside). With a
// low-resolution level the deep interior is sealed off first.
#include <atomic>
#include <cstdint>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "svs/SweptVolumeSimplifier.h"

namespace Gx {

namespace {

constexpr GxUInt8 kNone = GxGridPoint::_cNoCrossing;

void countAtomic(std::uint32_t& counter) {
  std::atomic_ref<std::uint32_t>(counter).fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

bool SweptVolumeSimplifier::_classifyWSGKernel(GxGridPoint* pGrid, const GxFixedVec<int, 3>& size) {
  const char* const op = "_classifyWSGKernel";
  if (!pGrid) return GxErrorState::throwStdError(kClassName, op, "pGrid", GX_SEV_ARGUMENT);
  const int nx = size[0], ny = size[1], nz = size[2];
  if (nx < 1 || ny < 1 || nz < 1 || nx > 32767 || ny > 32767 || nz > 32767)
    return GxErrorState::throwStdError(kClassName, op, "nx, ny, nz in 1 .. 32767", GX_SEV_ARGUMENT);
  const std::int64_t sy = nx, sz = std::int64_t(nx) * ny;

  _vClassifyStack.clear();
  GxGridPoint* p0 = pGrid;
  p0->setNearSurface(false);
  p0->setVisited(false);
  p0->setOutside(true);
  p0->setQueued(true);
  if (!_vClassifyStack.append({0, 0, 0, p0})) return GxErrorState::rethrowError();
  _xPerfCounters.nOutsidePts = 1;
  // The seed counts as reached; its scan counts it again by its class, so
  // the first count is taken back there.
  bool bSeedCounted = true;

  // Directions pushed from a scanned point: +Z, -Z, +Y, -Y.
  static const int kPush[4] = {4, 5, 2, 3};
  auto nbrExists = [&](int D, int y, int z) {
    switch (D) {
      case 2:
        return y < ny - 1;
      case 3:
        return y >= 1;
      case 4:
        return z < nz - 1;
      default:
        return z >= 1;
    }
  };
  auto nbrOffset = [&](int D) -> std::int64_t {
    switch (D) {
      case 2:
        return sy;
      case 3:
        return -sy;
      case 4:
        return sz;
      default:
        return -sz;
    }
  };

  // One point of a scan; bFlags are the run flags of the four directions.
  // Returns false when the scan stops before the point (already scanned), or
  // when the stack cannot grow (bFail).
  bool bFail = false;
  auto visit = [&](GxGridPoint* p, int x, int y, int z, bool bFlags[4], int iRunAxisDir) -> bool {
    if (p->bVisited() && !p->bQueued()) return false;
    p->setQueued(false);
    p->setVisited(true);
    if (p->hasCrossing()) {
      p->setOutside(false);
      p->setNearSurface(true);
      countAtomic(_xPerfCounters.nSurfacePts);
    } else {
      p->setNearSurface(false);
      p->setOutside(true);
      countAtomic(_xPerfCounters.nOutsidePts);
    }
    if (p == p0 && bSeedCounted) {
      bSeedCounted = false;
      --_xPerfCounters.nOutsidePts;
    }
    bool bNext[4];
    for (int i = 0; i < 4; ++i) {
      const int D = kPush[i];
      const bool bExists = nbrExists(D, y, z);
      GxGridPoint* q = bExists ? p + nbrOffset(D) : nullptr;
      if (bExists && p->e[D] == kNone && bFlags[i] && !q->bQueued() && !q->bVisited()) {
        q->setQueued(true);
        q->setVisited(false);
        const int qy = y + (D == 2 ? 1 : D == 3 ? -1 : 0);
        const int qz = z + (D == 4 ? 1 : D == 5 ? -1 : 0);
        if (!_vClassifyStack.append({short(x), short(qy), short(qz), q})) {
          bFail = true;
          return false;
        }
      }
      // The next point's neighbour starts a new run when this point could
      // not pass in D, or when this neighbour is cut off along the scan.
      bNext[i] = p->e[D] != kNone || (bExists && q->e[iRunAxisDir] != kNone);
    }
    for (int i = 0; i < 4; ++i) bFlags[i] = bNext[i];
    return true;
  };

  while (!_vClassifyStack.isEmpty()) {
    const ClassifySeed s = _vClassifyStack.last();
    _vClassifyStack.removeLast();
    const int y = s.y, z = s.z;
    GxGridPoint* const row = pGrid + y * sy + z * sz;
    // Scan to the right.
    {
      bool bFlags[4] = {true, true, true, true};
      for (int x = s.x; x < nx; ++x) {
        GxGridPoint* p = row + x;
        if (!visit(p, x, y, z, bFlags, 0)) break;
        if (p->e[0] != kNone) break;
      }
      if (bFail) return GxErrorState::rethrowError();
    }
    // Scan to the left, when the popped point may pass to its left.
    if (s.pPt->e[1] == kNone) {
      bool bFlags[4] = {true, true, true, true};
      for (int x = s.x - 1; x >= 1; --x) {
        GxGridPoint* p = row + x;
        if (!visit(p, x, y, z, bFlags, 1)) break;
        if (p->e[1] != kNone) break;
      }
      if (bFail) return GxErrorState::rethrowError();
    }
  }
  return true;
}

bool SweptVolumeSimplifier::_classifyWorkSpaceGrid() {
  const char* const op = "_classifyWorkSpaceGrid";
  // Only a grid that a population or a load completed is worked on.
  if (!_checkGridReady(op)) return false;
  const int iStage = GxSweepPerfCounters::kClassifyWorkSpaceGrid;
  _startStageCounters(iStage);
  if (!_beginNewProgressPhase(kPhaseClassifyGrid, {1, 0, 0, 0}))
    return GxErrorState::rethrowError();

  const std::uint64_t nPts = (_viGridSize[0] > 0 && _viGridSize[1] > 0 && _viGridSize[2] > 0)
                                 ? std::uint64_t(_viGridSize[0]) * _viGridSize[1] * _viGridSize[2]
                                 : 0;
  // As in post-processing: a grid that holds no points (no population ran)
  // has nothing to classify; one of the wrong length is refused.
  if (!_vGrid.isEmpty() && _vGrid.length() != nPts)
    return GxErrorState::throwStdError(kClassName, op, "_vGrid.length() == nx * ny * nz",
                                       GX_SEV_INTERNAL);

  if (!_vGrid.isEmpty()) {
    if (_iLowResLevel >= 1) {
      if (!_populateLowResWSG() || !_postProcessWSGKernel(_vLowResGrid.data(), _viLowGridSize) ||
          !_classifyWSGKernel(_vLowResGrid.data(), _viLowGridSize) || !_updateWSGFromLowResWSG()) {
        _vLowResGrid.freeMem();
        _vClassifyStack.freeMem();
        return GxErrorState::rethrowError();
      }
      if (!_postProcessWSGKernel(_vGrid.data(), _viGridSize) || !_generateMultiResWSGPointSet()) {
        _vClassifyStack.freeMem();
        return GxErrorState::rethrowError();
      }
    }
    _xPerfCounters.nSurfacePts = 0;
    if (!_classifyWSGKernel(_vGrid.data(), _viGridSize)) {
      _vClassifyStack.freeMem();
      return GxErrorState::rethrowError();
    }
  }
  _finishStageCounters(iStage, &_xPerfCounters.dClassifyWorkSpaceGrid);
  _vClassifyStack.freeMem();

  if (!_memoryStillGranted(op)) return false;
  if (!_tallyProgress(kPhaseClassifyGrid, {1, 0, 0, 0})) return GxErrorState::rethrowError();
  // The diagnostics of the classes (nothing unless switched on).
  if (!_generateClassificationPointSet()) return GxErrorState::rethrowError();
  _finishStageCounters(iStage, nullptr);
  return true;
}

}  // namespace Gx
