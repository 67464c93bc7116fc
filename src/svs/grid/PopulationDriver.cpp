// The grid-population stage: the workspace grid is allocated, every pair of
// consecutive poses of every moving shape gets its ruled surface (strips of
// the feature edges, faces on the envelope), packed into triangle-strip
// shapes of bounded size, and the shapes are rendered into the grid in
// batches of _cRuledShapesPerRenderPass together with, in the first batch
// only, every generator at its end poses.
#include <algorithm>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/scene/GxDrawStyle.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxShape.h"
#include "host/scene/GxTriStripSet.h"
#include "host/scene/mesh/GxGeomBinding.h"
#include "host/scene/mesh/GxLineStripTopoMesh.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "host/scene/mesh/GxTriStripTopoMesh.h"
#include "svs/SweptVolumeSimplifier.h"
#include "svs/grid/RuledSurfaceGeometry.h"
#include "sweep/SweepPath.h"

namespace Gx {

namespace {

// Intervals of one window of poses.
constexpr int kWindowIntervals = 5;

// The mesh of shape k of generator g, refused when missing or empty. A mesh
// with primitives but no vertex records is refused here too, before the
// pose count per ruled shape is computed from its record count.
bool shapeMesh(GxShape* pShape, const char* op, GxTopoMesh*& pTopoMesh) {
  // Cleared first, so that a null shape needs no error of its own: it skips getTopoMesh and fails
  // the null test below.
  pTopoMesh = nullptr;
  if (pShape && !pShape->getTopoMesh(pTopoMesh)) return GxErrorState::rethrowError();
  if (!pTopoMesh)
    return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, op, "pTopoMesh",
                                       GX_SEV_INTERNAL);
  if (pTopoMesh->numPrims() <= 0)
    return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, op,
                                       "pTopoMesh->numPrims() > 0", GX_SEV_INTERNAL);
  if (pTopoMesh->numVtxRecs() <= 0)
    return GxErrorState::throwStdError(SweptVolumeSimplifier::kClassName, op,
                                       "pTopoMesh->numVtxRecs() > 0", GX_SEV_INTERNAL);
  return true;
}

// Pose intervals per ruled shape: the vertex data of a chunk stay within
// _cMaxTempShapeSize bytes, and at least one interval.
int posesPerShape(const GxTopoMesh& mesh) {
  const GxVertexRecordPool* pPool = mesh.vtxRecPool();
  const std::uint64_t f = static_cast<std::uint64_t>(pPool ? pPool->floatsPerRecord() : 3);
  const std::uint64_t n = static_cast<std::uint64_t>(mesh.numVtxRecs());
  // One pose takes 4 * f * n bytes. With 3 floats per record and 1000 records that is 12000 bytes,
  // so a limit of 1200000 bytes would give 100 intervals.
  const std::uint64_t P = SweptVolumeSimplifier::_cMaxTempShapeSize / (4 * f * n);
  // A mesh too large for the limit gives a quotient of 0, which is raised to 1: the chunk loop
  // advances by this value and the chunk count divides by it. The upper bound keeps the result
  // within int.
  return static_cast<int>(std::clamp<std::uint64_t>(P, 1, 1u << 30));
}

// Read access to the mesh whose edges are swept; released on every path.
struct ReadAccess {
  const GxTopoMesh* pMesh = nullptr;
  GxTopoMesh::Internals in;
  bool bHeld = false;
  // The flag is set only after success, so releasing after a failed acquire does nothing.
  bool acquire() {
    if (!pMesh->acquireInternals(in)) return false;
    bHeld = true;
    return true;
  }
  // May be called more than once. The explicit release before a batch is rendered and the one in
  // the destructor do not release the mesh twice.
  void release() {
    if (bHeld) pMesh->releaseInternals(in);
    bHeld = false;
  }
  ~ReadAccess() { release(); }
};

}  // namespace

