// Rebuilding the visible model. _simplify replaces every painted shape of the
// colour group by a rebuilt shape of its source shape's kind and binding that
// holds only the surviving atoms (counted above the threshold), read from the
// source mesh with every per-vertex datum. Atoms are numbered in the order of
// the colouring. _assembleResult then puts each rebuilt shape in the place of
// its working-copy shape in every parent, drops the shapes that kept nothing
// or were never painted, puts the transparent shapes back whole, and takes
// the run's links off everything it keeps.
#include <unordered_set>

#include "host/core/GxErrorState.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxInstance.h"
#include "host/scene/GxPointSet.h"
#include "host/scene/GxPolylineSet.h"
#include "host/scene/GxSceneCopy.h"
#include "host/scene/GxTriStripSet.h"
#include "host/scene/mesh/GxTriStripperEngine.h"
#include "visibility/GxVisSupport.h"
#include "visibility/GxVisibilitySimplifier.h"

namespace {

// Operation name for errors raised by _simplify and its helpers; _assembleResult passes "apply"
// instead.
const char* const kOp = "_simplify";

// Hands back the result of throwStdError, so that a failed check records its error and leaves the
// caller in one return statement.
bool fail(const char* text, int severity = GX_SEV_INTERNAL, const char* op = kOp) {
  return GxErrorState::throwStdError(GxVisibilitySimplifier::kClassName, op, text, severity);
}

// The values index the message tables kInClone and kInLG in _simplify, so the order here and there
// must stay the same.
enum Kind { eNoKind, eStrips, eLines, ePoints };

// Null gives eNoKind, which lets callers pass the outcome of a failed type test straight in and
// compare kinds afterwards.
Kind kindOf(const GxNode* p) {
  if (!p) return eNoKind;
  if (p->isA(GxTriStripSet::classTypeID())) return eStrips;
  if (p->isA(GxPolylineSet::classTypeID())) return eLines;
  if (p->isA(GxPointSet::classTypeID())) return ePoints;
  return eNoKind;
}

// One primitive as read from the source mesh, with all its vertex data.
struct Prim {
  int nVtx = 0;
  // Flat arrays: 3 floats a vertex for coordinates and normals, 3 or 4 for colours, depending on
  // the binding.
  GxVec<float> vfCoords, vfNormals, vfColors;
  GxVec<float> avfTex[GX_GEOMBIND_MAX_TEXUNITS];
  GxVec<bool> vbFlags;
};

// The surviving pieces of one face group, gathered for one addPrimitives.
class Gather {
 public:
  // The starts begin with 0 and gain one end offset per primitive, so primitive i spans starts[i]
  // to starts[i + 1]. Two triangles give 0, 3, 6.
  explicit Gather(GxUInt64 eBinding) : _eBinding(eBinding) {
    _viStarts.append(0);
    for (int m = 0; m < GX_GEOMBIND_MAX_TEXUNITS; ++m) _acTex[m] = gxGeomBindTexComps(eBinding, m);
    _cColor = gxGeomBindColorComps(eBinding);
  }

