// The scan converter of render mode 7 (see ScanConversion.h): triangles
// placed into the grid's frame, the slice camera's slab depth mapping, and
// the banded, threaded scan conversion of every triangle along each axis.
#include "svs/grid/ScanConversion.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/scene/GxShape.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "host/scene/mesh/GxTopoMesh.h"
#include "host/scene/mesh/GxTriStripTopoMesh.h"
#include "host/scene/mesh/GxVertexRecordPool.h"
#include "host/scene/mesh/GxMeshLock.h"
#include "svs/SweptVolumeCamera.h"

namespace Gx {
namespace ScanConversion {

namespace {

const char* const kClass = "SweptVolumeSimplifier";
const char* const kOp = "_scanConvertShapes";

__extension__ typedef __int128 Int128;

// Snapped coordinates up to this magnitude keep every edge function of a
// triangle within 64 bits (differences below 2^29, products below 2^59);
// triangles with a vertex beyond it take 128-bit edge functions.
constexpr std::int64_t kNarrowLimit = std::int64_t(1) << 28;
// Vertices farther than this many grid spacings from the grid are left out
// with their triangles: no slab of the grid can see them and their snapped
// coordinates would not fit the 128-bit edge functions.
constexpr double kFarLimit = 1099511627776.0;  // 2^40

bool askMemory(std::uint64_t bytes) {
  bool bGranted = false;
  g_pInstanceGxPlatform->requestMemory(bytes, bGranted);
  if (!bGranted) return GxErrorState::throwStdError(kClass, kOp, "bGranted", GX_SEV_MEMORY);
  return true;
}

// A vector grown to n elements, the growth asked of the budget first.
template <class T>
bool growTo(GxVec<T>& v, std::size_t n) {
  if (n > v.capacity() && !askMemory((n - v.capacity()) * sizeof(T))) return false;
  if (!v.setLength(n)) return GxErrorState::rethrowError();
  return true;
}

// The first grid line at or above a snapped coordinate, and the last at or
// below it (arithmetic shifts round towards minus infinity).
template <class I>
inline I firstLine(I x) {
  return (x + ((I(1) << kSubBits) - 1)) >> kSubBits;
}
template <class I>
inline I lastLine(I x) {
  return x >> kSubBits;
}

// Steps of the 24-bit depth buffer: depth 1.0 is the last.
constexpr std::uint32_t kDepthSteps = (1u << 24) - 1;

// The first depth step of each byte 1..254 as depthByteOf gives it, and
// one past the last step for 255, which no stored depth reaches.
struct DepthByteSteps {
  std::uint32_t au[256];
  DepthByteSteps() {
    au[0] = 0;
    for (int n = 1; n < 256; ++n) {
      // depthByteOf is non-decreasing in the step: the first step at or
      // above n by bisection.
      std::uint32_t lo = au[n - 1], hi = kDepthSteps;
      while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (depthByteOf(mid) >= n)
          hi = mid;
        else
          lo = mid + 1;
      }
      au[n] = lo;
    }
  }
};
const DepthByteSteps& depthByteSteps() {
  static const DepthByteSteps steps;
  return steps;
}

// depthByte without the division: (uStep * 255) >> 24 is at most one below the exact quotient
// by 2^24 - 1, which is within one of the rounded float's byte; the table
// settles the last step or two.
inline int tableDepthByte(std::uint32_t uStep) {
  static const DepthByteSteps& steps = depthByteSteps();
  const std::uint32_t* T = steps.au;
  int v = static_cast<int>((std::uint64_t(uStep) * 255u) >> 24);
  while (v < 255 && uStep >= T[v + 1]) ++v;
  while (v > 0 && uStep < T[v]) --v;
  return v;
}

// The three axes are converted at once: each distance byte of a grid point
// is written by one band of one axis only, but the tag is shared by the
// three, so it is stored atomically (the same 1 by whichever comes).
inline void lower(GxGridPoint& p, int d, int v) {
  if (v < p.e[d]) {
    p.e[d] = static_cast<GxUInt8>(v);
    // uTag: lowered, as slice insertion marks it
    std::atomic_ref<GxUInt8>(p.e[7]).store(1, std::memory_order_relaxed);
  }
}

// One axis of the conversion, shared by the workers of its task.
struct AxisJob {
  const TriangleSoup* pSoup = nullptr;
  const SlabFrame* pFrame = nullptr;
  const std::uint8_t* pbWide = nullptr;  // per triangle: 128-bit edge functions
  GxGridPoint* pGrid = nullptr;
  std::uint32_t* puCounts = nullptr;  // per grid line, or null
  int a = 0, au = 1, av = 2;          // the axis and the two across it
  int nu = 0, nv = 0, na = 0;         // grid points along a, u and v
  std::int64_t aiStride[3] = {1, 0, 0};
  // Closeness to a grid plane (in cells) within which the neighbouring
  // slabs are asked as well: beyond the far-plane stretch of 1/256 cell and
  // the near offset of 0.00001 world units.
  double dNearEnd = 0.5;
  int nWideReach = 0;
  int nBandRows = 1, nBands = 0;
  const int* piBandStart = nullptr;  // nBands + 1 offsets into piBandTris
  const int* piBandTris = nullptr;