// Turns the strips in the working mesh into a shape of the current batch, then empties the working
// mesh for the next chunk. The shape gets a copy because the caller goes on filling the same
// pDstMesh.
bool SweptVolumeSimplifier::_finishRuledShape(GxTopoMesh* pDstMesh) {
  const char* const op = "_createRuledSurfaces";
  Gx::SharedPtr<GxTopoMesh> spCopy;
  if (!pDstMesh->copy(spCopy, true) || !spCopy)
    return GxErrorState::throwStdError(kClassName, op, "pTM", GX_SEV_INTERNAL);
  Gx::SharedPtr<GxTriStripSet> spTss(new GxTriStripSet(GX_GEOMBIND_VTXCOORD3));
  if (!spTss)
    return GxErrorState::throwStdError(
        kClassName, op, "Allocation failed: pTss = new GxTriStripSet(eBinding)", GX_SEV_MEMORY);
  if (!spTss->setTopoMesh(spCopy.get())) return GxErrorState::rethrowError();
  if (!_vspRuledShapes.append(Gx::SharedPtr<GxShape>(spTss.get())))
    return GxErrorState::rethrowError();
  // The sum runs over the batch. _populateWorkspaceGrid compares it with the maximum so far and
  // sets it back to zero.
  _uBatchRuledBytes += spCopy->_memSize();
  if (!_memoryStillGranted(op)) return false;
  // A strip of v indices makes v - 2 triangles, so two strips with 14 indices together count as
  // 10.
  _xPerfCounters.nRuledTris +=
      static_cast<std::uint32_t>(spCopy->numVtxIndices() - 2 * spCopy->numPrims());
  if (_bExportRuledSurface && _pNode) {
    GxDrawStyle* pStyle = new GxDrawStyle();
    pStyle->setTwoSidedLighting(true);
    if (!spTss->appendAttribute(pStyle) || !_pNode->addChild(spTss.get()))
      return GxErrorState::rethrowError();
  }
  // The record pool must be emptied along with the strips: the next chunk writes its positions
  // from the start of the pool and does not use the first index that allocate returns.
  if (!pDstMesh->clear() || !pDstMesh->vtxRecPool()->clear()) return GxErrorState::rethrowError();
  return true;
}

