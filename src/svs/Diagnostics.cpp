// Diagnostic outputs of the swept-volume simplifier: slice depth images as
// textures, point and polyline sets showing the grid's crossings, the
// patched edges, the points filled from the low-resolution grid and the
// classification, and inside/outside parity tags found by ray picking.
//
// They live here, at the root of the simplifier, rather than beside the
// stages that call them, because they read the data of several stages (the
// renderers' slice buffers and camera, post-processing's patched edges,
// classification's bad points, the generators and their poses) and the stage
// folders never see each other.
//
// Contract shared by all of them: with its switch clear an output does
// nothing and returns true, also without a result node. With it set, every
// output except the parity tags needs _pNode and reports "_pNode" (severity
// 5) without one. Sets are built completely before anything is attached, so
// a failure leaves _pNode as it was. Point and polyline sets use the vertex
// binding coordinates + RGB colours (0x12) and are placed by the
// grid-to-model transform.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdint>

#include "host/core/GxErrorState.h"
#include "host/render/GxRenderContext.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxImage.h"
#include "host/scene/GxImageDescriptor.h"
#include "host/scene/GxPointSet.h"
#include "host/scene/GxPointStyle.h"
#include "host/scene/GxPolylineSet.h"
#include "host/scene/GxShape.h"
#include "host/scene/GxTexImage.h"
#include "host/scene/mesh/GxGeomBinding.h"
#include "host/scene/mesh/GxTopoMesh.h"
#include "svs/SweptVolumeCamera.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/SweepPath.h"

