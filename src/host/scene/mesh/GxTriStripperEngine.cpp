/*
 * Turns a mesh's triangles into strips with meshoptimizer and installs them in a strip mesh. The
 * source is read out as a flat corner list, and each face group's corners are renumbered locally,
 * reordered for the vertex cache, stripified and mapped back to pool indices. Results gather in
 * local arrays before the target is touched, so a failure while stripping leaves the target as it
 * was, and source and target can be one mesh.
 */
#include "host/scene/mesh/GxTriStripperEngine.h"

#include <meshoptimizer.h>

#include "host/core/GxErrorState.h"
#include "host/core/GxVec.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "host/scene/mesh/GxTriStripTopoMesh.h"

GX_DEFINE_TYPE(GxTriStripperEngine, GxBase)

namespace {
const char* const kClass = "GxTriStripperEngine";
}

bool GxTriStripperEngine::apply(GxTopoMesh* pSource, GxTopoMesh* pTarget) {
  const char* op = "apply";
  if (!pSource || !pTarget)
    return GxErrorState::throwStdError(kClass, op, "pSource && pTarget", GX_SEV_ARGUMENT);
  if (!pTarget->isA(GxTriStripTopoMesh::classTypeID()))
    return GxErrorState::throwStdError(
        kClass, op, "pTarget->isA(GxTriStripTopoMesh::classTypeID())", GX_SEV_ARGUMENT);
  if (!pSource->isA(GxTriStripTopoMesh::classTypeID()) &&
      !pSource->isA(GxPolygonTopoMesh::classTypeID()))
    return GxErrorState::throwStdError(kClass, op, "pSource is a polygon or triangle-strip mesh",
                                       GX_SEV_ARGUMENT);
  // Holding a reference keeps the source's pool alive while the target's pool is swapped further
  // down.
  Gx::SharedPtr<GxVertexRecordPool> spPool = pSource->vtxRecPool();
  if (!spPool)
    return GxErrorState::throwStdError(kClass, op, "pSource->vtxRecPool()", GX_SEV_INTERNAL);

  GxVec<int> tris, fgTris;
  if (!pSource->getTriangles(tris, &fgTris, true)) return GxErrorState::rethrowError();
  const int nV = spPool->numVtxRecs();
  // The corners index localOf below, so a bad one has to be caught before the loop.
  for (std::size_t i = 0; i < tris.length(); ++i)
    if (tris[i] < 0 || tris[i] >= nV)
      return GxErrorState::throwStdError(kClass, op, "paiVtxIndices[i] < numVtxRecs()",
                                         GX_SEV_INTERNAL);

  // Each face group is stripped over its own vertices, numbered locally so
  // that the work is bounded by the face group, not by the pool.
  GxVec<int> outIdx, outStarts, outFG, localOf;
  // global maps a local number back to its pool record, and localOf maps the other way, with -1
  // for a record not yet seen in the current group.
  GxVec<unsigned> global, local, optimised, strip;
  if (!outStarts.append(0) || !outFG.append(0) || !localOf.setLength(std::size_t(nV), -1))
    return GxErrorState::rethrowError();
  const unsigned kRestart = ~0u;
  for (std::size_t f = 0; f + 1 < fgTris.length(); ++f) {
    const std::size_t t0 = std::size_t(fgTris[f]), t1 = std::size_t(fgTris[f + 1]);
    // With fgTris = {0, 2, 5}, group 1 has triangles 2 to 4, so nIdx is 9 and its corners begin at
    // tris[6].
    const std::size_t nIdx = (t1 - t0) * 3;
    if (nIdx) {
      global.clear();
      if (!local.setLength(nIdx) || !optimised.setLength(nIdx) ||
          !strip.setLength(meshopt_stripifyBound(nIdx)))
        return GxErrorState::rethrowError();
      for (std::size_t i = 0; i < nIdx; ++i) {
        const int g = tris[t0 * 3 + i];
        if (localOf[g] < 0) {
          localOf[g] = int(global.length());
          if (!global.append(unsigned(g))) return GxErrorState::rethrowError();
        }
        local[i] = unsigned(localOf[g]);
      }
      meshopt_optimizeVertexCache(optimised.data(), local.data(), nIdx, global.length());
      const std::size_t nStrip =
          meshopt_stripify(strip.data(), optimised.data(), nIdx, global.length(), kRestart);
      for (std::size_t i = 0; i < nStrip; ++i) {
        // A restart index closes the current strip. For 0 1 2 3 R 4 5 6 the starts become 0, 4, 7;
        // the length test keeps an empty strip from being recorded.
        if (strip[i] == kRestart) {
          if (outIdx.length() > std::size_t(outStarts.last()) &&
              !outStarts.append(int(outIdx.length())))
            return GxErrorState::rethrowError();
          continue;
        }
        if (!outIdx.append(int(global[strip[i]]))) return GxErrorState::rethrowError();
      }
      // The last strip has no restart after it, so it is closed here.
      if (outIdx.length() > std::size_t(outStarts.last()) &&
          !outStarts.append(int(outIdx.length())))
        return GxErrorState::rethrowError();
      // Resetting just the records this group used keeps the cost bound to the group.
      for (unsigned g : global) localOf[g] = -1;
    }
    // An empty group also gets an entry, which keeps the group numbering of the source.
    if (!outFG.append(int(outStarts.length()) - 1)) return GxErrorState::rethrowError();
  }

  // The target takes the pool and the strips together; on a refusal it keeps
  // what it had.
  Gx::SharedPtr<GxVertexRecordPool> spOldPool = pTarget->vtxRecPool();
  const int iOldUniform = pTarget->uniformPrimSize();
  // Strips differ in length, so a fixed primitive size would make the target refuse them.
  if (!pTarget->setUniformPrimSize(0)) return GxErrorState::rethrowError();
  GxVec<int> noIdx, zeroStarts, zeroFG;
  if (!zeroStarts.append(0) || !zeroFG.append(0)) return GxErrorState::rethrowError();
  // Clear first so that the new pool is accepted whatever the target held.
  if (!pTarget->_setPrimitives(noIdx, zeroStarts, zeroFG)) {
    pTarget->setUniformPrimSize(iOldUniform);
    return GxErrorState::rethrowError();
  }
  // noIdx, zeroStarts and zeroFG now hold the target's old primitives.
  if (!pTarget->setVtxRecPool(spPool.get()) || !pTarget->_setPrimitives(outIdx, outStarts, outFG)) {
    // The old pool goes back before the old primitives, because their indices are checked against
    // the pool the target holds.
    if (spOldPool) pTarget->setVtxRecPool(spOldPool.get());
    pTarget->_setPrimitives(noIdx, zeroStarts, zeroFG);
    pTarget->setUniformPrimSize(iOldUniform);
    return GxErrorState::rethrowError();
  }
  return true;
}
