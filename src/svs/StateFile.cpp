// The simplifier's state file: the workspace grid with the bounds and sizes
// that belong to it, written by _serialize and read back by _deserialize so
// that the stages from classification onwards can run on a stored grid.
//
// Layout (values in the writer's byte order, told by the first byte):
//   byte order      1 byte, GxBaseDataStream::s_systemByteOrder()
//   _xRawBbox       min, max: 2 x 3 float32
//   _xGridBbox      min, max: 2 x 3 float32
//   _h, _w          2 x int32
//   _viGridSize     3 x int32 (nx, ny, nz)
//   grid points     nx*ny*nz records of 12 bytes, x fastest, then y, then z:
//                   e[0..5] raw; e[6] & 3; (e[6] >> 2) & 3; bConsistant
//                   (0/1); e[6] >> 6; bGridBndry (0/1); e[7]
// The number of records is not written: the grid size gives it.
//
// A load refuses a file that cannot be a grid before it reserves anything
// (an axis below 2 points, or more points than the memory budget, or
// physical memory without a budget, allows), and refuses a file whose
// records end early or go on past the grid size. A failed load empties the
// grid and changes nothing else, so no stage can take a half-read grid.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/core/GxSharedPtr.h"
#include "host/core/GxStream.h"
#include "host/scene/GxGroup.h"
#include "svs/GridMemory.h"
#include "svs/SweptVolumeSimplifier.h"

namespace Gx {

namespace {

const char* const kSizeCheck = "_viGridSize[0] >= 2 && _viGridSize[1] >= 2 && _viGridSize[2] >= 2";

constexpr std::size_t kRecordBytes = 12;
// Records moved per stream call.
constexpr std::size_t kChunkRecords = 4096;

// The fields written before the grid points.
struct StateHeader {
  GxBox3<float> xRawBbox, xGridBbox;
  std::int32_t h = 0, w = 0;
  GxFixedVec<int, 3> viGridSize{0, 0, 0};
};

// The file's record of one grid point. The two flags are one byte each,
// 0 or 1, as the data stream writes a bool.
void encodeRecord(const GxGridPoint& p, std::uint8_t* r) {
  std::memcpy(r, p.e, 6);
  const std::uint8_t f = p.e[6];
  r[6] = f & 3;
  r[7] = (f >> 2) & 3;
  r[8] = (f >> 4) & 1;
  r[9] = f >> 6;
  r[10] = (f >> 5) & 1;
  r[11] = p.e[7];
}

// Each field taken to its width: a flag byte counts as set when not 0.
GxGridPoint decodeRecord(const std::uint8_t* r) {
  GxGridPoint p;
  std::memcpy(p.e, r, 6);
  p.e[6] = static_cast<GxUInt8>((r[6] & 3) | (r[7] & 3) << 2 | (r[8] != 0) << 4 |
                                (r[10] != 0) << 5 | (r[9] & 3) << 6);
  p.e[7] = r[11];
  return p;
}

bool sizeIsAGrid(const GxFixedVec<int, 3>& size) {
  return size[0] >= 2 && size[1] >= 2 && size[2] >= 2;
}

bool readHeader(GxDataStream& file, StateHeader& hdr) {
  std::uint8_t order = 0;
  if (!file.readBytes(&order, 1) || !file.setByteOrder(order) ||
      !file.readVec3f(hdr.xRawBbox.min) || !file.readVec3f(hdr.xRawBbox.max) ||
      !file.readVec3f(hdr.xGridBbox.min) || !file.readVec3f(hdr.xGridBbox.max) ||
      !file.read(hdr.h) || !file.read(hdr.w) || !file.readVec3i(hdr.viGridSize))
    return GxErrorState::rethrowError();
  return true;
}

// Reads n records into `grid`, which must be empty. Its storage is reserved
// whole once the memory checks have passed.
bool readGrid(GxDataStream& file, std::uint64_t n, GxVec<GxGridPoint>& grid, const char* op) {
  if (!grantGridMemory(gridBytes(n), op)) return false;
  if (!grid.reserve(static_cast<std::size_t>(n))) return GxErrorState::rethrowError();
  GxVec<std::uint8_t> vBuf;
  if (!vBuf.setLength(kRecordBytes *
                      static_cast<std::size_t>(std::min<std::uint64_t>(n, kChunkRecords))))
    return GxErrorState::rethrowError();
  GxGridPoint aPts[kChunkRecords];
  for (std::uint64_t done = 0; done < n;) {
    const std::size_t k =
        static_cast<std::size_t>(std::min<std::uint64_t>(n - done, kChunkRecords));
    // A file that ends before the last record fails here.
    if (!file.readBytes(vBuf.data(), k * kRecordBytes)) return GxErrorState::rethrowError();
    for (std::size_t i = 0; i < k; ++i) aPts[i] = decodeRecord(vBuf.data() + i * kRecordBytes);
    if (!grid.append(aPts, k)) return GxErrorState::rethrowError();  // reserved above
    done += k;
  }
  return true;
}

}  // namespace

bool SweptVolumeSimplifier::_serialize(const char* pChar) const {
  const char* const op = "_serialize";
  // A file that the reader would refuse is not written: the grid must have
  // the points its size gives.
  if (!sizeIsAGrid(_viGridSize))
    return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, op, kSizeCheck,
                                       GX_SEV_INTERNAL);
  std::uint64_t nGridPoints = 0;
  gridPointCount(_viGridSize, nGridPoints);
  if (nGridPoints != _vGrid.length())
    return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, op,
                                       "nGridPoints == _vGrid.length()", GX_SEV_INTERNAL);

  SharedPtr<GxFileByteStream> spStream;
  SharedPtr<GxDataStream> spFile;
  if (!gxOpenFileDataStream(pChar, false, SweptVolumeSimplifier::kClassName, op, spStream, spFile))
    return false;
  const std::uint8_t order = GxBaseDataStream::s_systemByteOrder();
  if (!spFile->writeBytes(&order, 1) || !spFile->writeVec3f(_xRawBbox.min) ||
      !spFile->writeVec3f(_xRawBbox.max) || !spFile->writeVec3f(_xGridBbox.min) ||
      !spFile->writeVec3f(_xGridBbox.max) || !spFile->write(static_cast<std::int32_t>(_h)) ||
      !spFile->write(static_cast<std::int32_t>(_w)) || !spFile->writeVec3i(_viGridSize))
    return GxErrorState::rethrowError();

  GxVec<std::uint8_t> vBuf;
  if (!vBuf.setLength(kRecordBytes * std::min<std::size_t>(_vGrid.length(), kChunkRecords)))
    return GxErrorState::rethrowError();
  for (std::size_t done = 0; done < _vGrid.length();) {
    const std::size_t k = std::min(_vGrid.length() - done, kChunkRecords);
    for (std::size_t i = 0; i < k; ++i)
      encodeRecord(_vGrid[done + i], vBuf.data() + i * kRecordBytes);
    if (!spFile->writeBytes(vBuf.data(), k * kRecordBytes)) return GxErrorState::rethrowError();
    done += k;
  }
  return gxCloseFileDataStream(*spStream);
}