  // Checks that the arrays of a primitive read agree with each other.
  bool check(const Prim& p) const {
    // nC counts floats, not vertices, hence the factors of 3 in the comparisons below.
    const std::size_t nC = p.vfCoords.length();
    if ((_eBinding & GX_GEOMBIND_VTXNORMAL3) && nC != p.vfNormals.length())
      return fail("vfPrimCoords.length() == vfPrimNrm.length()");
    if ((_eBinding & GX_GEOMBIND_VTXFLAG) && nC != p.vbFlags.length() * 3)
      return fail("vfPrimCoords.length() == vbPrimFlags.length()*3");
    if (_cColor == 3 && nC != p.vfColors.length())
      return fail("vfPrimCoords.length() == vfPrimColors.length()");
    // Cross-multiplied to stay in whole numbers: 4 vertices have 12 coordinate floats and 16
    // colour floats, and 12 * 4 equals 16 * 3.
    if (_cColor == 4 && nC * 4 != p.vfColors.length() * 3)
      return fail("vfPrimCoords.length()*4 == vfPrimColors.length()*3");
    // The same comparison for each bound texture unit: with 2 components, 4 vertices need 8
    // floats, and 12 * 2 equals 8 * 3.
    for (int m = 0; m < GX_GEOMBIND_MAX_TEXUNITS; ++m)
      if (_acTex[m] > 0 && nC * std::size_t(_acTex[m]) != p.avfTex[m].length() * 3)
        return fail("vfPrimCoords.length()*iNumTexComponents == vfPrimTex[m].length()*3");
    return true;
  }
  // Appends vertex v of `p`.
  bool vertex(const Prim& p, int v) {
    // Reads by raw offset, so check() must have accepted `p` and v must be below p.nVtx. After one
    // failed append the others are skipped; the arrays are then uneven, but the caller gives up
    // the rebuild and never flushes them.
    bool ok = _vfCoords.append(p.vfCoords.data() + 3 * v, 3);
    if (_eBinding & GX_GEOMBIND_VTXNORMAL3)
      ok = ok && _vfNormals.append(p.vfNormals.data() + 3 * v, 3);
    if (_cColor) ok = ok && _vfColors.append(p.vfColors.data() + _cColor * v, std::size_t(_cColor));
    for (int m = 0; m < GX_GEOMBIND_MAX_TEXUNITS; ++m)
      if (_acTex[m] > 0)
        ok = ok && _avfTex[m].append(p.avfTex[m].data() + _acTex[m] * v, std::size_t(_acTex[m]));
    if (_eBinding & GX_GEOMBIND_VTXFLAG) ok = ok && _vbFlags.append(p.vbFlags[std::size_t(v)]);
    return ok ? true : GxErrorState::rethrowError();
  }
  // Ends the primitive begun after the last endPrim.
  bool endPrim() {
    // The vertex count so far is both the end of this primitive and the start of the next.
    return _viStarts.append(int(_vfCoords.length() / 3)) ? true : GxErrorState::rethrowError();
  }
  bool flush(GxTopoMesh& tm, int iFG) {
    // There is always one start more than there are primitives, because of the leading 0.
    const int nPrims = int(_viStarts.length()) - 1;
    if (nPrims > 0) {
      const float* apTex[GX_GEOMBIND_MAX_TEXUNITS];
      // Unbound units are passed as null, in line with the binding the target shape was made with.
      for (int m = 0; m < GX_GEOMBIND_MAX_TEXUNITS; ++m)
        apTex[m] = _acTex[m] > 0 ? _avfTex[m].data() : nullptr;
      if (!tm.addPrimitives(iFG, nPrims, _viStarts.data(), _vfCoords.data(),
                            (_eBinding & GX_GEOMBIND_VTXNORMAL3) ? _vfNormals.data() : nullptr,
                            _cColor ? _vfColors.data() : nullptr, apTex,
                            (_eBinding & GX_GEOMBIND_VTXFLAG) ? _vbFlags.data() : nullptr, false))
        return GxErrorState::rethrowError();
    }
    // Reset also when nothing was gathered, so the next face group counts its vertices from 0
    // again.
    _viStarts.clear();
    _viStarts.append(0);
    _vfCoords.clear();
    _vfNormals.clear();
    _vfColors.clear();
    for (auto& v : _avfTex) v.clear();
    _vbFlags.clear();
    return true;
  }

