// Slice insertion: the pixels of a rendered pass are crossing distances in
// one direction, and each lowers the distance of exactly one grid point
// (tag 1 when it does), so that every edge keeps its nearest crossing. The
// pass is inserted on the renderer's thread or by a slice thread that takes
// passes from the hand-over record under _xMutex, each exactly once and in
// the order they were posted; the pixel-buffer routines make a render
// context of their own, sharing the renderer's buffers, to map them.
#include <cstring>
#include <thread>

#include "host/core/GxErrorState.h"
#include "host/core/GxThread.h"
#include "host/render/GxOGLRenderContext.h"
#include "host/render/GxRenderContextFactory.h"
#include "svs/SweptVolumeSimplifier.h"

namespace Gx {

namespace {

constexpr unsigned kFormatFlags = 5, kOptionFlags = 0xd0;

// Pixel formats: bytes; packed 24-bit depth with 8-bit stencil (the most
// significant byte, byte 3 of the little-endian word); float depth.
enum PixelFormat { kByte, kPacked, kFloat };

template <PixelFormat F>
inline unsigned pixel(const unsigned char* p, std::size_t i) {
  if constexpr (F == kByte) {
    return p[i];
  } else if constexpr (F == kPacked) {
    return p[4 * i + 3];
  } else {
    float f;
    std::memcpy(&f, p + 4 * i, sizeof f);
    return static_cast<unsigned>(static_cast<int>(static_cast<double>(f) * 255.0)) & 0xFFu;
  }
}

inline void lower(GxGridPoint& gp, int a, unsigned v) {
  if (v < gp.e[a]) {
    gp.e[a] = static_cast<GxUInt8>(v);
    gp.e[7] = 1;
  }
}

// One kernel per direction and format; the innermost loop walks grid x.
template <PixelFormat F>
void insertPass(GxGridPoint* grid, const GxFixedVec<int, 3>& N, int a,
                const unsigned char* const* apSlice, int count, std::size_t S, int first, int cols,
                int rows) {
  const std::int64_t nx = N[0], ny = N[1], nz = N[2];
  auto at = [&](std::int64_t x, std::int64_t y, std::int64_t z) -> GxGridPoint& {
    return grid[x + nx * (y + ny * z)];
  };
  switch (a) {
    case 0:  // (p, r, c)
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
          GxGridPoint* row = &at(first, r, c);
          for (int k = 0; k < count; ++k) lower(row[k], 0, pixel<F>(apSlice[k], r * S + c));
        }
      break;
    case 1:  // (nx-1-p, r, nz-1-c)
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
          GxGridPoint* row = &at(nx - 1 - first, r, nz - 1 - c);
          for (int k = 0; k < count; ++k) lower(*(row - k), 1, pixel<F>(apSlice[k], r * S + c));
        }
      break;
    case 2:  // (c, p, r)
      for (int r = 0; r < rows; ++r)
        for (int k = 0; k < count; ++k) {
          GxGridPoint* row = &at(0, first + k, r);
          for (int c = 0; c < cols; ++c) lower(row[c], 2, pixel<F>(apSlice[k], r * S + c));
        }
      break;
    case 3:  // (c, ny-1-p, nz-1-r)
      for (int r = 0; r < rows; ++r)
        for (int k = 0; k < count; ++k) {
          GxGridPoint* row = &at(0, ny - 1 - first - k, nz - 1 - r);
          for (int c = 0; c < cols; ++c) lower(row[c], 3, pixel<F>(apSlice[k], r * S + c));
        }
      break;
    case 4:  // (nx-1-c, r, p)
      for (int r = 0; r < rows; ++r)
        for (int k = 0; k < count; ++k) {
          GxGridPoint* row = &at(nx - 1, r, first + k);
          for (int c = 0; c < cols; ++c) lower(*(row - c), 4, pixel<F>(apSlice[k], r * S + c));
        }
      break;
    case 5:  // (c, r, nz-1-p)
      for (int r = 0; r < rows; ++r)
        for (int k = 0; k < count; ++k) {
          GxGridPoint* row = &at(0, r, nz - 1 - first - k);
          for (int c = 0; c < cols; ++c) lower(row[c], 5, pixel<F>(apSlice[k], r * S + c));
        }
      break;
    default:
      break;
  }
}

// Records the slice thread's failure for the renderer (under _xMutex).
void noteThreadFailure(SweptVolumeSimplifier& s) {
  s._xMutex.enter();
  s._xSliceThreadError = GxErrorState::lastError();
  s._bSliceThreadFailed = true;
  s._xMutex.leave();
}