  // The triangle crosses grid line (j, k) at w (grid units along a).
  void cross(int j, int k, double w) const {
    if (puCounts) ++puCounts[j + static_cast<std::int64_t>(nu) * k];
    // A slab holds geometry from 0.00001 world units before its near grid
    // plane to 1/256 of a cell beyond its far one: nothing outside
    // (-1, na) along the axis lands in any slab (at the spacings the grid
    // sizing gives; finer ones are not cut short here).
    if (!(w > -1.0 - nWideReach && w < double(na + nWideReach))) return;
    const SlabFrame& f = *pFrame;
    int i0 = static_cast<int>(w);  // floor
    if (i0 > w) --i0;
    const double frac = w - i0;
    const int nCells = na - 1;
    double p[3];
    p[a] = f.adMin[a] + w * f.dGauge;
    p[au] = f.adMin[au] + j * f.dGauge;
    p[av] = f.adMin[av] + k * f.dGauge;
    const std::int64_t base = j * aiStride[au] + k * aiStride[av];
    for (int dir = 0; dir < 2; ++dir) {
      const int d = 2 * a + dir;
      const double* vz = f.adViewZ[d];
      // Eye z of the crossing, as the slice camera's view matrix gives it.
      const double z = p[0] * vz[0] + p[1] * vz[1] + p[2] * vz[2] + vz[3];
      const double* p22 = f.vdP22[d].data();
      const double* p32 = f.vdP32[d].data();
      // The grid points whose slab may hold the crossing: in direction +a
      // slice s is the slab from point s towards s+1 (insertion writes
      // point x = s for direction 0); in direction -a slice s is the slab
      // from point nCells - s towards nCells - s - 1 (x = nx - 1 - s).
      // The crossing lies in the edge from i0 to i0+1 at frac; the slab of
      // the edge before (or after) holds it only within 1/256 of a cell
      // beyond its far plane (or 0.00001 world units before its near one):
      // those candidates are skipped unless frac is near 0 or 1, and the
      // depth test below decides.
      // At a spacing so fine that the near offset reaches beyond that
      // (nWideReach > 0), every point within reach is asked.
      const int qLo = nWideReach > 0 ? -nWideReach : frac < dNearEnd ? 0 : 1;
      const int qHi = nWideReach > 0 ? 2 + nWideReach : frac > 1.0 - dNearEnd ? 2 : 1;
      for (int q = qLo; q <= qHi; ++q) {
        const int i = dir == 0 ? i0 - 1 + q : i0 + q;
        const int s = dir == 0 ? i : nCells - i;
        if (s < 0 || s >= nCells) continue;
        // Window depth of the slab projection (glDepthRange 0..1); the near
        // and far clip planes keep 0 <= depth <= 1. The render contexts'
        // depth buffers hold 24 bits: the depth is stored as the nearest
        // step of 1/(2^24 - 1), and the depth test against the cleared 1.0
        // keeps it only below the last step. Render mode 5 reads the step
        // back as a float and takes (int)(depth * 255.0), truncated.
        const double dDepth = 0.5 * (1.0 + p22[s] * z + p32[s]);
        if (!(dDepth >= 0.0 && dDepth <= 1.0)) continue;
        const std::uint32_t uStep = static_cast<std::uint32_t>(dDepth * kDepthSteps + 0.5);
        if (uStep >= kDepthSteps) continue;
        const int v = tableDepthByte(uStep);
        lower(pGrid[base + i * aiStride[a]], d, v);
      }
    }
  }