 private:
  GxUInt64 _eBinding;
  int _cColor = 0;
  int _acTex[GX_GEOMBIND_MAX_TEXUNITS] = {};
  GxVec<int> _viStarts;
  GxVec<float> _vfCoords, _vfNormals, _vfColors;
  GxVec<float> _avfTex[GX_GEOMBIND_MAX_TEXUNITS];
  GxVec<bool> _vbFlags;
};

// bLinesPrimMode changes only the wording of the error, not the reading.
bool readPrim(const GxTopoMesh& tm, int j, int k, Prim& p, bool bLinesPrimMode) {
  if (!tm.getPrimitive(j, k, p.nVtx, &p.vfCoords, &p.vfNormals, &p.vfColors, p.avfTex, &p.vbFlags))
    return fail(bLinesPrimMode ? "pTM->getPrimitive( j, k, iNumVtx, &vfPrimCoords, &vfPrimNrm, "
                                 "&vfPrimColors, vfPrimTex, &vbPrimFlags)"
                               : "pTM->getPrimitive(j, k, iNumVtx, &vfPrimCoords, &vfPrimNrm, "
                                 "&vfPrimColors, vfPrimTex, &vbPrimFlags)");
  return true;
}

// Maps a source pool, recognised by its address, to the one clone made of it during this run of
// _simplify.
struct PoolPair {
  const GxVertexRecordPool* pSrc;
  Gx::SharedPtr<GxVertexRecordPool> spClone;
};

// Replaces every occurrence of `pOld` in its parents (last to first) by
// `pNew`, or removes it when pNew is null.
bool replaceInParents(GxNode* pOld, GxNode* pNew, const char* op) {
  // Keeps pOld alive when the last parent lets go of it, since the loop still asks it for its
  // parents.
  Gx::SharedPtr<GxNode> spHold(pOld);
  while (pOld->numParents() > 0) {
    GxNode* pPar = pOld->parent(pOld->numParents() - 1);
    const unsigned nBefore = pOld->numParents();
    const bool ok = pNew ? pPar->replaceChild(pOld, pNew) : pPar->removeChild(pOld);
    if (!ok) return GxErrorState::rethrowError();
    // Every pass must lower the parent count; without this test a parent that kept the shape would
    // make the loop endless.
    if (pOld->numParents() >= nBefore) return fail("parent holds the shape", GX_SEV_INTERNAL, op);
  }
  return true;
}

}  // namespace

