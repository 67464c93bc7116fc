// Grid post-processing: pass 1 makes every crossing known from both ends of
// its edge, pass 2 runs the two consistency kernels on every point off the
// grid boundary. Both passes run block by block, on the host's thread pool
// when it has at least two threads.
//
// Race-free block faces: a point's work reads and writes its six neighbours,
// which at a block face belong to the next block. Blocks are therefore run in
// eight rounds by colour (the parities of bx, by, bz); two blocks of one
// colour lie at least one whole block (32 points) apart, so the points that
// their work touches never overlap, and the workers of a round need no lock.
// The rounds always come in the same order and each block is worked in the
// same point order, so the grid comes out the same for any number of pool
// threads; the single-thread path runs the very same rounds. A round starts
// only once every worker has finished the previous one.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "svs/SweptVolumeSimplifier.h"

namespace Gx {

namespace {

constexpr int kLog2Block = 5;
constexpr int kBlock = 1 << kLog2Block;
constexpr int kColours = 8;
constexpr GxUInt8 kNone = GxGridPoint::_cNoCrossing;

void countAtomic(std::uint32_t& counter) {
  std::atomic_ref<std::uint32_t>(counter).fetch_add(1, std::memory_order_relaxed);
}

struct BlockGrid {
  int B[3];
  int count() const { return B[0] * B[1] * B[2]; }
  void coords(int b, int& bx, int& by, int& bz) const {
    bz = b / (B[0] * B[1]);
    by = (b % (B[0] * B[1])) / B[0];
    bx = b % B[0];
  }
  static int colour(int bx, int by, int bz) { return (bx & 1) | ((by & 1) << 1) | ((bz & 1) << 2); }
};

BlockGrid blocksOf(const GxFixedVec<int, 3>& size) {
  BlockGrid g;
  for (int a = 0; a < 3; ++a) g.B[a] = size[a] > 0 ? (size[a] + kBlock - 1) >> kLog2Block : 0;
  return g;
}

// Index range of block (bx, by, bz): 32 b up to min(32 b + 32, N - 1).
void blockRange(const GxFixedVec<int, 3>& size, const int bc[3], GxFixedVec<int, 3>& lo,
                GxFixedVec<int, 3>& hi) {
  for (int a = 0; a < 3; ++a) {
    lo[a] = bc[a] << kLog2Block;
    hi[a] = std::min(lo[a] + kBlock, size[a] - 1);
  }
}

// Blocks of colour c handed to worker i of W: the i-th, (i+W)-th, ... block
// of that colour in block order.
template <typename Fn>
void forBlocksOfColour(const BlockGrid& g, int c, unsigned i, unsigned W,
                       const std::atomic<unsigned char>* pAbort, Fn&& fn) {
  unsigned k = 0;
  const int n = g.count();
  for (int b = 0; b < n; ++b) {
    int bc[3];
    g.coords(b, bc[0], bc[1], bc[2]);
    if (BlockGrid::colour(bc[0], bc[1], bc[2]) != c) continue;
    if (k++ % W != i) continue;
    if (pAbort && pAbort->load(std::memory_order_acquire)) return;
    fn(bc);
  }
}

// The workers that take part in a run of W pool threads: no more than the
// blocks of the fullest colour (the rest would only wait through every
// round), and one fewer than the platform's processors, since the caller
// waits for each round by polling as well. The others leave the task at once.
unsigned activeWorkers(const BlockGrid& g, unsigned W) {
  const unsigned nPerColour =
      unsigned((g.B[0] + 1) / 2) * unsigned((g.B[1] + 1) / 2) * unsigned((g.B[2] + 1) / 2);
  const unsigned nHw = g_pInstanceGxPlatform->nProc();
  unsigned n = std::min(W, std::max(nPerColour, 1u));
  if (nHw > 1) n = std::min(n, nHw - 1);
  return std::max(n, 1u);
}

void waitUntil(const std::atomic<int>& a, int v) {
  while (a.load(std::memory_order_acquire) != v) GxPlatform::yieldProcessor();
}

}  // namespace

bool SweptVolumeSimplifier::_postProcessBlockPass1(GxGridPoint* const pGrid,
                                                   const GxFixedVec<int, 3>& size,
                                                   const GxFixedVec<int, 3>& lo,
                                                   const GxFixedVec<int, 3>& hi) {
  const bool bCount = pGrid == _vGrid.data();
  const int n[3] = {size[0], size[1], size[2]};
  for (int z = lo[2]; z < hi[2]; ++z)
    for (int y = lo[1]; y < hi[1]; ++y)
      for (int x = lo[0]; x < hi[0]; ++x) {
        GxGridPoint& p = pGrid[GxGridPoint::index(x, y, z, size)];
        if (!p.hasCrossing()) continue;
        const int c[3] = {x, y, z};
        GxUInt8 e[6];
        for (int d = 0; d < 6; ++d) e[d] = p.e[d];
        // A neighbour outside the grid is left alone: a crossing on an edge
        // leaving the grid has no far end to copy it to.
        auto nbr = [&](int d) -> GxGridPoint* {
          const int a = d >> 1;
          const int q = c[a] + ((d & 1) ? -1 : 1);
          if (q < 0 || q >= n[a]) return nullptr;
          return &p + GxGridPoint::neighbourOffset(d, size);
        };
        for (int d = 0; d < 6; ++d) {
          const GxUInt8 v = e[d];
          if (v == kNone) continue;
          GxGridPoint* q = nbr(d);
          if (!q) continue;
          GxUInt8& back = q->e[GxGridPoint::opposite(d)];
          if (back != kNone) continue;
          back = static_cast<GxUInt8>(254 - v);
          if (bCount)
            countAtomic((v == 0 || v == 254) ? _xPerfCounters.cMirrorDefects0
                                             : _xPerfCounters.cMirrorDefects);
        }
        // A crossing at distance 0 lies on the point itself: it is one in
        // both directions of its axis, at 254 from the other neighbour.
        for (int a = 0; a < 3; ++a) {
          const int dp = 2 * a, dm = 2 * a + 1;
          int dz = -1;
          if (e[dp] == 0 && e[dm] != 0)
            dz = dm;
          else if (e[dm] == 0 && e[dp] != 0)
            dz = dp;
          if (dz < 0) continue;
          p.e[dz] = 0;
          if (GxGridPoint* q = nbr(dz)) {
            GxUInt8& back = q->e[GxGridPoint::opposite(dz)];
            if (back > 254) back = 254;
          }
        }
      }
  return true;
}

bool SweptVolumeSimplifier::_postProcessBlockPass2(GxGridPoint* const pGrid,
                                                   const GxFixedVec<int, 3>& size,
                                                   const GxFixedVec<int, 3>& lo,
                                                   const GxFixedVec<int, 3>& hi) {
  int aiNbr[6];
  for (int d = 0; d < 6; ++d) aiNbr[d] = static_cast<int>(GxGridPoint::neighbourOffset(d, size));
  for (int z = lo[2]; z < hi[2]; ++z)
    for (int y = lo[1]; y < hi[1]; ++y)
      for (int x = lo[0]; x < hi[0]; ++x) {
        GxGridPoint* p = pGrid + GxGridPoint::index(x, y, z, size);
        // The boundary flag guards the kernels, which need all six
        // neighbours; a point on a face is skipped even if the flag was lost.
        if (p->bGridBndry() || x == 0 || y == 0 || z == 0) continue;
        // Most points are far from the surface: without a crossing on the
        // point or on any of its neighbours, neither kernel has a rule to
        // apply, and the first would only mark the point examined.
        if (!p->hasCrossing()) {
          bool bNear = false;
          for (int d = 0; d < 6 && !bNear; ++d) bNear = p[aiNbr[d]].hasCrossing();
          if (!bNear) {
            p->setConsistant();
            continue;
          }
        }
        _consistencyKernel1(pGrid, p, aiNbr);
        _consistencyKernel2(pGrid, p, aiNbr);
      }
  return true;
}

void SweptVolumeSimplifier::s_TPostProcessWSG(unsigned, unsigned iWorker, void* pData) {
  auto* aRecs = static_cast<PostProcessWorker*>(pData);
  PostProcessWorker& r = aRecs[iWorker];
  const GxFixedVec<int, 3> size{r.aiSize[0], r.aiSize[1], r.aiSize[2]};
  const BlockGrid g{{r.aiBlocks[0], r.aiBlocks[1], r.aiBlocks[2]}};
  const unsigned nActive = r.nActive;
  if (iWorker >= nActive) return;
  for (;;) {
    const int cmd = r.iCommand.load(std::memory_order_acquire);
    if (cmd == 0) {
      GxPlatform::yieldProcessor();
      continue;
    }
    if (cmd != 1 && cmd != 2) return;
    forBlocksOfColour(g, r.iColour, iWorker, nActive, &r.uAbort, [&](const int bc[3]) {
      for (int a = 0; a < 3; ++a) r.aiCurBlock[a].store(bc[a], std::memory_order_release);
      GxFixedVec<int, 3> lo, hi;
      blockRange(size, bc, lo, hi);
      if (cmd == 1)
        r.pSimplifier->_postProcessBlockPass1(r.pGrid, size, lo, hi);
      else
        r.pSimplifier->_postProcessBlockPass2(r.pGrid, size, lo, hi);
    });
    for (int a = 0; a < 3; ++a) r.aiCurBlock[a].store(g.B[a], std::memory_order_release);
    r.iCommand.store(0, std::memory_order_release);
  }
}

namespace {

// The pool run of both passes. pfnRound, when given, is called after each
// round with the pass (1 or 2) and the round; it returns false to stop.
template <typename RoundFn>
bool runOnPool(SweptVolumeSimplifier& s, GxGridPoint* pGrid, const GxFixedVec<int, 3>& size,
               unsigned W, RoundFn&& onRound) {
  // W records, one per pool thread: the pool calls every thread.
  const BlockGrid g = blocksOf(size);
  // At most 16 records of 64 bytes, each in its own 64-byte aligned slot
  // (the aligned array new keeps the record type's alignment).
  std::unique_ptr<SweptVolumeSimplifier::PostProcessWorker[]> vRecs(
      new (std::nothrow) SweptVolumeSimplifier::PostProcessWorker[W]);
  if (!vRecs)
    return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, "_postProcessWSGKernel",
                                       "Allocation failed: PostProcessWorker records",
                                       GX_SEV_MEMORY);
  const unsigned nActive = activeWorkers(g, W);
  for (unsigned i = 0; i < W; ++i) {
    auto& r = vRecs[i];
    r.nActive = nActive;
    r.pSimplifier = &s;
    r.pGrid = pGrid;
    for (int a = 0; a < 3; ++a) {
      r.aiSize[a] = size[a];
      r.aiBlocks[a] = g.B[a];
      r.aiCurBlock[a].store(0);
    }
    r.iLog2Block = kLog2Block;
    r.uAbort.store(0);
    r.iCommand.store(0);
    r.iColour = 0;
  }
  if (!s._xThreadPool.addTask(&SweptVolumeSimplifier::s_TPostProcessWSG, vRecs.get()))
    return GxErrorState::rethrowError();