// Takes posted passes until the renderer stops posting and the last one is
// inserted. With a context, the insert side's pixel buffers are mapped
// around each insertion; a buffer that cannot be mapped ends the thread
// with the pass still posted and the failure noted.
void insertLoop(SweptVolumeSimplifier& s, GxOGLRenderContext* pGL) {
  for (;;) {
    s._xMutex.enter();
    if (s._bReadyForInsert) {
      if (pGL && !s._mapInsertSide(pGL, true)) {
        s._xMutex.leave();
        noteThreadFailure(s);
        return;
      }
      s._insertSlices(static_cast<SweptVolumeCamera::SweepAxis>(s._eInsAxis), s._iInsFirst,
                      s._nInsCount);
      if (pGL) s._mapInsertSide(pGL, false);
      s._bReadyForInsert = false;
    } else if (!s._bSliceThreadRun) {
      s._xMutex.leave();
      return;
    }
    s._xMutex.leave();
    std::this_thread::yield();
  }
}

// The pixel-buffer routines: a context of the renderer's size, sharing its
// buffers, current on this thread for the whole loop.
void insertLoopWithContext(SweptVolumeSimplifier& s) {
  GxRenderContext* p = g_pInstanceGxRenderContextFactory->createSharedOffScreenRC(
      s._pRC.get(), s._w, s._h, kFormatFlags, kOptionFlags);
  if (!p) {
    GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, "_createRC",
                                "Failed to create RC", GX_SEV_RENDER_CONTEXT);
    noteThreadFailure(s);
    return;
  }
  Gx::SharedPtr<GxRenderContext> spRC(p);
  if (!spRC->isA(GxOGLRenderContext::classTypeID())) {
    GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, "_createRC",
                                "Failed to create RC", GX_SEV_RENDER_CONTEXT);
    noteThreadFailure(s);
    return;
  }
  if (!spRC->makeCurrent()) {
    noteThreadFailure(s);
    return;
  }
  insertLoop(s, static_cast<GxOGLRenderContext*>(spRC.get()));
  spRC->release();
}

}  // namespace

bool SweptVolumeSimplifier::_insertSlices(SweptVolumeCamera::SweepAxis a, int first, int count) {
  const unsigned uMode = _uRenderMode;
  if (uMode > 6 || a < 0 || a > 5 || count <= 0 || _vGrid.isEmpty()) return true;
  const int cols = _cxSlice, rows = _cySlice;
  const std::size_t W = static_cast<std::size_t>(_cxBlk) * static_cast<std::size_t>(cols);
  const bool bTiled = uMode != 2 && uMode != 3;
  const std::size_t S = uMode == 0   ? (W + 3) & ~std::size_t{3}
                        : uMode == 2 ? (static_cast<std::size_t>(cols) + 3) & ~std::size_t{3}
                        : uMode == 3 ? static_cast<std::size_t>(cols)
                                     : W;
  const std::size_t cbPixel = uMode == 0 || uMode == 2 ? 1 : 4;

  const unsigned char* apSlice[256];
  if (count > 256) count = 256;
  const unsigned char* pTile = nullptr;
  if (bTiled) {
    pTile = uMode == 0 || uMode == 5 ? _avTileBuf[_iInsBuf].data() : _apSlice[_iInsBuf];
    if (!pTile || _cxBlk == 0) return true;
  }
  for (int k = 0; k < count; ++k) {
    if (bTiled) {
      const std::size_t r = static_cast<std::size_t>(k / _cxBlk),
                        c = static_cast<std::size_t>(k % _cxBlk);
      apSlice[k] = pTile + cbPixel * (r * static_cast<std::size_t>(rows) * S +
                                      c * static_cast<std::size_t>(cols));
    } else {
      apSlice[k] = _apSlice[_iInsBuf + k];
      if (!apSlice[k]) return true;
    }
  }
  GxGridPoint* grid = _vGrid.data();
  if (uMode == 0 || uMode == 2)
    insertPass<kByte>(grid, _viGridSize, a, apSlice, count, S, first, cols, rows);
  else if (uMode == 5 || uMode == 6)
    insertPass<kFloat>(grid, _viGridSize, a, apSlice, count, S, first, cols, rows);
  else
    insertPass<kPacked>(grid, _viGridSize, a, apSlice, count, S, first, cols, rows);
  return true;
}

void SweptVolumeSimplifier::_sliceThreadFunction(void* pSimp) {
  GxThread::setThreadName("SVS::SliceInserter");
  insertLoop(*static_cast<SweptVolumeSimplifier*>(pSimp), nullptr);
}

void SweptVolumeSimplifier::_sliceThreadFunctionPBO(void* pSimp) {
  GxThread::setThreadName("SVS::SliceInserter");
  insertLoopWithContext(*static_cast<SweptVolumeSimplifier*>(pSimp));
}

void SweptVolumeSimplifier::_sliceThreadFunctionTiledPBO(void* pSimp) {
  GxThread::setThreadName("SVS::SliceInserter");
  insertLoopWithContext(*static_cast<SweptVolumeSimplifier*>(pSimp));
}

}  // namespace Gx