  // Scan-converts triangle t over the grid lines of rows k0..k1 (along v).
  // Coverage is exact on the snapped coordinates: the triangle, turned
  // counter-clockwise in (u, v), covers a line where all three edge
  // functions are positive; a line on an edge counts as covered when the
  // point moved by (eps, eps^2) would be inside, the rasteriser's top-left
  // rule in another form. That is a genuine displacement of the line, the
  // same for every triangle, so each line meets a closed mesh's shared edges
  // and vertices exactly as a line in general position would.
  template <class I>
  void scan(int t, int k0, int k1) const {
    const int* c = pSoup->viCorners.data() + 3 * static_cast<std::size_t>(t);
    const std::int64_t* F = pSoup->viFix.data();
    const double* P = pSoup->vdPos.data();
    int iv[3] = {c[0], c[1], c[2]};
    I x[3], y[3];
    for (int m = 0; m < 3; ++m) {
      x[m] = F[3 * std::size_t(iv[m]) + au];
      y[m] = F[3 * std::size_t(iv[m]) + av];
    }
    I area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (area == 0) return;  // seen edge-on: OpenGL draws nothing either
    if (area < 0) {
      std::swap(iv[1], iv[2]);
      std::swap(x[1], x[2]);
      std::swap(y[1], y[2]);
      area = -area;
    }
    const I uMin = std::min({x[0], x[1], x[2]}), uMax = std::max({x[0], x[1], x[2]});
    const I vMin = std::min({y[0], y[1], y[2]}), vMax = std::max({y[0], y[1], y[2]});
    const I jLo = std::max<I>(firstLine(uMin), 0), jHi = std::min<I>(lastLine(uMax), nu - 1);
    const I kLo = std::max<I>(firstLine(vMin), k0), kHi = std::min<I>(lastLine(vMax), k1);
    if (jLo > jHi || kLo > kHi) return;

    // Edge m runs from corner m to corner m+1; its function at a line is
    // opposite corner m+2's barycentric weight times the area.
    I e[3], stepJ[3], stepK[3], off[3];
    for (int m = 0; m < 3; ++m) {
      const int n = (m + 1) % 3;
      const I du = x[n] - x[m], dv = y[n] - y[m];
      e[m] = du * ((kLo << kSubBits) - y[m]) - dv * ((jLo << kSubBits) - x[m]);
      stepJ[m] = -(dv << kSubBits);
      stepK[m] = du << kSubBits;
      // On the edge the displaced point is inside when the edge function
      // grows along +u, or, for an edge along u, along +v.
      off[m] = (dv < 0 || (dv == 0 && du > 0)) ? 0 : 1;
    }
    const double w[3] = {P[3 * std::size_t(iv[0]) + a], P[3 * std::size_t(iv[1]) + a],
                         P[3 * std::size_t(iv[2]) + a]};
    const double dArea = static_cast<double>(area);
    for (I k = kLo; k <= kHi; ++k) {
      I e0 = e[0], e1 = e[1], e2 = e[2];
      for (I j = jLo; j <= jHi; ++j) {
        if (e0 >= off[0] && e1 >= off[1] && e2 >= off[2]) {
          // Weights: corner 0 by edge 1, corner 1 by edge 2, corner 2 by
          // edge 0; all in [0, 1], so the crossing stays within the
          // triangle's extent along the axis.
          const double wc = (static_cast<double>(e1) * w[0] + static_cast<double>(e2) * w[1] +
                             static_cast<double>(e0) * w[2]) /
                            dArea;
          cross(static_cast<int>(j), static_cast<int>(k), wc);
        }
        e0 += stepJ[0];
        e1 += stepJ[1];
        e2 += stepJ[2];
      }
      e[0] += stepK[0];
      e[1] += stepK[1];
      e[2] += stepK[2];
    }
  }