// Passes over the moving shapes twice, first to count the ruled shapes for the progress totals,
// then to build them. Each shape's poses are cut into chunks, each chunk becomes one ruled shape,
// and a full batch is rendered before building goes on. An error return leaves _bGridReady false.
bool SweptVolumeSimplifier::_createRuledSurfaces() {
  const char* const op = "_createRuledSurfaces";
  // The later stages run only on a grid that a population (or a load) completed.
  _bGridReady = false;
  _startStageCounters(GxSweepPerfCounters::kCreateRuledSurfaces);
  // Preparing and populating run nested inside this stage. Their totals are noted here so that
  // only the time they add during this call is taken off at the end.
  const double dPrepareBefore = _xPerfCounters.dPrepareRenderableGeom;
  const double dPopulateBefore = _xPerfCounters.dPopulateWorkspaceGrid;
  _uBatchRuledBytes = 0;

  auto numPoses = [&](std::size_t g) {
    return g < _vvfTessParams.length() ? static_cast<int>(_vvfTessParams[g].length()) : 0;
  };
  const std::size_t nGen = std::min(_vvspActShapes.length(), _vspSweepPath.length());

  // 1. Ruled shapes to build.
  int cTotalRuledShapes = 0;
  for (std::size_t g = 0; g < nGen; ++g) {
    const int T = numPoses(g);
    // One pose has no interval to sweep. Such a generator reaches the grid only through its end
    // pose.
    if (T <= 1) continue;
    for (const Gx::SharedPtr<GxShape>& sp : _vvspActShapes[g]) {
      GxTopoMesh* pTopoMesh = nullptr;
      if (!shapeMesh(sp.get(), op, pTopoMesh)) return false;
      const int P = posesPerShape(*pTopoMesh);
      // This is (T - 1) / P rounded up. With T = 12 poses and P = 5 there are 11 intervals, and (5
      // + 12 - 2) / 5 gives 3 chunks.
      cTotalRuledShapes += (P + T - 2) / P;
    }
  }

  // 2. The phase: ruled shapes (and the end), slices drawn (and populations).
  const int nPopulations = std::max(
      1, (cTotalRuledShapes + _cRuledShapesPerRenderPass - 1) / _cRuledShapesPerRenderPass);
  // The number of populations above is rounded up as well: at 8 shapes per pass, 17 shapes take 3
  // populations and 16 take 2. No shapes at all still take one, for the end poses.
  const int nSlicesPerPopulation = 2 * (_viGridSize[0] + _viGridSize[1] + _viGridSize[2]) - 5;
  // The one extra step in the first total is tallied after the last batch.
  if (!_beginNewProgressPhase(kPhasePopulateGrid,
                              {cTotalRuledShapes + 1, 0, nSlicesPerPopulation * nPopulations, 0}))
    return GxErrorState::rethrowError();

  // 3. The grid.
  if (!_allocateWSG()) return GxErrorState::rethrowError();

  // 4. Working meshes.
  Gx::SharedPtr<GxPolygonTopoMesh> pSrcMesh(new GxPolygonTopoMesh(GX_GEOMBIND_VTXCOORD3));
  if (!pSrcMesh)
    return GxErrorState::throwStdError(
        kClassName, op, "Allocation failed: pSrcMesh = new GxPolygonTopoMesh(eBinding)",
        GX_SEV_MEMORY);
  Gx::SharedPtr<GxTriStripTopoMesh> pDstMesh(new GxTriStripTopoMesh(GX_GEOMBIND_VTXCOORD3));
  if (!pDstMesh)
    return GxErrorState::throwStdError(
        kClassName, op, "Allocation failed: pDstMesh = new GxTriStripTopoMesh(eBinding)",
        GX_SEV_MEMORY);
  if (!pSrcMesh->setUniformPrimSize(3)) return GxErrorState::rethrowError();

  GxVec<int> viEdges;
  GxVec<GxFixedVec<float, 3>> vNormals;
  // A window of five intervals touches six poses. Slot i holds the normals at pose w + i of the
  // current window.
  GxVec<GxFixedVec<float, 3>> avWinNormals[kWindowIntervals + 1];
  GxVec<std::uint8_t> vuFlags;
  GxVec<GxSquareMatrix<float, 4>> vPoseMtx;
  EdgeSplits splits;
  int cTotalRuledShapesComputed = 0;

  // 5. Every moving shape of every generator.
  for (std::size_t g = 0; g < nGen; ++g) {
    const int T = numPoses(g);
    if (T <= 1) continue;
    const SweepPath* pPath = _vspSweepPath[g].get();
    // A missing path is an error for a moving generator, although _drawGeneratorEndPoses passes
    // over it silently: without it there are no pose matrices.
    if (!pPath)
      return GxErrorState::throwStdError(kClassName, op, "_vspSweepPath[g]", GX_SEV_INTERNAL);
    const Gx::SharedPtrVec<GxShape>& shapes = _vvspActShapes[g];
    for (std::size_t k = 0; k < shapes.length(); ++k) {
      // 2. The shape's mesh, as triangles or line strips.
      GxTopoMesh* pTopoMesh = nullptr;
      if (!shapeMesh(shapes[k].get(), op, pTopoMesh)) return false;
      GxUInt64 eTmpBind = 0;
      // The sweep below reads three floats per vertex record, so a mesh without three-coordinate
      // positions is refused before its data are touched.
      if (!(pTopoMesh->getBindings(eTmpBind) && (eTmpBind & GX_GEOMBIND_VTXCOORD3)))
        return GxErrorState::throwStdError(
            kClassName, op,
            "pTopoMesh->getBindings(eTmpBind) && (eTmpBind & GX_GEOMBIND_VTXCOORD3)",
            GX_SEV_ARGUMENT);
      // Computed from the same mesh as in the counting pass, so that the number of chunks built
      // agrees with the number announced.
      const int P = posesPerShape(*pTopoMesh);
      // The count comes from the shape's own mesh, but for triangles the positions are read from
      // pSrcMesh. Each conversion below must therefore keep the shape's vertex records and their
      // numbering.
      const int n = pTopoMesh->numVtxRecs();
      // Everything but line strips is taken for triangles at first. The last branch below refuses
      // a mesh that is neither strips nor polygons.
      const bool bTriangles = !pTopoMesh->isA(GxLineStripTopoMesh::classTypeID());
      ReadAccess read;
      if (pTopoMesh->isA(GxTriStripTopoMesh::classTypeID())) {
        if (!pSrcMesh->convertFromTriStrips(*static_cast<GxTriStripTopoMesh*>(pTopoMesh)))
          return GxErrorState::rethrowError();
      } else if (pTopoMesh->isA(GxPolygonTopoMesh::classTypeID())) {
        const auto* pPoly = static_cast<GxPolygonTopoMesh*>(pTopoMesh);
        if (pPoly->uniformPrimSize() == 3) {
          if (!pSrcMesh->assign(*pPoly)) return GxErrorState::rethrowError();
        } else {
          // Polygons of other sizes are swept as their triangle fans, over
          // the shape's own vertex records.
          GxVec<int> viCorners;
          GxVec<int> viStarts;
          if (!pPoly->getTriangles(viCorners) || !pSrcMesh->clear() ||
              !pSrcMesh->setVtxRecPool(pPoly->vtxRecPool()) || !pSrcMesh->setUniformPrimSize(3))
            return GxErrorState::rethrowError();
          // The start offsets need one entry more than there are triangles, to close the last one:
          // two triangles give 0, 3, 6. If there are none, nothing is added and the test of nPrims
          // below refuses the mesh.
          const int nTris = static_cast<int>(viCorners.length() / 3);
          for (int t = 0; t <= nTris; ++t)
            if (!viStarts.append(3 * t)) return GxErrorState::rethrowError();
          if (nTris > 0 && !pSrcMesh->addPrimitives(0, nTris, viStarts.data(), viCorners.data()))
            return GxErrorState::rethrowError();
        }
      } else if (!bTriangles) {
      } else {
        return GxErrorState::throwStdError(kClassName, op, "pReadAcquiredTM", GX_SEV_INTERNAL);
      }
      if (bTriangles) {
        // The edges to sweep and the normals are found once per shape in its own coordinates, and
        // all its chunks reuse them. Normals are brought to each pose later, window by window.
        if (!_createMinimalPolylineSet(pSrcMesh.get(), viEdges, vNormals))
          return GxErrorState::rethrowError();
        read.pMesh = pSrcMesh.get();
      } else {
        if (!_createMinimalPolylineSet(static_cast<GxLineStripTopoMesh*>(pTopoMesh), viEdges,
                                       vNormals))
          return GxErrorState::rethrowError();
        read.pMesh = pTopoMesh;
      }
      // Must come before the access is acquired, because the opposite half-edges are read through
      // the pointers that acquiring hands out.
      if (bTriangles && !pSrcMesh->ensureTopology()) return GxErrorState::rethrowError();
      if (!read.acquire()) return GxErrorState::rethrowError();
      if (read.in.nPrims <= 0)
        return GxErrorState::throwStdError(kClassName, op, "rInt.nPrims > 0", GX_SEV_INTERNAL);
      if (bTriangles && !vuFlags.setLength(static_cast<std::size_t>(read.in.nPrims), 0))
        return GxErrorState::rethrowError();

      // The pose matrices T * P(t_j), in double, then as floats.
      const GxSquareMatrix<double, 4> xShape =
          g < _vvActXforms.length() && k < _vvActXforms[g].length() ? _vvActXforms[g][k]
                                                                    : GxSquareMatrix<double, 4>();
      if (!vPoseMtx.setLength(static_cast<std::size_t>(T))) return GxErrorState::rethrowError();
      for (int j = 0; j < T; ++j) {
        GxSquareMatrix<double, 4> xPath;
        if (!pPath->evaluate(static_cast<double>(_vvfTessParams[g][j]), xPath))
          return GxErrorState::rethrowError();
        // The product is formed in double and rounded once. Points are row vectors here, so the
        // left factor, the shape's own transform, applies first and the path pose second.
        vPoseMtx[j] = GxSquareMatrix<float, 4>(xShape * xPath);
      }

      // 3. Chunks of at most P intervals.
      int nRuledShapesInCurrSweptShape = 0;
      // Neighbouring chunks share a pose: with T = 12 and P = 5 they cover poses 0 to 5, 5 to 10
      // and 10 to 11. Both sides of a seam are placed with the same matrix, so the ruled shapes
      // meet there.
      for (int j0 = 0; j0 < T - 1; j0 += P) {
        const int j1 = std::min(j0 + P, T - 1);
        // Filled anew for each chunk, since rendering a batch at the end of the loop body releases
        // and reacquires the mesh, and pointers from before that must not be used again.
        RuledSource src;
        if (bTriangles) {
          src.paiHEdgeVtx = read.in.paiHEdgeVtx;
          src.paiOppHEdges = read.in.paiOppHEdges;
          src.nTris = read.in.nPrims;
        } else {
          src.paiLineVtx = read.in.paiVtxIndices;
        }
        const float* pafSrc = read.in.pafVtxCoords;
        // Long edges that twist between poses are cut so that the flat
        // triangles of their quads stay within a quarter of the motion's
        // share of the tolerance of the surface the edge sweeps (the chords
        // of the poses take the whole share).
        if (!splits.plan(src, viEdges, pafSrc, vPoseMtx.data(), j0, j1, 0.25f * _fPathTol))
          return GxErrorState::rethrowError();
        // Each pose owns a block of nStride records, the n mesh vertices first and the cut points
        // after them. With n = 100 and nInner = 20, vertex 7 at pose j0 + 2 is record 2 * 120 + 7
        // = 247. The cuts have to be planned before allocating because they decide the block size.
        const int nStride = n + splits.nInner;
        GxVertexRecordPool* pPool = pDstMesh->vtxRecPool();
        int iFirst = 0;
        if (!pPool->allocate(nStride * (j1 - j0 + 1), &iFirst)) return GxErrorState::rethrowError();
        GxVertexRecordPool::Internals pin;
        if (!pPool->acquireInternals(pin)) return GxErrorState::rethrowError();
        // Writes the first n records of each pose's block, with the translation taken from row 3
        // of the matrix. The offsets are computed in 64 bits, as poses times records can outgrow
        // int.
        for (int j = j0; j <= j1; ++j) {
          const GxSquareMatrix<float, 4>& M = vPoseMtx[j];
          float* pDst = pin.pafVtxCoords + 3 * static_cast<std::int64_t>(j - j0) * nStride;
          for (int v = 0; v < n; ++v, pDst += 3) {
            const float* p = pafSrc + 3 * static_cast<std::int64_t>(v);
            for (int c = 0; c < 3; ++c)
              pDst[c] = p[0] * M[0][c] + p[1] * M[1][c] + p[2] * M[2][c] + M[3][c];
          }
        }
        // The loop above leaves the records from n to nStride - 1 of each block unwritten. They
        // are filled here, once the mesh vertices are in the pool.
        splits.place(src, viEdges, pin.pafVtxCoords, n, j0, j1);
        // The pool access has no guard object like ReadAccess, so this early exit has to release
        // it by hand.
        if (!_memoryStillGranted(op)) {
          pPool->releaseInternals(pin);
          return false;
        }

        // 4. Windows of at most five intervals.
        bool bOk = true;
        // Windows share their boundary pose as chunks do: poses 10 to 18 are handled as 10 to 15
        // and 15 to 18. The normals at pose 15 are computed again for the second window, where
        // they belong in slot 0.
        for (int w = j0; bOk && w < j1; w += kWindowIntervals) {
          RuledWindow win;
          win.pafPos = pin.pafVtxCoords;
          win.n = n;
          win.nStride = nStride;
          win.j0 = j0;
          win.w = w;
          win.wEnd = std::min(w + kWindowIntervals, j1);
          win.avNormals = avWinNormals;
          if (bTriangles)
            for (int j = win.w; bOk && j <= win.wEnd; ++j)
              bOk = _transformNormals(avWinNormals[j - w], vNormals, vPoseMtx[j]);
          bOk = bOk &&
                addEdgeStrips(*pDstMesh, src, win, viEdges, _xPerfCounters.nRuledSplits, &splits);
          // Line strips have no triangles and add edge strips only.
          if (bOk && bTriangles) bOk = addEnvelopeFaces(*pDstMesh, src, win, vuFlags);
        }
        // Released before the result is tested, so that success and failure both pass through it,
        // and before _finishRuledShape copies and clears the mesh that owns the pool.
        pPool->releaseInternals(pin);
        if (!bOk) return GxErrorState::rethrowError();

        // 5. The ruled shape joins the batch; a full batch is rendered.
        if (!_finishRuledShape(pDstMesh.get())) return false;
        ++nRuledShapesInCurrSweptShape;
        ++cTotalRuledShapesComputed;
        if (static_cast<int>(_vspRuledShapes.length()) >= _cRuledShapesPerRenderPass) {
          // For line strips the mesh held is the shape's own, and the first batch draws that very
          // shape at its end poses. The access is therefore given up while the batch is rendered.
          read.release();
          if (!_prepareRenderableGeom() || !_populateWorkspaceGrid())
            return GxErrorState::rethrowError();
          // The end poses are in the grid after the first batch that succeeds, so later batches
          // carry ruled shapes only.
          _bDrawEndPoses = false;
          if (!read.acquire()) return GxErrorState::rethrowError();
        }
        if (!_tallyProgress(kPhasePopulateGrid, {1, 0, 0, 0})) return GxErrorState::rethrowError();
      }
      // The progress total and the number of populations rest on the counting pass, so a
      // difference between the two passes is an error and not merely a wrong display.
      if (nRuledShapesInCurrSweptShape != (P + T - 2) / P)
        return GxErrorState::throwStdError(
            kClassName, op, "nRuledShapesInCurrSweptShape == cRuledShapesInCurrSweptShape",
            GX_SEV_INTERNAL);
    }
  }
  if (cTotalRuledShapesComputed != cTotalRuledShapes)
    return GxErrorState::throwStdError(
        kClassName, op, "cTotalRuledShapesComputed == cTotalRuledShapes", GX_SEV_INTERNAL);

  // 7. The last batch (the end poses when nothing moves).
  if (!_prepareRenderableGeom() || !_populateWorkspaceGrid()) return GxErrorState::rethrowError();
  // If the last full batch took all the shapes, the two calls above found nothing to draw and
  // returned at once, without counting another population.
  _bDrawEndPoses = false;
  if (!_tallyProgress(kPhasePopulateGrid, {1, 0, 0, 0})) return GxErrorState::rethrowError();

  _xPerfCounters.uGridBytes = 8ull * _vGrid.length();
  double dStage = 0.0;
  _finishStageCounters(GxSweepPerfCounters::kCreateRuledSurfaces, &dStage);
  // The nested stages are taken out so that no second is counted twice: 10 s in all, with 1 s of
  // preparing and 6 s of populating inside, add 3 s here.
  _xPerfCounters.dCreateRuledSurfaces += dStage -
                                         (_xPerfCounters.dPrepareRenderableGeom - dPrepareBefore) -
                                         (_xPerfCounters.dPopulateWorkspaceGrid - dPopulateBefore);
  // Set only here, past all the error returns, so a grid that holds just some of the batches is
  // not marked as ready.
  _bGridReady = true;
  return true;
}