// Walks the colour group in the order of the colouring and counts atoms again as it goes, so
// histogram[0] is read for the first atom painted, without g_atomColorOffset. Every skip rule
// below has to match paintMesh; one atom counted more or less would shift the counts of all later
// ones.
bool GxVisibilitySimplifier::_simplify(const GxVec<int>& histogram, GxNode* group) {
  if (!group || !group->isA(GxGroup::classTypeID()))
    return fail("group is a GxGroup", GX_SEV_ARGUMENT);
  auto* pGroup = static_cast<GxGroup*>(group);

  // 1. Instances give way to the painted shape, once, at its first place.
  for (unsigned i = 0; i < pGroup->numChildren(); ++i) {
    GxNode* pChild = pGroup->child(i);
    if (!pChild || !pChild->isA(GxInstance::classTypeID())) continue;
    Gx::SharedPtr<GxNode> spInst(pChild);
    // Holds the painted shape while the instances that refer to it leave the group.
    Gx::SharedPtr<GxNode> spP(static_cast<GxInstance*>(pChild)->instancedNode());
    if (!spP) continue;
    // Downwards, because removing an instance from the group can also shorten the parent list; the
    // index is tested again for the same reason.
    for (int p = int(spP->numParents()) - 1; p >= 0; --p) {
      if (unsigned(p) >= spP->numParents()) continue;
      GxNode* pPar = spP->parent(unsigned(p));
      if (pPar == pChild) continue;
      // Parents outside the group, such as those a reused source shape has in its own model, are
      // not found here and stay untouched.
      const unsigned idx = pGroup->indexOfChild(pPar);
      if (idx != GxGroup::_cNotFound && !pGroup->removeChild(int(idx)))
        return GxErrorState::rethrowError();
    }
    // Later instances of the shape are gone by now, so i is still valid. Children (instance of A,
    // B, instance of A) become (A, B), which is again one child per painted shape in painting
    // order.
    if (!pGroup->replaceChild(int(i), spP.get())) return GxErrorState::rethrowError();
  }

  Gx::SharedPtr<GxStringPropAtom> spCloneKey = gxvis::makeKey(gxvis::kCloneKey);
  if (!spCloneKey)
    return fail("Allocation failed: key1 = new GxStringPropAtom(GxString(\"GX_CLONE\"))",
                GX_SEV_MEMORY);
  Gx::SharedPtr<GxStringPropAtom> spOrigKey = gxvis::makeKey(gxvis::kOrigKey);
  if (!spOrigKey)
    return fail("Allocation failed: key2 = new GxStringPropAtom(GxString(\"GX_ORIG\"))",
                GX_SEV_MEMORY);

  // 2. Atom indices: one per child in per-shape mode, one per atom otherwise.
  std::size_t iShapeIdx = 0, iAtomIdx = 0;
  // The count must exceed the threshold: with a threshold of 0, one count is enough. An index past
  // the end of the histogram counts as not surviving.
  auto survives = [&](std::size_t idx) {
    return idx < histogram.length() && histogram[idx] > _threshold;
  };
  GxVec<PoolPair> vPools;

  // 3.
  for (unsigned i = 0; i < pGroup->numChildren(); ++i, ++iShapeIdx) {
    GxNode* X = pGroup->child(i);
    const Kind kind = kindOf(X);
    // The loop header still advances iShapeIdx for a child that is skipped here.
    if (kind == eNoKind) continue;
    static const char* const kInClone[] = {"", "pStripSetInClone != 0", "pPolylineSetInClone != 0",
                                           "pPointSetInClone != 0"};
    static const char* const kInLG[] = {"", "pStripSetInLG != 0", "pPolylineSetInLG != 0",
                                        "pPointSetInLG != 0"};
    GxBase* pW = nullptr;
    // Two links lead from the painted shape X to the working-copy shape W and on to the source
    // shape S. All three must be of one kind, since the casts and the choice of the rebuilt type
    // rely on it.
    if (!gxvis::readLink(*X, spCloneKey.get(), kOp, pW)) return false;
    if (kindOf(static_cast<GxNode*>(pW->isA(GxNode::classTypeID()) ? pW : nullptr)) != kind)
      return fail(kInClone[kind]);
    auto* W = static_cast<GxShape*>(pW);
    GxBase* pS = nullptr;
    if (!gxvis::readLink(*W, spOrigKey.get(), kOp, pS)) return false;
    if (kindOf(static_cast<GxNode*>(pS->isA(GxNode::classTypeID()) ? pS : nullptr)) != kind)
      return fail(kInLG[kind]);
    auto* S = static_cast<GxVertexShape*>(pS);
    // A reference of its own keeps W for the rest of this pass, independent of X and its link.
    Gx::SharedPtr<GxShape> spW(W);
    // The source model keeps no link of the run.
    if (X == S) X->removeProperty(spCloneKey.get());

    GxUInt64 eBinding = 0;
    // The source's binding brings back normals, texture coordinates and flags, which the painted
    // shape was made without.
    if (!S->getBindings(eBinding))
      return kind == eStrips ? fail("pStripSetInLG->getBindings(eSourceBinding)")
                             : GxErrorState::rethrowError();
    if (!(eBinding & GX_GEOMBIND_VTXCOORD3)) return fail("eSourceBinding & GX_GEOMBIND_VTXCOORD3");
    Gx::SharedPtr<GxVertexShape> spR;
    if (kind == eStrips) {
      spR = new GxTriStripSet(eBinding);
      if (!spR)
        return fail("Allocation failed: pTSS = new GxTriStripSet (eSourceBinding)", GX_SEV_MEMORY);
    } else if (kind == eLines) {
      spR = new GxPolylineSet(eBinding);
      if (!spR)
        return fail("Allocation failed: pPLS = new GxPolylineSet (eSourceBinding)", GX_SEV_MEMORY);
    } else {
      spR = new GxPointSet(eBinding);
      if (!spR)
        return fail("Allocation failed: pPS = new GxPointSet (eSourceBinding)", GX_SEV_MEMORY);
    }
    GxTopoMesh* pTM = nullptr;
    if (!S->getTopoMesh(pTM) || !pTM) return fail("pTM");
    GxTopoMesh* pTargetTM = nullptr;
    if (!spR->getTopoMesh(pTargetTM) || !pTargetTM) return fail("pTargetTM");

    // Points in face-group mode are kept or dropped as a whole: a single surviving face group
    // keeps the entire mesh.
    if (_cullMode == CULL_SHAPE || (_cullMode == CULL_FACE_GROUP && kind == ePoints)) {
      // Whole meshes.
      bool bKeep = false;
      if (_cullMode == CULL_SHAPE) {
        bKeep = survives(iShapeIdx);
      } else {
        // No early exit once a survivor is found, because iAtomIdx must still pass every face
        // group that has atoms. Empty face groups take no number, as in the colouring.
        for (int j = 0; j < pTM->numFaceGroups(); ++j)
          if (pTM->numAtoms(j) > 0 && survives(iAtomIdx++)) bKeep = true;
      }
      // Otherwise spR keeps the mesh it was created with, and _assembleResult drops a shape that
      // reports no polygons.
      if (bKeep) {
        Gx::SharedPtr<GxTopoMesh> spCopy;
        {
          GxMeshLock rl(*pTM, false);
          if (!rl.ok()) return GxErrorState::rethrowError();
          // The flag is false for strips only, whose record pool is replaced just below.
          if (!pTM->copy(spCopy, kind != eStrips)) return GxErrorState::rethrowError();
        }
        if (kind == eStrips) {
          // Strip sets that shared a pool share one cloned pool.
          const GxVertexRecordPool* pSrcPool = pTM->vtxRecPool();
          int iPoolIdx = -1;
          for (std::size_t q = 0; q < vPools.length(); ++q)
            if (vPools[q].pSrc == pSrcPool) iPoolIdx = int(q);
          // A pool is cloned at its first use only. A null pool is not cloned, leaves the index at
          // -1 and ends in the error below.
          if (iPoolIdx < 0 && pSrcPool) {
            Gx::SharedPtr<GxVertexRecordPool> spClone;
            if (!pSrcPool->clone(spClone) || !spClone) return fail("pClonedPool");
            if (!vPools.append(PoolPair{pSrcPool, spClone})) return GxErrorState::rethrowError();
            iPoolIdx = int(vPools.length()) - 1;
          }
          if (iPoolIdx < 0) return fail("iPoolIdx>=0");
          if (!spCopy) return fail("pTargetTM");
          if (!spCopy->_replaceVtxRecPool(vPools[std::size_t(iPoolIdx)].spClone.get()))
            return GxErrorState::rethrowError();
        }
        if (!spR->setTopoMesh(spCopy.get())) return GxErrorState::rethrowError();
      }
    } else {
      GxMeshLock rl(*pTM, false);
      GxMeshLock wl(*pTargetTM, true);
      if (!rl.ok() || !wl.ok()) return GxErrorState::rethrowError();
      // One gatherer serves all face groups of this mesh; flush empties it after each.
      Gather gather(eBinding);
      Prim prim;
      for (int j = 0, nFG = pTM->numFaceGroups(); j < nFG; ++j) {
        if (_cullMode == CULL_FACE_GROUP) {
          // Polylines and strips: the face group's primitives whole.
          if (pTM->numAtoms(j) <= 0) continue;
          const int nPrims = pTM->numPrims(j);
          if (nPrims <= 0) return fail("iNumPrims > 0");
          // The face group's first primitive over the whole mesh.
          const int iFirst = pTM->faceGroupStarts()[j];
          // The index advances before the result is tested, so a dropped face group uses up its
          // number too. Survivors go straight from mesh to mesh under the same face group index.
          if (survives(iAtomIdx++) && !pTargetTM->addPrimitives(j, *pTM, iFirst, nPrims))
            return GxErrorState::rethrowError();
          continue;
        }
        for (int k = 0, nP = pTM->numPrims(j); k < nP; ++k) {
          if (!readPrim(*pTM, j, k, prim, kind == eLines && _cullMode == CULL_PRIMITIVE))
            return false;
          const int n = prim.nVtx;
          // Empty primitives take no atom number, exactly as paintMesh passes over them.
          if (n == 0) continue;
          if (kind == eStrips && n < 3) return fail("iNumVtx >= 3");
          if (kind == eLines && n < 2) return fail("iNumVtx >= 2");
          if (kind == ePoints && n != 1) return fail("iNumVtx == 1");
          // Must come before any vertex() call, which does no length tests.
          if (!gather.check(prim)) return false;
          // A point primitive has one vertex, so primitive mode and atom mode number points alike.
          if (kind == ePoints || _cullMode == CULL_PRIMITIVE) {
            if (!survives(iAtomIdx++)) continue;
            for (int v = 0; v < n; ++v)
              if (!gather.vertex(prim, v)) return false;
            if (!gather.endPrim()) return false;
          } else if (kind == eLines) {
            for (int v = 1; v < n; ++v)
              if (survives(iAtomIdx++) &&
                  !(gather.vertex(prim, v - 1) && gather.vertex(prim, v) && gather.endPrim()))
                return false;
          } else {
            for (int t = 0; t + 2 < n; ++t) {
              if (!survives(iAtomIdx++)) continue;
              // Odd triangles of a strip swap their first two vertices to keep the facing: t = 1
              // gives the vertices 2, 1, 3. paintMesh orders them the same way.
              const int a = (t % 2 == 0) ? t : t + 1, b = (t % 2 == 0) ? t + 1 : t;
              if (!(gather.vertex(prim, a) && gather.vertex(prim, b) &&
                    gather.vertex(prim, t + 2) && gather.endPrim()))
                return false;
            }
          }
        }
        // Flushed once per face group, so that the survivors keep the face group index of the
        // source.
        if (!gather.flush(*pTargetTM, j)) return false;
      }
      // Atom mode leaves every triangle as a separate strip; the engine works on the target mesh
      // in place, as both its input and output. A mesh with no survivors is skipped.
      if (kind == eStrips && _cullMode == CULL_ATOM && pTargetTM->numPrims() > 0) {
        Gx::SharedPtr<GxTriStripperEngine> spEngine(new GxTriStripperEngine());
        if (!spEngine)
          return fail("Allocation failed: pEngine = new GxTriStripperEngine", GX_SEV_MEMORY);
        if (!spEngine->apply(pTargetTM, pTargetTM)) return GxErrorState::rethrowError();
      }
    }

    // 3.4. The rebuilt shape takes X's place.
    if (!gxvis::setLink(*spR, spCloneKey.get(), W, kOp)) return false;
    // Attributes are taken from S, not from X, whose copies were altered for painting and had the
    // path's transform added.
    for (unsigned a = 0; a < S->numAttributes(); ++a)
      if (!spR->appendAttribute(S->attribute(a))) return GxErrorState::rethrowError();
    // Replacing at the same index leaves the child count and order alone, so the loop and
    // iShapeIdx stay in step.
    if (!pGroup->replaceChild(int(i), spR.get())) return GxErrorState::rethrowError();
  }
  return true;
}