  void runBand(int b) const {
    const int k0 = b * nBandRows, k1 = std::min(nv, k0 + nBandRows) - 1;
    for (int i = piBandStart[b]; i < piBandStart[b + 1]; ++i) {
      const int t = piBandTris[i];
      if (pbWide[t])
        scan<Int128>(t, k0, k1);
      else
        scan<std::int64_t>(t, k0, k1);
    }
  }
};

// The bands of the three axes as one task, so that the pool is woken once
// per conversion: a worker takes the next band of any axis. The task may be
// started before the bands are known: its workers then wait until the
// caller declares them ready (or gives the conversion up).
struct ConvertJob {
  enum State { kPreparing = 0, kReady = 1, kAbandoned = 2 };
  AxisJob axes[3];
  std::atomic<int> iNextBand{0};
  std::atomic<int> iState{kPreparing};

  void declare(State e) {
    iState.store(e, std::memory_order_release);
    iState.notify_all();
  }

  static void task(unsigned, unsigned, void* pData) {
    ConvertJob& job = *static_cast<ConvertJob*>(pData);
    int e = job.iState.load(std::memory_order_acquire);
    while (e == kPreparing) {
      job.iState.wait(kPreparing, std::memory_order_acquire);
      e = job.iState.load(std::memory_order_acquire);
    }
    if (e != kReady) return;
    for (;;) {
      int b = job.iNextBand.fetch_add(1, std::memory_order_relaxed);
      int a = 0;
      while (a < 3 && b >= job.axes[a].nBands) b -= job.axes[a++].nBands;
      if (a == 3) break;
      job.axes[a].runBand(b);
    }
  }
};

}  // namespace

int depthByteOf(std::uint32_t uStep) {
  const float fDepth = static_cast<float>(uStep) / static_cast<float>(kDepthSteps);
  return static_cast<int>(static_cast<double>(fDepth) * 255.0);
}

int depthByte(std::uint32_t uStep) { return tableDepthByte(uStep); }

bool buildSlabFrame(SweptVolumeCamera& camera, const GxBox3<float>& xGridBox,
                    const GxFixedVec<int, 3>& viSize, float fGauge, SlabFrame& frame) {
  frame.viSize = viSize;
  frame.dGauge = fGauge;
  for (int i = 0; i < 3; ++i) frame.adMin[i] = xGridBox.min[i];
  for (int d = 0; d < 6; ++d) {
    // As a renderer starts each direction: axis, grid box, grid size.
    camera.setAxis(static_cast<SweptVolumeCamera::SweepAxis>(d));
    camera.setBBox(xGridBox);
    camera.setGridSize(viSize);
    const int nSlices = viSize[d / 2] - 1;
    if (!growTo(frame.vdP22[d], std::size_t(std::max(nSlices, 0))) ||
        !growTo(frame.vdP32[d], std::size_t(std::max(nSlices, 0))))
      return false;
    for (int s = 0; s < nSlices; ++s) {
      GxSquareMatrix<float, 4> V, P;
      if (!camera.getMatrices(s, V, P)) return GxErrorState::rethrowError();
      if (s == 0) {
        for (int i = 0; i < 4; ++i) frame.adViewZ[d][i] = V[i][2];
      }
      // Orthographic: clip z = eye z * P[2][2] + P[3][2], w = 1.
      frame.vdP22[d][s] = P[2][2];
      frame.vdP32[d][s] = P[3][2];
    }
  }
  return true;
}

bool addShape(const GxShape& shape, const GxSquareMatrix<double, 4>* pM, TriangleSoup& soup) {
  GxTopoMesh* pTM = nullptr;
  if (!shape.getTopoMesh(pTM)) return GxErrorState::rethrowError();
  if (!pTM || !pTM->vtxRecPool() || pTM->numVtxIndices() == 0) return true;
  // Only surfaces have triangles; polylines and points cover no area.
  if (!pTM->isA(GxPolygonTopoMesh::classTypeID()) && !pTM->isA(GxTriStripTopoMesh::classTypeID()))
    return true;
  const GxVertexRecordPool& pool = *pTM->vtxRecPool();
  GxMeshLock locks(*pTM, &pool, false);
  if (!locks.ok()) return GxErrorState::rethrowError();
  GxVec<int> viCorners;
  if (!pTM->getTriangles(viCorners, nullptr, true)) return GxErrorState::rethrowError();
  if (viCorners.isEmpty()) return true;
  const int nRecs = pool.numVtxRecs();
  for (int c : viCorners)
    if (c < 0 || c >= nRecs)
      return GxErrorState::throwStdError(kClass, kOp, "Vertex index beyond the vertex records",
                                         GX_SEV_INTERNAL);

  const std::size_t nBase = soup.viXform.length();
  const std::size_t nTriBase = soup.viCorners.length();
  if (!growTo(soup.vfMesh, 3 * (nBase + nRecs)) || !growTo(soup.viXform, nBase + nRecs) ||
      !growTo(soup.viCorners, nTriBase + viCorners.length()))
    return false;
  int iXform = -1;
  if (pM) {
    iXform = static_cast<int>(soup.vXforms.length());
    if (!soup.vXforms.append(*pM)) return GxErrorState::rethrowError();
  }
  std::copy(pool.vtxCoords(), pool.vtxCoords() + 3 * std::size_t(nRecs),
            soup.vfMesh.data() + 3 * nBase);
  std::fill(soup.viXform.data() + nBase, soup.viXform.data() + nBase + nRecs, iXform);
  for (std::size_t i = 0; i < viCorners.length(); ++i)
    soup.viCorners[nTriBase + i] = static_cast<int>(nBase + viCorners[i]);
  return true;
}

namespace {

// Chunks of the placing and band-range passes: a soup of at most one chunk
// each is prepared on the caller's thread.
constexpr std::size_t kPlaceChunk = 16384, kRowsChunk = 8192;

// Runs f(begin, end) over [0, n) in chunks on the pool's workers, or on the
// caller's thread when the pool has none or n fits one chunk: waking the
// pool costs more than a chunk's work.
template <class F>
bool parallelChunks(Gx::ThreadPool& pool, std::size_t n, std::size_t chunk, const F& f) {
  struct Ctx {
    const F* pf;
    std::size_t n, chunk;
    std::atomic<std::size_t> next{0};
  };
  Ctx ctx{&f, n, chunk};
  const Gx::ThreadPool::TaskFn fn = [](unsigned, unsigned, void* p) {
    Ctx& c = *static_cast<Ctx*>(p);
    for (;;) {
      const std::size_t b = c.next.fetch_add(c.chunk, std::memory_order_relaxed);
      if (b >= c.n) break;
      (*c.pf)(b, std::min(c.n, b + c.chunk));
    }
  };
  if (n == 0) return true;
  if (pool.numPoolThreads() == 0 || n <= chunk) {
    fn(1, 0, &ctx);
    return true;
  }
  if (!pool.addTask(fn, &ctx)) return GxErrorState::rethrowError();
  pool.joinTask();
  return true;
}

}  // namespace

bool convert(TriangleSoup& soup, const SlabFrame& frame, GxGridPoint* pGrid, Gx::ThreadPool& pool,
             LineCounts* pCounts) {
  const GxFixedVec<int, 3>& N = frame.viSize;
  const int nTris = static_cast<int>(soup.viCorners.length() / 3);
  const std::size_t nVtx = soup.viXform.length();
  const unsigned nWorkers = pool.numPoolThreads();

  // A small soup is placed and sorted into bands on the caller's thread
  // alone; the pool's task is started first, so that its workers wake while
  // the caller prepares the bands. The guard gives the task up and waits
  // for it on every early return.
  ConvertJob conv;
  struct EarlyStart {
    ConvertJob& conv;
    Gx::ThreadPool* pPool = nullptr;
    ~EarlyStart() {
      if (!pPool) return;
      conv.declare(ConvertJob::kAbandoned);
      pPool->joinTask();
    }
  } early{conv};
  if (nWorkers > 0 && nVtx <= kPlaceChunk && std::size_t(nTris) <= kRowsChunk) {
    if (!pool.addTask(&ConvertJob::task, &conv)) return GxErrorState::rethrowError();
    early.pPool = &pool;
  }

  // Vertices into grid units, (p*M - grid minimum) / gauge, then snapped. A
  // vertex the grid cannot use is marked by a NaN and drops its triangles.
  if (!growTo(soup.vdPos, 3 * nVtx) || !growTo(soup.viFix, 3 * nVtx)) return false;
  const GxSquareMatrix<double, 4> xIdentity;
  auto place = [&](std::size_t b, std::size_t e) {
    const double dScale = double(std::int64_t(1) << kSubBits);
    for (std::size_t r = b; r < e; ++r) {
      const float* pf = soup.vfMesh.data() + 3 * r;
      const int iM = soup.viXform[r];
      const GxSquareMatrix<double, 4>& M = iM < 0 ? xIdentity : soup.vXforms[std::size_t(iM)];
      const double p[3] = {pf[0], pf[1], pf[2]};
      double q[4];
      for (int j = 0; j < 4; ++j) q[j] = p[0] * M[0][j] + p[1] * M[1][j] + p[2] * M[2][j] + M[3][j];
      if (q[3] != 1.0) {
        for (int j = 0; j < 3; ++j) q[j] /= q[3];
      }
      double* pos = soup.vdPos.data() + 3 * r;
      std::int64_t* fix = soup.viFix.data() + 3 * r;
      bool bUsable = true;
      for (int j = 0; j < 3; ++j) {
        pos[j] = (q[j] - frame.adMin[j]) / frame.dGauge;
        if (!(std::fabs(pos[j]) < kFarLimit)) bUsable = false;
      }
      if (!bUsable) {
        pos[0] = std::nan("");
        fix[0] = fix[1] = fix[2] = 0;
        continue;
      }
      for (int j = 0; j < 3; ++j) fix[j] = std::llround(pos[j] * dScale);
    }
  };
  if (!parallelChunks(pool, nVtx, kPlaceChunk, place)) return false;

  // Per axis, bands of rows (grid lines along v): at least a few per worker
  // so that uneven bands even out, and few enough grid points each (about
  // 256 KiB) that a band's points stay in the worker's cache. Each band is
  // scanned by one worker only; the band height changes nothing in the
  // result.
  int anBandRows[3], anBands[3];
  for (int a = 0; a < 3; ++a) {
    int au, av;
    lineAxes(a, au, av);
    const int nTarget = static_cast<int>(4 * std::max(nWorkers, 1u));
    const std::int64_t nRowPoints = static_cast<std::int64_t>(N[au]) * N[a];
    const int nCacheRows =
        static_cast<int>(std::max<std::int64_t>(1, 32768 / std::max<std::int64_t>(nRowPoints, 1)));
    anBandRows[a] = std::max(1, std::min(nCacheRows, (N[av] + nTarget - 1) / nTarget));
    anBands[a] = (std::max(N[av], 0) + anBandRows[a] - 1) / anBandRows[a];
  }

  // Per triangle: whether its snapped coordinates need 128-bit edge
  // functions, and per axis the first and last band of the rows it may
  // cover, first > last when it covers none.
  GxVec<std::uint8_t> vbWide;
  GxVec<int> aviBands[3];
  if (!growTo(vbWide, std::size_t(nTris))) return false;
  for (GxVec<int>& v : aviBands)
    if (!growTo(v, 2 * std::size_t(nTris))) return false;
  auto rows = [&](std::size_t b, std::size_t e) {
    for (std::size_t t = b; t < e; ++t) {
      const std::int64_t* f[3];
      bool bWide = false, bUsable = true;
      for (int m = 0; m < 3; ++m) {
        const std::size_t v = std::size_t(soup.viCorners[3 * t + m]);
        f[m] = soup.viFix.data() + 3 * v;
        if (std::isnan(soup.vdPos[3 * v])) bUsable = false;
        for (int j = 0; j < 3; ++j)
          if (f[m][j] >= kNarrowLimit || f[m][j] <= -kNarrowLimit) bWide = true;
      }
      vbWide[t] = bWide;
      for (int a = 0; a < 3; ++a) {
        int au, av;
        lineAxes(a, au, av);
        const std::int64_t lo = std::min({f[0][av], f[1][av], f[2][av]});
        const std::int64_t hi = std::max({f[0][av], f[1][av], f[2][av]});
        const std::int64_t ulo = std::min({f[0][au], f[1][au], f[2][au]});
        const std::int64_t uhi = std::max({f[0][au], f[1][au], f[2][au]});
        const std::int64_t kLo = std::max<std::int64_t>(firstLine(lo), 0);
        const std::int64_t kHi = std::min<std::int64_t>(lastLine(hi), N[av] - 1);
        const bool bMiss = !bUsable || kLo > kHi ||
                           std::max<std::int64_t>(firstLine(ulo), 0) >
                               std::min<std::int64_t>(lastLine(uhi), N[au] - 1);
        aviBands[a][2 * t] = bMiss ? 1 : static_cast<int>(kLo) / anBandRows[a];
        aviBands[a][2 * t + 1] = bMiss ? 0 : static_cast<int>(kHi) / anBandRows[a];
      }
    }
  };
  if (!parallelChunks(pool, std::size_t(nTris), kRowsChunk, rows)) return false;

  // Every axis's bands and the triangles of each, then the three axes in
  // one task.
  GxVec<int> aviBandStart[3], aviBandTris[3];
  for (int a = 0; a < 3; ++a) {
    AxisJob& job = conv.axes[a];
    GxVec<int>& viBandStart = aviBandStart[a];
    GxVec<int>& viBandTris = aviBandTris[a];
    job.pSoup = &soup;
    job.pFrame = &frame;
    job.pbWide = vbWide.data();
    job.pGrid = pGrid;
    job.a = a;
    lineAxes(a, job.au, job.av);
    job.na = N[a];
    job.nu = N[job.au];
    job.nv = N[job.av];
    job.dNearEnd = 1.0 / 128.0 + 2.0e-5 / frame.dGauge;
    if (job.dNearEnd > 0.25)
      job.nWideReach = 1 + static_cast<int>(std::ceil(1.0e-5 / frame.dGauge));
    job.aiStride[0] = 1;
    job.aiStride[1] = N[0];
    job.aiStride[2] = static_cast<std::int64_t>(N[0]) * N[1];
    if (pCounts) {
      GxVec<std::uint32_t>& v = pCounts->av[a];
      v.clear();
      if (!growTo(v, static_cast<std::size_t>(job.nu) * job.nv)) return false;
      job.puCounts = v.data();
    }
    if (nTris == 0 || job.nu < 1 || job.nv < 1) continue;

    job.nBandRows = anBandRows[a];
    job.nBands = anBands[a];

    // The triangles of every band, in triangle order.
    const int* piBands = aviBands[a].data();
    if (!growTo(viBandStart, std::size_t(job.nBands) + 1)) return false;
    std::fill(viBandStart.begin(), viBandStart.end(), 0);
    for (int t = 0; t < nTris; ++t)
      for (int b = piBands[2 * t]; b <= piBands[2 * t + 1]; ++b) ++viBandStart[b + 1];
    for (int b = 0; b < job.nBands; ++b) viBandStart[b + 1] += viBandStart[b];
    if (!growTo(viBandTris, std::size_t(viBandStart[job.nBands]))) return false;
    {
      GxVec<int> viFill;
      if (!growTo(viFill, std::size_t(job.nBands))) return false;
      std::copy(viBandStart.data(), viBandStart.data() + job.nBands, viFill.data());
      for (int t = 0; t < nTris; ++t)
        for (int b = piBands[2 * t]; b <= piBands[2 * t + 1]; ++b) viBandTris[viFill[b]++] = t;
    }
    job.piBandStart = viBandStart.data();
    job.piBandTris = viBandTris.data();
  }
  if (conv.axes[0].nBands + conv.axes[1].nBands + conv.axes[2].nBands == 0) return true;
  if (early.pPool) {
    // The started task's workers take the bands now.
    early.pPool = nullptr;
    conv.declare(ConvertJob::kReady);
    pool.joinTask();
  } else if (nWorkers == 0) {
    // A pool that was never sized: the caller's thread is the one worker.
    conv.declare(ConvertJob::kReady);
    ConvertJob::task(1, 0, &conv);
  } else {
    conv.declare(ConvertJob::kReady);
    if (!pool.addTask(&ConvertJob::task, &conv)) return GxErrorState::rethrowError();
    pool.joinTask();
  }
  return true;
}

}  // namespace ScanConversion
}  // namespace Gx