  bool bStopped = false;
  for (int pass = 1; pass <= 2 && !bStopped; ++pass)
    for (int c = 0; c < kColours && !bStopped; ++c) {
      for (unsigned i = 0; i < nActive; ++i) {
        waitUntil(vRecs[i].iCommand, 0);
        vRecs[i].iColour = c;
        vRecs[i].iCommand.store(pass, std::memory_order_release);
      }
      for (unsigned i = 0; i < nActive; ++i) waitUntil(vRecs[i].iCommand, 0);
      if (!onRound(pass, c)) {
        bStopped = true;
        for (unsigned i = 0; i < nActive; ++i) vRecs[i].uAbort.store(1, std::memory_order_release);
      }
    }
  for (unsigned i = 0; i < nActive; ++i) {
    waitUntil(vRecs[i].iCommand, 0);
    vRecs[i].iCommand.store(3, std::memory_order_release);
  }
  // The stop's error is kept over a successful join.
  if (!s._xThreadPool.joinTask()) return GxErrorState::rethrowError();
  if (bStopped) return GxErrorState::rethrowError();
  return true;
}

// The same rounds on the caller's thread.
template <typename RoundFn>
bool runSequential(SweptVolumeSimplifier& s, GxGridPoint* pGrid, const GxFixedVec<int, 3>& size,
                   RoundFn&& onPass) {
  const BlockGrid g = blocksOf(size);
  for (int pass = 1; pass <= 2; ++pass) {
    if (!onPass(pass)) return GxErrorState::rethrowError();
    for (int c = 0; c < kColours; ++c)
      forBlocksOfColour(g, c, 0, 1, nullptr, [&](const int bc[3]) {
        GxFixedVec<int, 3> lo, hi;
        blockRange(size, bc, lo, hi);
        if (pass == 1)
          s._postProcessBlockPass1(pGrid, size, lo, hi);
        else
          s._postProcessBlockPass2(pGrid, size, lo, hi);
      });
  }
  return true;
}

std::uint64_t pointCount(const GxFixedVec<int, 3>& size) {
  if (size[0] <= 0 || size[1] <= 0 || size[2] <= 0) return 0;
  return std::uint64_t(size[0]) * std::uint64_t(size[1]) * std::uint64_t(size[2]);
}

}  // namespace

