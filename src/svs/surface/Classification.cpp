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

void addAtomic(std::uint32_t& counter, std::uint32_t n) {
  std::atomic_ref<std::uint32_t>(counter).fetch_add(n, std::memory_order_relaxed);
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

  // The counts are kept here and added once at the end. The seed already
  // counts as reached; its scan counts it again by its class, so one count
  // is taken back (the seed is always scanned first).
  std::uint32_t nOutside = 0, nSurface = 0;
  auto flushCounts = [&] {
    addAtomic(_xPerfCounters.nOutsidePts, nOutside - 1u);
    addAtomic(_xPerfCounters.nSurfacePts, nSurface);
  };

  // Directions pushed from a scanned point: +Z, -Z, +Y, -Y.
  static constexpr int kPush[4] = {4, 5, 2, 3};
  constexpr GxUInt8 kReached = GxGridPoint::_cQueued | GxGridPoint::_cVisited;
  constexpr GxUInt8 kScanned = GxGridPoint::_cQueued | GxGridPoint::_cVisited |
                               GxGridPoint::_cOutside | GxGridPoint::_cNearSurface;

  // One scan along the row of seed s from x0, to the right (iRunAxisDir 0)
  // while x < x1 or to the left (1) while x > x1. A scan stops before a point already
  // scanned and after a point with a crossing in the scan's direction. Each
  // of the four neighbour rows keeps a run flag: a neighbour is pushed only
  // where a new run of passable neighbours starts, that is where this point
  // can pass to it and the previous point could not pass to its own
  // neighbour, or that neighbour was cut off along the scan. Returns false
  // when the stack cannot grow.
  auto scan = [&]<int iRunAxisDir>(const ClassifySeed& s, GxGridPoint* const row, const int x0,
                                   const int x1) -> bool {
    const int y = s.y, z = s.z;
    constexpr int step = iRunAxisDir == 0 ? 1 : -1;
    // The scan's own counts, kept in registers and added to the fill's
    // however the scan ends.
    std::uint32_t nOut = 0, nSurf = 0;
    struct Tally {
      std::uint32_t &nOut, &nSurf, &nOutside, &nSurface;
      ~Tally() {
        nOutside += nOut;
        nSurface += nSurf;
      }
    } tally{nOut, nSurf, nOutside, nSurface};
    // The neighbour rows of this scan: whether they lie in the grid, and
    // their offsets.
    const bool abExists[4] = {z < nz - 1, z >= 1, y < ny - 1, y >= 1};
    const std::int64_t aiOff[4] = {sz, -sz, sy, -sy};
    unsigned uFlags = 0xf;  // run flag of direction i in bit i
    for (int x = x0; step > 0 ? x < x1 : x > x1; x += step) {
      GxGridPoint* const p = row + x;
      const GxUInt8 f = p->e[6];
      if ((f & kReached) == GxGridPoint::_cVisited) return true;
      if (p->hasCrossing()) {
        p->e[6] = GxUInt8((f & ~kScanned) | GxGridPoint::_cVisited | GxGridPoint::_cNearSurface);
        ++nSurf;
      } else {
        p->e[6] = GxUInt8((f & ~kScanned) | GxGridPoint::_cVisited | GxGridPoint::_cOutside);
        ++nOut;
      }
      unsigned uNext = 0;
      for (int i = 0; i < 4; ++i) {
        const int D = kPush[i];
        const bool bPass = p->e[D] == kNone;
        if (!abExists[i]) {
          uNext |= unsigned(!bPass) << i;
          continue;
        }
        GxGridPoint* const q = p + aiOff[i];
        if (bPass && (uFlags >> i & 1u) && !(q->e[6] & kReached)) {
          q->e[6] = GxUInt8(q->e[6] | GxGridPoint::_cQueued);
          const int qy = y + (D == 2 ? 1 : D == 3 ? -1 : 0);
          const int qz = z + (D == 4 ? 1 : D == 5 ? -1 : 0);
          if (!_vClassifyStack.append({short(x), short(qy), short(qz), q})) return false;
        }
        uNext |= unsigned(!bPass || q->e[iRunAxisDir] != kNone) << i;
      }
      uFlags = uNext;
      if (p->e[iRunAxisDir] != kNone) return true;
    }
    return true;
  };

  while (!_vClassifyStack.isEmpty()) {
    const ClassifySeed s = _vClassifyStack.last();
    _vClassifyStack.removeLast();
    GxGridPoint* const row = pGrid + s.y * sy + s.z * sz;
    // Scan to the right, then to the left when the popped point may pass to
    // its left.
    if (!scan.template operator()<0>(s, row, s.x, nx) ||
        (s.pPt->e[1] == kNone && !scan.template operator()<1>(s, row, s.x - 1, 0))) {
      flushCounts();
      return GxErrorState::rethrowError();
    }
  }
  flushCounts();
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