// Expects the group as _simplify leaves it, with each shape linked to its working-copy shape.
// Rebuilt and transparent shapes are placed first and noted in `used`; whatever shape is then
// found below `result` and not noted is removed.
bool GxVisibilitySimplifier::_assembleResult(GxNode* group, Gx::SharedPtrVec<GxShape>& cloneShapes,
                                             GxNode* result) {
  const char* op = "apply";
  if (!group || !result) return fail("group && result", GX_SEV_ARGUMENT, op);
  Gx::SharedPtr<GxStringPropAtom> spOrigKey = gxvis::makeKey(gxvis::kOrigKey);
  if (!spOrigKey)
    return fail("Allocation failed: pOrigKey = new GxStringPropAtom(GxString(\"GX_ORIG\"))",
                GX_SEV_MEMORY, op);
  Gx::SharedPtr<GxStringPropAtom> spCloneKey = gxvis::makeKey(gxvis::kCloneKey);
  if (!spCloneKey)
    return fail("Allocation failed: pCloneKey = new GxStringPropAtom(GxString(\"GX_CLONE\"))",
                GX_SEV_MEMORY, op);
  // Compared by address only; it owns nothing.
  std::unordered_set<const GxNode*> used;

  // 2. Rebuilt shapes, from the last to the first.
  for (int i = int(group->numChildren()) - 1; i >= 0; --i) {
    GxNode* R = group->child(unsigned(i));
    if (!R) return fail("pChild", GX_SEV_INTERNAL, op);
    if (kindOf(R) == eNoKind) continue;
    if (!R->isA(GxShape::classTypeID())) return fail("pShape", GX_SEV_INTERNAL, op);
    GxBase* pW = nullptr;
    if (!gxvis::readLink(*R, spCloneKey.get(), op, pW)) return false;
    auto* W = static_cast<GxNode*>(pW);
    if (!copyAttrProps(W, R)) return GxErrorState::rethrowError();
    // Must follow copyAttrProps, which brings W's properties along, among them its link to the
    // source shape.
    R->removeProperty(spOrigKey.get());
    R->removeProperty(spCloneKey.get());
    GxInt64 nVertices = 0, nPolygons = 0;
    R->numVertices(nVertices, nPolygons);
    // No polygons means that nothing survived, so W leaves all its parents without a replacement.
    if (nPolygons <= 0) {
      if (!replaceInParents(W, nullptr, op)) return false;
    } else {
      // A shape was painted once however often it occurs, so the one rebuilt shape goes to every
      // place W had.
      if (!replaceInParents(W, R, op)) return false;
      used.insert(R);
    }
  }

  // 3. Transparent shapes come back whole.
  for (auto& spT : cloneShapes) {
    GxBase* pW = nullptr;
    if (!gxvis::readLink(*spT, spCloneKey.get(), op, pW)) return false;
    // Held before the link is taken off the copy, since W is still needed for the replacement.
    Gx::SharedPtr<GxBase> spW(pW);
    spT->removeProperty(spCloneKey.get());
    if (!replaceInParents(static_cast<GxNode*>(pW), spT.get(), op)) return false;
    used.insert(spT.get());
  }

  // 4. Shapes never painted go: outside the seed view, refused by the shape
  // callback, of other kinds, or on a level of detail not drawn. Every level
  // is searched, so that no working-copy shape keeps its link to the source.
  GxVec<GxNode*> stack, vDrop;
  // A node shared by several parents is expanded once, which also keeps a shape from being listed
  // twice in vDrop.
  std::unordered_set<const GxNode*> visited;
  if (!stack.append(result)) return GxErrorState::rethrowError();
  while (!stack.isEmpty()) {
    GxNode* n = stack[stack.length() - 1];
    stack.removeLast();
    if (!visited.insert(n).second) continue;
    if (n->isA(GxShape::classTypeID())) {
      // Only listed here and removed after the walk, so that no child list changes while it is
      // being read. A `result` that is itself a shape is never dropped.
      if (!used.count(n) && n != result && !vDrop.append(n)) return GxErrorState::rethrowError();
      continue;
    }
    for (unsigned c = 0; c < n->numChildren(); ++c)
      if (GxNode* pc = n->child(c); pc && !stack.append(pc)) return GxErrorState::rethrowError();
  }
  for (GxNode* n : vDrop) {
    if (!n) return fail("vpCloneShapes[i]", GX_SEV_INTERNAL, op);
    // Takes the shape out of every parent, so one entry covers all its occurrences.
    if (!replaceInParents(n, nullptr, op)) return false;
  }
  return true;
}