bool SweptVolumeSimplifier::_postProcessWSGKernel(GxGridPoint* const pGrid,
                                                  const GxFixedVec<int, 3>& size) {
  const char* const op = "_postProcessWSGKernel";
  if (!pGrid) return GxErrorState::throwStdError(kClassName, op, "pGrid", GX_SEV_ARGUMENT);
  const unsigned W = _xThreadPool.numPoolThreads();
  const bool bOk = W < 2 ? runSequential(*this, pGrid, size, [](int) { return true; })
                         : runOnPool(*this, pGrid, size, W, [](int, int) { return true; });
  if (!bOk) return GxErrorState::rethrowError();
  return _memoryStillGranted(op);
}

bool SweptVolumeSimplifier::_postprocessWorkSpaceGrid() {
  const char* const op = "_postprocessWorkSpaceGrid";
  // Only a grid that a population or a load completed is worked on.
  if (!_checkGridReady(op)) return false;
  const int iStage = GxSweepPerfCounters::kPostprocessWorkSpaceGrid;
  _startStageCounters(iStage);

  // Slice-rendering buffers that grid population no longer needs (kept for
  // the next run by a simplifier that retains its large allocations).
  if (_bRetainLargeAllocs) {
  } else if (_uRenderMode == 0) {
    _avTileBuf[0].freeMem();
    _avTileBuf[1].freeMem();
  } else if (_uRenderMode == 2) {
    for (int i = 0; i < _cBlk && i < 16; ++i) {
      _avSliceBuf[i].freeMem();
      _apSlice[i] = nullptr;
      _avSliceBuf[16 + i].freeMem();
      _apSlice[16 + i] = nullptr;
    }
  }

  // A grid that does not hold its points is refused; an empty one (no
  // population ran) has nothing to process.
  const std::uint64_t nPts = pointCount(_viGridSize);
  if (!_vGrid.isEmpty() && _vGrid.length() != nPts)
    return GxErrorState::throwStdError(kClassName, op, "_vGrid.length() == nx * ny * nz",
                                       GX_SEV_INTERNAL);
  GxGridPoint* const pGrid = _vGrid.isEmpty() ? nullptr : _vGrid.data();

  const BlockGrid g = blocksOf(_viGridSize);
  const unsigned W = _xThreadPool.numPoolThreads();
  bool bOk = true;
  if (W < 2) {
    if (!_beginNewProgressPhase(kPhasePostprocessGrid, {3, 0, 0, 0}))
      return GxErrorState::rethrowError();
    if (pGrid)
      bOk = runSequential(*this, pGrid, _viGridSize, [&](int) {
        return _tallyProgress(kPhasePostprocessGrid, {1, 0, 0, 0});
      });
    else
      bOk = _tallyProgress(kPhasePostprocessGrid, {2, 0, 0, 0});
  } else {
    const int Bz = g.B[2];
    if (!_beginNewProgressPhase(kPhasePostprocessGrid, {2 * Bz + 1, 0, 0, 0}))
      return GxErrorState::rethrowError();
    if (pGrid) {
      // One step per layer of blocks along z and pass, spread over the
      // pass's eight rounds.
      int nDone = 0;
      bOk = runOnPool(*this, pGrid, _viGridSize, W, [&](int pass, int c) {
        const int target = (pass - 1) * Bz + (c + 1) * Bz / kColours;
        const int step = target - nDone;
        nDone = target;
        return step <= 0 || _tallyProgress(kPhasePostprocessGrid, {step, 0, 0, 0});
      });
    } else {
      bOk = _tallyProgress(kPhasePostprocessGrid, {2 * Bz, 0, 0, 0});
    }
  }
  _finishStageCounters(iStage, &_xPerfCounters.dPostprocessWorkSpaceGrid);
  if (!bOk) return GxErrorState::rethrowError();
  if (!_memoryStillGranted(op)) return false;
  if (!_tallyProgress(kPhasePostprocessGrid, {1, 0, 0, 0})) return GxErrorState::rethrowError();
  // The grid diagnostics (each nothing unless switched on), then the list of
  // patched points is released.
  if (!_generateWorkSpaceGridPointSet() || !_generatePatchedPointSet())
    return GxErrorState::rethrowError();
  _vPatchedEdges.freeMem();
  _finishStageCounters(iStage, nullptr);
  return true;
}

}  // namespace Gx