bool SweptVolumeSimplifier::_deserialize(const char* pChar) {
  const char* const op = "_deserialize";
  // The grid held so far is given up first, whatever the file holds: its
  // memory then counts for the new one, and a failure leaves no grid at all.
  _bGridReady = false;
  _vGrid.freeMem();

  StateHeader hdr;
  SharedPtr<GxGroup> spNode;
  const bool bOk = [&] {
    SharedPtr<GxFileByteStream> spStream;
    SharedPtr<GxDataStream> spFile;
    if (!gxOpenFileDataStream(pChar, true, SweptVolumeSimplifier::kClassName, op, spStream,
                              spFile) ||
        !readHeader(*spFile, hdr))
      return false;
    // Sizes are checked before anything is reserved for the points.
    if (!sizeIsAGrid(hdr.viGridSize))
      return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, op, kSizeCheck,
                                         GX_SEV_INTERNAL);
    std::uint64_t nGridPoints = 0;
    gridPointCount(hdr.viGridSize, nGridPoints);
    if (!readGrid(*spFile, nGridPoints, _vGrid, op)) return false;
    // Records beyond the grid size mean a size that is not the grid's.
    if (!spStream->atEnd())
      return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, op,
                                         "The file holds more grid points than its grid size",
                                         GX_SEV_INTERNAL);
    if (!gxCloseFileDataStream(*spStream)) return false;

    GxGroup* pNode = new GxGroup();
    if (!pNode)
      return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, op,
                                         "Allocation failed: _pNode = new GxGroup", GX_SEV_MEMORY);
    spNode = pNode;
    if (!_ensurePgonPreTess()) return GxErrorState::rethrowError();
    // The later stages run their block passes on the pool, which sweep
    // set-up sizes in a run; a load sizes it the same way when it has none.
    if (_xThreadPool.numPoolThreads() == 0) {
      const unsigned nThreads =
          std::clamp(g_pInstanceGxPlatform->nProc(), 1u, static_cast<unsigned>(_cMaxProc));
      if (!_xThreadPool.setNumPoolThreads(nThreads)) return GxErrorState::rethrowError();
    }
    return true;
  }();
  if (!bOk) {
    _vGrid.freeMem();
    return GxErrorState::rethrowError();
  }

  _xRawBbox = hdr.xRawBbox;
  _xGridBbox = hdr.xGridBbox;
  _h = hdr.h;
  _w = hdr.w;
  _viGridSize = hdr.viGridSize;
  _pNode = std::move(spNode);
  // Work of an earlier run that belongs to its grid goes with it.
  _vLowResGrid.freeMem();
  _vClassifyStack.clear();
  // Post-processing counts as done: classification begins the next phase.
  // The counts match, so leaving phase 3 reports nothing.
  _iCurPhase = kPhasePostprocessGrid;
  _viCountCurPhase = {0, 0, 0, 0};
  _vnCountCurPhase = {0, 0, 0, 0};
  _bGridReady = true;
  return true;
}

bool SweptVolumeSimplifier::_checkGridReady(const char* op) const {
  if (!_bGridReady)
    return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, op, "_bGridReady",
                                       GX_SEV_INTERNAL);
  return true;
}

}  // namespace Gx