// Renders the current batch into the grid and then drops its ruled shapes. Expects
// _prepareRenderableGeom to have run for the same batch, since that decides whether display lists
// are used. On a failed render the batch is left as it was.
bool SweptVolumeSimplifier::_populateWorkspaceGrid() {
  const char* const op = "_populateWorkspaceGrid";
  if (!_bDrawEndPoses && _vspRuledShapes.isEmpty()) return true;
  _startStageCounters(GxSweepPerfCounters::kPopulateWorkspaceGrid);
  const double dRenderBefore = _xPerfCounters.dRenderSlices,
               dReadBefore = _xPerfCounters.dReadSlices;

  ++_xPerfCounters.nPopulations;
  if (_xRawBbox.isIndeterminate())
    return GxErrorState::throwStdError(kClassName, op, "!_xRawBbox.isIndeterminate()",
                                       GX_SEV_INTERNAL);
  if (_xGridBbox.isIndeterminate())
    return GxErrorState::throwStdError(kClassName, op, "!_xGridBbox.isIndeterminate()",
                                       GX_SEV_INTERNAL);
  // One interval along an axis needs two grid points, so a thinner grid is refused.
  if (_viGridSize[0] < 2 || _viGridSize[1] < 2 || _viGridSize[2] < 2)
    return GxErrorState::throwStdError(
        kClassName, op, "_viGridSize[0] >= 2 && _viGridSize[1] >= 2 && _viGridSize[2] >= 2",
        GX_SEV_INTERNAL);
  // Multiplied in 64 bits: a grid of 2000 points along each axis has 8000000000 points, more than
  // a 32-bit int can hold.
  const std::uint64_t nGridPoints = static_cast<std::uint64_t>(_viGridSize[0]) *
                                    static_cast<std::uint64_t>(_viGridSize[1]) *
                                    static_cast<std::uint64_t>(_viGridSize[2]);
  if (nGridPoints != _vGrid.length())
    return GxErrorState::throwStdError(kClassName, op, "nGridPoints == _vGrid.length()",
                                       GX_SEV_INTERNAL);

  // Taken before rendering, while the batch is complete. The sum is reset for the next batch
  // although the shapes themselves are dropped only further down.
  if (_uBatchRuledBytes > _xPerfCounters.uMaxRuledBytes)
    _xPerfCounters.uMaxRuledBytes = _uBatchRuledBytes;
  _uBatchRuledBytes = 0;

  bool bOk = true;
  switch (_uRenderMode) {
    case 0:
      bOk = _renderTiled();
      break;
    case 1:
      bOk = _renderTiledPBO();
      break;
    case 2:
      bOk = _render();
      break;
    case 3:
      bOk = _renderPBO();
      break;
    case 4:
      bOk = _renderFBO();
      break;
    case 5:
      bOk = _renderFloat();
      break;
    case 6:
      bOk = _renderFloatPBO();
      break;
    case _cScanConversionMode:
      bOk = _renderScanConversion();
      break;
    // An unknown mode is no error. The batch is still timed, counted and cleared as if it had been
    // drawn.
    default:
      break;  // renders nothing
  }
  if (!bOk) return GxErrorState::rethrowError();

  // The time is read from the clock against the stage's start. What neither rendering nor reading
  // slices accounts for goes to dPopulateOther: of 6 s with 4 s rendering and 1.5 s reading, 0.5 s
  // remain.
  const double dElapsed =
      _xStageChron.getTime() - _adStageStart[GxSweepPerfCounters::kPopulateWorkspaceGrid];
  _xPerfCounters.dPopulateWorkspaceGrid += dElapsed;
  _xPerfCounters.dPopulateOther += dElapsed - (_xPerfCounters.dRenderSlices - dRenderBefore) -
                                   (_xPerfCounters.dReadSlices - dReadBefore);
  _notePeakMemory(GxSweepPerfCounters::kPopulateWorkspaceGrid);

  // Emptying the batch lets the caller start filling the next one from zero, and it comes before
  // the memory check so that the check follows the release.
  _vspRuledShapes.clear();
  if (!_tallyProgress(kPhasePopulateGrid, {0, 0, 1, 0})) return GxErrorState::rethrowError();
  if (!_memoryStillGranted(op)) return false;
  _xPerfCounters.auPlatformDelta[GxSweepPerfCounters::kPopulateWorkspaceGrid] =
      g_pInstanceGxPlatform->residentMemory() -
      _auStagePlatformStart[GxSweepPerfCounters::kPopulateWorkspaceGrid];
  return true;
}

}  // namespace Gx
