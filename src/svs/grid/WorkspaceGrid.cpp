// The workspace grid: its size and box from the grid gauge, its allocation
// within the platform's memory budget, and the coarser low-resolution grid.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "svs/GridMemory.h"
#include "svs/SweptVolumeSimplifier.h"

namespace Gx {

namespace {

// Cells per axis from which a grid is refused.
constexpr int kMaxCells = 2048;
// Shifts beyond these leave nothing of the values shifted; they are capped so
// that a nonsensical level cannot shift by the width of the type.
constexpr int kMaxLevelShift = 30;

int shiftRight(int v, int n) { return v >> std::min(n, kMaxLevelShift); }

// Gives `grid` n points, each reset (no crossings, no flags, tag 0). Storage
// is reserved exactly, and an old grid too small is freed first: its points
// would be reset anyway.
bool resizeGrid(GxVec<GxGridPoint>& grid, std::uint64_t n) {
  GxGridPoint empty;
  empty.reset();
  if (n > grid.capacity()) {
    grid.freeMem();
    if (!grid.reserve(static_cast<std::size_t>(n))) return GxErrorState::rethrowError();
  }
  grid.clear();
  if (!grid.setLength(static_cast<std::size_t>(n), empty)) return GxErrorState::rethrowError();
  return true;
}

// Resets every point of the grid in place.
void resetGrid(GxVec<GxGridPoint>& grid) {
  GxGridPoint empty;
  empty.reset();
  std::fill(grid.begin(), grid.end(), empty);
}

// Sets bGridBndry on every point on a face of the grid box. An axis of size
// 1 has its one index on both faces.
void markGridFaces(GxVec<GxGridPoint>& grid, const GxFixedVec<int, 3>& size) {
  const int nx = size[0], ny = size[1], nz = size[2];
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y) {
      GxGridPoint* row = grid.data() + GxGridPoint::index(0, y, z, size);
      if (z == 0 || z == nz - 1 || y == 0 || y == ny - 1) {
        for (int x = 0; x < nx; ++x) row[x].setGridBndry();
      } else if (nx > 0) {
        row[0].setGridBndry();
        row[nx - 1].setGridBndry();
      }
    }
}

// Makes `grid` a fresh grid of the given size: the memory checks when its
// length changes, then every point reset and the faces marked.
bool allocateGrid(GxVec<GxGridPoint>& grid, const GxFixedVec<int, 3>& size, const char* op) {
  std::uint64_t n = 0;
  if (!gridPointCount(size, n))
    return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, op,
                                       "nx >= 0 && ny >= 0 && nz >= 0", GX_SEV_INTERNAL);
  if (n != grid.length()) {
    if (!grantGridMemory(gridBytes(n), op)) return false;
    if (!resizeGrid(grid, n)) return GxErrorState::rethrowError();
  } else {
    resetGrid(grid);
  }
  if (!grid.data())
    return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, op, "pGrid",
                                       GX_SEV_INTERNAL);
  markGridFaces(grid, size);
  return true;
}

}  // namespace

bool SweptVolumeSimplifier::_computeGridParamsFromGauge() {
  const char* const op = "_computeGridParamsFromGauge";
  if (!(_fGridGauge > 0.0f))
    return GxErrorState::throwStdError(kClassName, op, "_fGridGauge > 0.0f", GX_SEV_INTERNAL);
  if (!_ensureRawSweepBbox()) return GxErrorState::rethrowError();
  // A raw box that bounds nothing (no generator with geometry) has no size.
  if (!_xRawBbox.isValid())
    return GxErrorState::throwStdError(kClassName, op, "_xRawBbox.isValid()", GX_SEV_INTERNAL);

  GxFixedVec<float, 3> viCellSize;
  for (int a = 0; a < 3; ++a)
    viCellSize[a] = std::ceil((_xRawBbox.max[a] - _xRawBbox.min[a]) / _fGridGauge);
  // Compared as floats: a huge or non-finite count is refused before it is
  // converted.
  if (!(viCellSize[0] < kMaxCells) || !(viCellSize[1] < kMaxCells) || !(viCellSize[2] < kMaxCells))
    return GxErrorState::throwStdError(
        kClassName, op,
        "(GxInt32(viCellSize[0]) < 2048) && (GxInt32(viCellSize[1]) < 2048) && "
        "(GxInt32(viCellSize[2]) < 2048)",
        GX_SEV_MEMORY);

  GxFixedVec<int, 3> viSize;
  GxBox3<float> box;
  const int L = _iLowResLevel;
  for (int a = 0; a < 3; ++a) {
    int points = std::max(static_cast<int>(viCellSize[a]) + 1, 2);
    if (L >= 1) {
      // Round the cells up to a multiple of 2^L.
      const int shift = std::min(L, kMaxLevelShift);
      const std::int64_t step = std::int64_t{1} << shift;
      points = static_cast<int>((((points + step - 2) >> shift) << shift) + 1);
    }
    viSize[a] = points + 2;
    box.min[a] = _xRawBbox.min[a] - _fGridGauge;
    box.max[a] = box.min[a] + static_cast<float>(viSize[a] - 1) * _fGridGauge;
  }
  _xGridBbox = box;
  _viGridSize = viSize;
  return true;
}