namespace Gx {

namespace {

constexpr const char* kCls = SweptVolumeSimplifier::kClassName;
constexpr GxUInt64 kBinding = GX_GEOMBIND_VTXCOORD3 | GX_GEOMBIND_VTXCOLOR3;  // 0x12

// Unit vectors of the six directions, in direction order.
constexpr float kDirTable[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                   {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};

// Colours of the outputs.
constexpr float kBlack[3] = {0, 0, 0};
constexpr float kRed[3] = {1, 0, 0};
constexpr float kGreen[3] = {0, 1, 0};
constexpr float kBlue[3] = {0, 0, 1};
constexpr float kPurple[3] = {0.5f, 0, 0.5f};
constexpr float kYellow[3] = {1, 1, 0};
constexpr float kOrange[3] = {1, 0.5f, 0};
constexpr float kGrey[3] = {0.5f, 0.5f, 0.5f};
constexpr float kWhite[3] = {1, 1, 1};

// The primitives of one set, gathered before the set is made so that its
// mesh is filled in one call (the same mesh as adding them one at a time).
class Prims {
 public:
  explicit Prims(int nVtxPerPrim) : _n(nVtxPerPrim) {}

  bool point(float x, float y, float z, const float* c) { return vertex(x, y, z, c); }
  bool segment(const float* a, const float* ca, const float* b, const float* cb) {
    return vertex(a[0], a[1], a[2], ca) && vertex(b[0], b[1], b[2], cb);
  }
  std::size_t numVertices() const { return _vCoords.length() / 3; }

  // Adds the gathered primitives to pTM.
  bool addTo(GxTopoMesh* pTM, const char* op) const {
    const std::size_t nVtx = numVertices();
    if (nVtx == 0) return true;
    if (nVtx > static_cast<std::size_t>(INT_MAX))
      return GxErrorState::throwStdError(kCls, op, "nVtx <= INT_MAX", GX_SEV_MEMORY);
    const int nPrims = static_cast<int>(nVtx) / _n;
    GxVec<int> viStarts;
    if (!viStarts.setLength(static_cast<std::size_t>(nPrims) + 1))
      return GxErrorState::rethrowError();
    for (int i = 0; i <= nPrims; ++i) viStarts[i] = i * _n;
    if (!pTM->addPrimitives(0, nPrims, viStarts.data(), _vCoords.data(), nullptr, _vColors.data()))
      return GxErrorState::rethrowError();
    return true;
  }

 private:
  bool vertex(float x, float y, float z, const float* c) {
    const float p[3] = {x, y, z};
    if (!_vCoords.append(p, 3) || !_vColors.append(c, 3)) return GxErrorState::rethrowError();
    return true;
  }
  int _n;
  GxVec<float> _vCoords, _vColors;
};

// A new point set (bPoints) or polyline set holding `prims`, with its point
// style when it is a point set, placed by the grid-to-model transform.
bool makeSet(SweptVolumeSimplifier& s, const char* op, bool bPoints, const char* szAllocMsg,
             const char* szMeshMsg, float fPointSize, const Prims& prims,
             Gx::SharedPtr<GxVertexShape>& spOut) {
  GxVertexShape* pSet = bPoints ? static_cast<GxVertexShape*>(new GxPointSet(kBinding))
                                : static_cast<GxVertexShape*>(new GxPolylineSet(kBinding));
  if (!pSet) return GxErrorState::throwStdError(kCls, op, szAllocMsg, GX_SEV_MEMORY);
  Gx::SharedPtr<GxVertexShape> spSet(pSet);
  GxTopoMesh* pTM = nullptr;
  if (!spSet->getTopoMesh(pTM)) return GxErrorState::rethrowError();
  if (!pTM) return GxErrorState::throwStdError(kCls, op, szMeshMsg, GX_SEV_INTERNAL);
  if (!prims.addTo(pTM, op)) return false;
  if (bPoints) {
    GxPointStyle* pStyle = new GxPointStyle();
    if (!pStyle)
      return GxErrorState::throwStdError(kCls, op, "Allocation failed: pStyle = new GxPointStyle",
                                         GX_SEV_MEMORY);
    Gx::SharedPtr<GxPointStyle> spStyle(pStyle);
    if (!spStyle->setPointSize(fPointSize) || !spSet->appendAttribute(spStyle.get()))
      return GxErrorState::rethrowError();
  }
  if (!s._applyGCStoMCSXform(spSet.get())) return GxErrorState::rethrowError();
  spOut = std::move(spSet);
  return true;
}

// Adds finished sets to _pNode: all of them, or on a failure none.
bool attach(SweptVolumeSimplifier& s, std::initializer_list<GxVertexShape*> sets) {
  const unsigned nBefore = s._pNode->numChildren();
  for (GxVertexShape* p : sets)
    if (p && !s._pNode->addChild(p)) {
      while (s._pNode->numChildren() > nBefore)
        s._pNode->removeChild(int(s._pNode->numChildren()) - 1);
      return GxErrorState::rethrowError();
    }
  return true;
}

// The checks every node output makes once its switch is set: a result node
// and a grid of the size the fields give.
bool checkNodeAndGrid(const SweptVolumeSimplifier& s, const char* op, bool bNeedGrid) {
  if (!s._pNode) return GxErrorState::throwStdError(kCls, op, "_pNode", GX_SEV_INTERNAL);
  if (!bNeedGrid) return true;
  const GxFixedVec<int, 3>& n = s._viGridSize;
  if (n[0] < 1 || n[1] < 1 || n[2] < 1 ||
      s._vGrid.length() != std::uint64_t(n[0]) * std::uint64_t(n[1]) * std::uint64_t(n[2]))
    return GxErrorState::throwStdError(kCls, op, "_vGrid.length() == nx * ny * nz",
                                       GX_SEV_INTERNAL);
  return true;
}

// Visits every grid point in grid order as (x, y, z, point).
template <class F>
bool forEachPoint(const SweptVolumeSimplifier& s, F&& f) {
  const int nx = s._viGridSize[0], ny = s._viGridSize[1], nz = s._viGridSize[2];
  std::size_t i = 0;
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x, ++i)
        if (!f(x, y, z, s._vGrid[i])) return false;
  return true;
}

// Grid coordinates of grid index i.
void gridCoords(const GxFixedVec<int, 3>& n, std::size_t i, float p[3]) {
  const std::size_t nxy = std::size_t(n[0]) * std::size_t(n[1]);
  p[0] = float(i % std::size_t(n[0]));
  p[1] = float((i % nxy) / std::size_t(n[0]));
  p[2] = float(i / nxy);
}

// Emits one slice image; pixelType is the descriptor's pixel type.
bool emitSliceImage(SweptVolumeSimplifier& s, const char* op, int w, int h, int iAxis, int iIndex,
                    const unsigned char* pData, int pixelType) {
  char szName[32];
  std::snprintf(szName, sizeof szName, "R%dC%d", iAxis, iIndex);
  // Rows start at multiples of 4 bytes, as OpenGL reads them back and as the
  // renderers' slice buffers are laid out.
  const GxImageDescriptor desc(GxString(szName), w, h, pixelType, pData, 4);
  GxImage* pImage = new GxImage();
  if (!pImage)
    return GxErrorState::throwStdError(kCls, op, "Allocation failed: pImage = new GxImage",
                                       GX_SEV_MEMORY);
  Gx::SharedPtr<GxImage> spImage(pImage);
  if (!spImage->setImageData(desc) || !spImage->makeSizePowerOfTwo())
    return GxErrorState::rethrowError();
  // Darken everything but the cleared background, which stays the brightest.
  GxUInt8* pBytes = spImage->data();
  for (std::size_t i = 0; i < spImage->dataSize(); ++i)
    if (pBytes[i] != 255) pBytes[i] = static_cast<GxUInt8>((7 * pBytes[i]) >> 3);

  GxTexImage* pTexImage = new GxTexImage(GxTexImage::GX_TEX_2D_POST_IMAGE);
  if (!pTexImage)
    return GxErrorState::throwStdError(
        kCls, op, "Allocation failed: pTexImage = new GxTexImage(GX_TEX_2D_POST_IMAGE)",
        GX_SEV_MEMORY);
  Gx::SharedPtr<GxTexImage> spTex(pTexImage);
  spTex->setBlendType(2);
  spTex->setBorderMode(1);
  spTex->setWrapMode(5, 5, 5);
  spTex->setFilterType(2, 1);
  if (!spTex->setTextureChannel(0) || !spTex->setImageData(spImage.get(), 0) ||
      !s._pNode->appendAttribute(spTex.get()))
    return GxErrorState::rethrowError();
  return true;
}

}  // namespace

bool SweptVolumeSimplifier::_generateSliceImage(int w, int h, int iAxis, int iIndex,
                                                const unsigned char* pData) {
  const char* const op = "_generateSliceImage";
  if (!_bGenSliceImage) return true;
  if (!checkNodeAndGrid(*this, op, false)) return false;
  // Modes 1, 3 and 4 read packed 24-bit depth with 8-bit stencil; the others
  // give one byte per pixel.
  const int pixelType = (_uRenderMode == 1 || _uRenderMode == 3 || _uRenderMode == 4)
                            ? GxImageDescriptor::GX_PIXEL_DEPTH24_STENCIL8
                            : GxImageDescriptor::GX_PIXEL_LUMINANCE8;
  return emitSliceImage(*this, op, w, h, iAxis, iIndex, pData, pixelType);
}

bool SweptVolumeSimplifier::_generateAxisSliceImage(int iAxis, int w, int h) {
  const char* const op = "_generateAxisSliceImage";
  if (!_bGenSliceImage) return true;
  if (!checkNodeAndGrid(*this, op, false)) return false;
  if (!_pRC) return GxErrorState::throwStdError(kClassName, op, "_pRC", GX_SEV_INTERNAL);
  if (!_pCamera) return GxErrorState::throwStdError(kClassName, op, "_pCamera", GX_SEV_INTERNAL);
  if (iAxis < 0 || iAxis > 5)
    return GxErrorState::throwStdError(kClassName, op, "iAxis >= 0 && iAxis < 6", GX_SEV_ARGUMENT);

  // Slice 0 of a grid of 2 points along the view spans the whole box; it is
  // drawn as any slice is, on a cleared depth buffer. The camera's own grid
  // size is put back afterwards.
  const GxFixedVec<int, 3> viSaved = _pCamera->gridSize();
  GxFixedVec<int, 3> viOne = _viGridSize;
  viOne[iAxis / 2] = 2;
  if (!_pRC->setViewport(0, 0, w, h) || !_pCamera->setAxis(SweptVolumeCamera::SweepAxis(iAxis)) ||
      !_pCamera->setGridSize(viOne))
    return GxErrorState::rethrowError();
  const bool bDrawn = _pRC->clear(GxRenderContext::eDepthBuffer) && _renderSlice(0);
  _pCamera->setGridSize(viSaved);
  if (!bDrawn) return GxErrorState::rethrowError();

  // A buffer of its own: the renderer's slice buffers hold passes in flight
  // (and the pointers to them) while the image is drawn.
  std::size_t cbNeeded = 0;
  if (!GxRenderContext::readBackSize(w, h, GxRenderContext::eFormatDepth,
                                     GxRenderContext::eTypeUByte, cbNeeded))
    return GxErrorState::rethrowError();
  GxVec<unsigned char> vBuf;
  if (!vBuf.setLength(std::max<std::size_t>(_cbSlice, cbNeeded)))
    return GxErrorState::rethrowError();
  if (!_pRC->readPixels(0, 0, w, h, GxRenderContext::eDepthBuffer, GxRenderContext::eFormatDepth,
                        GxRenderContext::eTypeUByte, vBuf.data(), vBuf.length()))
    return GxErrorState::rethrowError();
  // The read gives one byte per pixel whatever the render mode.
  return emitSliceImage(*this, op, w, h, iAxis, 0, vBuf.data(),
                        GxImageDescriptor::GX_PIXEL_LUMINANCE8);
}

bool SweptVolumeSimplifier::_generateWorkSpaceGridPointSet() {
  const char* const op = "_generateWorkSpaceGridPointSet";
  if (!_bGenWSGPointSet) return true;
  if (!checkNodeAndGrid(*this, op, true)) return false;
  const int n[3] = {_viGridSize[0], _viGridSize[1], _viGridSize[2]};
  const std::int64_t aiOffset[6] = {
      1, -1, n[0], -n[0], std::int64_t(n[0]) * n[1], -std::int64_t(n[0]) * n[1]};
  Prims pts(1), segs(2);

  // The points by their crossings.
  std::int64_t i = 0;
  bool bOk = forEachPoint(*this, [&](int x, int y, int z, const GxGridPoint& gp) {
    const int c[3] = {x, y, z};
    const float* pColour = nullptr;
    bool bAny = false;
    for (int d = 0; d < 6; ++d) {
      if (gp.e[d] == 255) continue;
      bAny = true;
      const int a = d / 2, step = (d & 1) ? -1 : 1;
      const bool bNeighbour = c[a] + step >= 0 && c[a] + step < n[a];
      if (bNeighbour && _vGrid[std::size_t(i + aiOffset[d])].e[d ^ 1] == 255) {
        pColour = kBlack;
        break;
      }
    }
    if (!pColour && ((gp.e[0] == 0 && gp.e[1] == 0) || (gp.e[2] == 0 && gp.e[3] == 0) ||
                     (gp.e[4] == 0 && gp.e[5] == 0)))
      pColour = kRed;
    if (!pColour && bAny) pColour = kPurple;
    ++i;
    return !pColour || pts.point(float(x), float(y), float(z), pColour);
  });

  // Every crossing as a segment along its edge, with a green point where it
  // lies (a short green-to-grey stub for a crossing at the point itself).
  bOk = bOk && forEachPoint(*this, [&](int x, int y, int z, const GxGridPoint& gp) {
          const float p[3] = {float(x), float(y), float(z)};
          for (int d = 0; d < 6; ++d) {
            if (gp.e[d] == 255) continue;
            const float f = gp.e[d] / 254.0f;
            const float* u = kDirTable[d];
            const float q[3] = {p[0] + f * u[0], p[1] + f * u[1], p[2] + f * u[2]};
            if (!segs.segment(p, kGrey, q, kWhite)) return false;
            if (f == 0.0f) {
              const float r[3] = {p[0] + 0.01f * u[0], p[1] + 0.01f * u[1], p[2] + 0.01f * u[2]};
              if (!segs.segment(p, kGreen, r, kGrey)) return false;
            } else if (!pts.point(q[0], q[1], q[2], kGreen)) {
              return false;
            }
          }
          return true;
        });
  // The grid's axes at the origin.
  const float o[3] = {0, 0, 0};
  bOk = bOk && segs.segment(o, kRed, kDirTable[0], kRed) &&
        segs.segment(o, kGreen, kDirTable[2], kGreen) &&
        segs.segment(o, kBlue, kDirTable[4], kBlue);
  if (!bOk) return false;

  Gx::SharedPtr<GxVertexShape> spPts, spSegs;
  if (!makeSet(*this, op, true, "Allocation failed: pPointSet = new GxPointSet(eBinding)", "pPtTM",
               5.0f, pts, spPts) ||
      !makeSet(*this, op, false, "Allocation failed: pPlineSet = new GxPolylineSet(eBinding)",
               "pPlineTM", 0.0f, segs, spSegs))
    return false;
  return attach(*this, {spPts.get(), spSegs.get()});
}

bool SweptVolumeSimplifier::_generatePatchedPointSet() {
  const char* const op = "_generatePatchedPointSet";
  if (!_bGenPatchedVis) return true;
  if (!checkNodeAndGrid(*this, op, true)) return false;
  Prims pts(1), segs(2);
  for (const GxFixedVec<int, 4>& rec : _vPatchedEdges) {
    // Records that name no point or direction of this grid are skipped.
    const int d = rec[1];
    if (rec[0] < 0 || std::size_t(rec[0]) >= _vGrid.length() || d < 0 || d > 5) continue;
    float p[3];
    gridCoords(_viGridSize, std::size_t(rec[0]), p);
    if ((unsigned(rec[2]) & _uWhichPatchPts) != 0 && !pts.point(p[0], p[1], p[2], kOrange))
      return false;
    const unsigned v = _vGrid[std::size_t(rec[0])].e[d];
    if (v < 255) {
      const float f = v / 254.0f;
      const float q[3] = {p[0] + f * kDirTable[d][0], p[1] + f * kDirTable[d][1],
                          p[2] + f * kDirTable[d][2]};
      if (!segs.segment(p, kOrange, q, kWhite)) return false;
    }
  }
  Gx::SharedPtr<GxVertexShape> spPts, spSegs;
  if (!makeSet(*this, op, true, "Allocation failed: pPatchedPSet = new GxPointSet(eBinding)",
               "pTopoMesh", 5.0f, pts, spPts) ||
      !makeSet(*this, op, false, "Allocation failed: pPatchedLSet = new GxPolylineSet(eBinding)",
               "pTopoMesh", 0.0f, segs, spSegs))
    return false;
  return attach(*this, {spPts.get(), spSegs.get()});
}

bool SweptVolumeSimplifier::_generateMultiResWSGPointSet() {
  const char* const op = "_generateMultiResWSGPointSet";
  if (!_bGenMultiResWSGPointSet) return true;
  if (!checkNodeAndGrid(*this, op, true)) return false;
  Prims pts(1);
  const bool bOk = forEachPoint(*this, [&](int x, int y, int z, const GxGridPoint& gp) {
    if (gp.e[7] == 11) return pts.point(float(x), float(y), float(z), kRed);
    if (gp.e[7] == 12) return pts.point(float(x), float(y), float(z), kYellow);
    return true;
  });
  if (!bOk) return false;
  Gx::SharedPtr<GxVertexShape> spPts;
  if (!makeSet(*this, op, true, "Allocation failed: pLowPointSet = new GxPointSet(eBinding)",
               "pTopoMesh", 3.0f, pts, spPts))
    return false;
  return attach(*this, {spPts.get()});
}

bool SweptVolumeSimplifier::_generateClassificationPointSet() {
  const char* const op = "_generateClassificationPointSet";
  if (!_bGenClassifyPointSet) return true;
  if (!checkNodeAndGrid(*this, op, true)) return false;
  Prims pts(1), bad(1);
  bool bOk = forEachPoint(*this, [&](int x, int y, int z, const GxGridPoint& gp) {
    const int iClass = gp.e[6] & 3;
    if (iClass == 2) return pts.point(float(x), float(y), float(z), kYellow);
    if (iClass == 0) return pts.point(float(x), float(y), float(z), kRed);
    return true;
  });
  for (std::size_t k = 0; bOk && k < _vBadClassifyPts.length(); ++k) {
    const GxFixedVec<int, 3>& c = _vBadClassifyPts[k];
    bOk = bad.point(float(c[0]), float(c[1]), float(c[2]), kRed);
  }
  if (!bOk) return false;
  Gx::SharedPtr<GxVertexShape> spPts, spBad;
  if (!makeSet(*this, op, true, "Allocation failed: pPointSet = new GxPointSet(eBinding)", "pPtTM",
               3.0f, pts, spPts))
    return false;
  if (!_vBadClassifyPts.isEmpty() &&
      !makeSet(*this, op, true, "Allocation failed: pBadClassifyPSet = new GxPointSet(eBinding)",
               "pTopoMesh", 5.0f, bad, spBad))
    return false;
  return attach(*this, {spPts.get(), spBad.get()});
}

namespace {

// One shape of the pick target: the shape and the inverse of the matrix that
// places it in the model (p * T * P for active transform T and pose P).
struct PickTarget {
  const GxShape* pShape;
  GxSquareMatrix<double, 4> xToMesh;
};

// The hits along the model ray o + t*u, t > 0, counted over all targets: the
// ray is cast again from just beyond each hit until nothing further is hit.
// Hits of several shapes (or poses) at one place count once.
bool countHits(const GxVec<PickTarget>& targets, const double o[3], const double u[3], double dEps,
               int& nHits) {
  nHits = 0;
  double tStart = 0, tLast = -1;
  for (;;) {
    const double from[3] = {o[0] + tStart * u[0], o[1] + tStart * u[1], o[2] + tStart * u[2]};
    double tBest = -1;
    for (const PickTarget& tg : targets) {
      const GxSquareMatrix<double, 4>& M = tg.xToMesh;
      GxFixedVec<float, 3> f, d;
      for (int c = 0; c < 3; ++c) {
        f[c] = float(from[0] * M[0][c] + from[1] * M[1][c] + from[2] * M[2][c] + M[3][c]);
        d[c] = float(u[0] * M[0][c] + u[1] * M[1][c] + u[2] * M[2][c]);
      }
      bool bHit = false;
      float fDist = 0;
      if (!tg.pShape->pick(f, d, 0.01f, bHit, fDist)) return GxErrorState::rethrowError();
      if (bHit && (tBest < 0 || fDist < tBest)) tBest = fDist;
    }
    if (tBest < 0) return true;
    const double tHit = tStart + tBest;
    // A hit no further than the last one (the same plane found again after
    // rounding) is not new.
    if (tLast >= 0 && tHit <= tLast + 0.5 * dEps) return true;
    ++nHits;
    tLast = tHit;
    tStart = tHit + dEps;
  }
}

}  // namespace

// The pick target is the run's generators placed at each of their poses:
// every active shape of every generator at every pose of its sweep path,
// so that the tags tell which grid points lie inside the parts the grid was
// rendered from. Without generators (for instance on a loaded grid) nothing
// is hit and every untagged interior point gets the tag 3.
bool SweptVolumeSimplifier::_generatePickParityPointTag() {
  const char* const op = "_generatePickParityPointTag";
  if (!_bGenPickParityPointTag) return true;
  const GxFixedVec<int, 3>& n = _viGridSize;
  if (n[0] < 1 || n[1] < 1 || n[2] < 1 ||
      _vGrid.length() != std::uint64_t(n[0]) * std::uint64_t(n[1]) * std::uint64_t(n[2]))
    return GxErrorState::throwStdError(kClassName, op, "_vGrid.length() == nx * ny * nz",
                                       GX_SEV_INTERNAL);

  GxVec<PickTarget> targets;
  for (int g = 0; g < _nGen; ++g) {
    const std::size_t ig = std::size_t(g);
    if (ig >= _vvfTessParams.length() || ig >= _vspSweepPath.length() ||
        ig >= _vvspActShapes.length())
      break;
    const SweepPath* pPath = _vspSweepPath[ig].get();
    if (!pPath) continue;
    for (float fT : _vvfTessParams[ig]) {
      GxSquareMatrix<double, 4> P;
      if (!pPath->evaluate(double(fT), P)) return GxErrorState::rethrowError();
      for (std::size_t k = 0; k < _vvspActShapes[ig].length(); ++k) {
        const GxShape* pShape = _vvspActShapes[ig][k].get();
        if (!pShape) continue;
        const GxSquareMatrix<double, 4> T =
            ig < _vvActXforms.length() && k < _vvActXforms[ig].length()
                ? _vvActXforms[ig][k]
                : GxSquareMatrix<double, 4>();
        bool bSingular = false;
        const GxSquareMatrix<double, 4> xInv = (T * P).inverse(&bSingular);
        if (bSingular) continue;  // a flattened shape encloses nothing
        if (!targets.append(PickTarget{pShape, xInv})) return GxErrorState::rethrowError();
      }
    }
  }

  // Grid to model: grid point (i, j, k) at min + (i*sx, j*sy, k*sz); the
  // rays run along the model direction of the grid's +X axis, (sx, 0, 0),
  // so that ray lengths count in grid spacings.
  double s[3], m[3];
  for (int a = 0; a < 3; ++a) {
    m[a] = _xGridBbox.min[a];
    s[a] = n[a] > 1 ? (double(_xGridBbox.max[a]) - _xGridBbox.min[a]) / (n[a] - 1) : 1.0;
  }
  if (!(s[0] > 0) || !std::isfinite(s[0]))
    return GxErrorState::throwStdError(kClassName, op, "sx > 0", GX_SEV_INTERNAL);
  const double uPos[3] = {s[0], 0, 0}, uNeg[3] = {-s[0], 0, 0};
  // Steps past a hit: 1e-5 spacings, or more where float coordinates of the
  // box's size cannot resolve that (a smaller step would find the same hit
  // again).
  double dMaxAbs = 1;
  for (int a = 0; a < 3; ++a)
    dMaxAbs = std::max(
        {dMaxAbs, std::fabs(double(_xGridBbox.min[a])), std::fabs(double(_xGridBbox.max[a]))});
  const double dEps = std::max(1e-5, 64.0 * FLT_EPSILON * dMaxAbs / s[0]);

  const std::size_t nx = std::size_t(n[0]), nxy = nx * std::size_t(n[1]);
  for (int z = 1; z + 1 < n[2]; ++z)
    for (int y = 1; y + 1 < n[1]; ++y)
      for (int x = 1; x + 1 < n[0]; ++x) {
        GxGridPoint& gp = _vGrid[std::size_t(x) + nx * std::size_t(y) + nxy * std::size_t(z)];
        if (gp.e[7] != 0) continue;
        const double o[3] = {m[0] + x * s[0], m[1] + y * s[1], m[2] + z * s[2]};
        int nPos = 0;
        if (!countHits(targets, o, uPos, dEps, nPos)) return false;
        if (nPos == 0) {
          // Nothing lies further along +X: the rest of the row is outside.
          for (int r = x; r + 1 < n[0]; ++r)
            _vGrid[std::size_t(r) + nx * std::size_t(y) + nxy * std::size_t(z)].e[7] = 3;
          break;
        }
        std::uint8_t uParity = std::uint8_t(nPos & 1);
        if (uParity) {
          int nNeg = 0;
          if (!countHits(targets, o, uNeg, dEps, nNeg)) return false;
          uParity = std::uint8_t(uParity & (nNeg & 1));
        }
        gp.e[7] = uParity;
      }
  return true;
}

}  // namespace Gx