bool SweptVolumeSimplifier::_computeGridParamsFromChordal() {
  if (!_xGridBbox.isIndeterminate()) return true;
  if (!_computeGridParamsFromGauge()) return GxErrorState::rethrowError();
  return true;
}

bool SweptVolumeSimplifier::_allocateWSG() {
  return allocateGrid(_vGrid, _viGridSize, "_allocateWSG");
}

bool SweptVolumeSimplifier::_allocateLowResWSG() {
  const char* const op = "_allocateLowResWSG";
  if (_iLowResLevel < 1)
    return GxErrorState::throwStdError(kClassName, op, "_iLowResLevel >= 1", GX_SEV_INTERNAL);
  for (int a = 0; a < 3; ++a) _viLowGridSize[a] = shiftRight(_viGridSize[a] - 3, _iLowResLevel) + 3;
  std::uint64_t n = 0;
  if (gridPointCount(_viLowGridSize, n) && n == _vLowResGrid.length()) return true;
  return allocateGrid(_vLowResGrid, _viLowGridSize, op);
}

bool SweptVolumeSimplifier::_populateLowResWSG() {
  if (!_allocateLowResWSG()) return GxErrorState::rethrowError();
  const int L = std::min(_iLowResLevel, kMaxLevelShift);
  const GxFixedVec<int, 3>& hiSize = _viGridSize;
  const GxFixedVec<int, 3>& loSize = _viLowGridSize;
  std::uint64_t nHi = 0;
  // The full grid must be there for the points the coarse one samples.
  if (!gridPointCount(hiSize, nHi) || nHi != _vGrid.length())
    return GxErrorState::throwStdError(kClassName, "_populateLowResWSG", "pGrid", GX_SEV_INTERNAL);

  // The longest search for a crossing beyond an empty edge: 2^(L-1) fine steps.
  const std::int64_t maxSteps = std::int64_t{1} << (L - 1);
  const GxGridPoint* hi = _vGrid.data();
  GxGridPoint* lo = _vLowResGrid.data();

  for (int z = 1; z < loSize[2] - 1; ++z)
    for (int y = 1; y < loSize[1] - 1; ++y)
      for (int x = 1; x < loSize[0] - 1; ++x) {
        // The full-grid point this one stands for.
        const int H[3] = {((x - 1) << L) + 1, ((y - 1) << L) + 1, ((z - 1) << L) + 1};
        const GxGridPoint& h = hi[GxGridPoint::index(H[0], H[1], H[2], hiSize)];
        GxGridPoint& p = lo[GxGridPoint::index(x, y, z, loSize)];
        for (int d = 0; d < 6; ++d) p.e[d] = h.e[d];

        for (int d = 0; d < 6; ++d) {
          if (p.e[d] < GxGridPoint::_cNoCrossing) {
            p.e[d] = static_cast<GxUInt8>(shiftRight(p.e[d], L));
            continue;
          }
          // No crossing on the fine edge: look for the nearest crossing
          // further along d, within the coarse edge's first half.
          const int axis = d >> 1;
          const int dir = (d & 1) ? -1 : 1;
          int q[3] = {H[0], H[1], H[2]};
          for (std::int64_t j = 1; j <= maxSteps; ++j) {
            q[axis] += dir;
            if (q[axis] < 0 || q[axis] >= hiSize[axis]) break;
            const GxGridPoint& Q = hi[GxGridPoint::index(q[0], q[1], q[2], hiSize)];
            const int w0 = Q.e[GxGridPoint::opposite(d)];
            if (w0 < GxGridPoint::_cNoCrossing) {
              p.e[d] = static_cast<GxUInt8>((j * 254 - w0) >> L);
              break;
            }
            const int w1 = Q.e[d];
            if (w1 < GxGridPoint::_cNoCrossing) {
              p.e[d] = static_cast<GxUInt8>((j * 254 + w1) >> L);
              break;
            }
          }
        }
      }
  return true;
}

}  // namespace Gx
