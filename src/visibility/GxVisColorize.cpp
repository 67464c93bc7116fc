// Atom colouring: for every shape of the seed camera's render list, a painted
// shape of the same kind whose vertices carry the colour of the atom they
// belong to, placed in the colour group (instances for shapes met again).
// Transparent shapes are copied whole and set aside. Atoms are numbered from
// g_atomColorOffset in render-list order, then face groups, primitives and
// pieces in mesh order; the rebuild numbers them again in the same order.
// A model with more atoms than the 24-bit colours can tell apart is refused:
// their colours would alias and the counts would belong to other atoms.
#include <cstdio>

#include "host/core/GxErrorState.h"
#include "host/render/GxRenderList.h"
#include "host/scene/GxBasePtrPropAtom.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxInstance.h"
#include "host/scene/GxMaterial.h"
#include "host/scene/GxPointSet.h"
#include "host/scene/GxPolylineSet.h"
#include "host/scene/GxSceneCopy.h"
#include "host/scene/GxState.h"
#include "host/scene/GxTexImage.h"
#include "host/scene/GxTriStripSet.h"
#include "host/scene/GxXform.h"
#include "visibility/GxVisSupport.h"
#include "visibility/GxVisibilitySimplifier.h"

namespace {

const char* const kOp = "_colorize";

bool fail(const char* text, int severity = GX_SEV_INTERNAL) {
  return GxErrorState::throwStdError(GxVisibilitySimplifier::kClassName, kOp, text, severity);
}

// The growing arrays of one painted shape (or face group).
struct Paint {
  GxVec<float> vfCoords, vfColors;
  GxVec<int> viStarts;
  Paint() { viStarts.append(0); }
  bool add(const float* pfXYZ, int nVtx, long long atom) {
    float rgb[3];
    gxvis::atomColor(atom, rgb);
    if (!vfCoords.append(pfXYZ, std::size_t(3) * nVtx)) return false;
    for (int i = 0; i < nVtx; ++i)
      if (!vfColors.append(rgb, 3)) return false;
    return viStarts.append(int(vfCoords.length() / 3));
  }
  int numPrims() const { return int(viStarts.length()) - 1; }
  // Hands the gathered primitives to face group iFG of pTM in one call.
  bool flush(GxTopoMesh& tm, int iFG) {
    if (numPrims() > 0 && !tm.addPrimitives(iFG, numPrims(), viStarts.data(), vfCoords.data(),
                                            nullptr, vfColors.data(), nullptr, nullptr, false))
      return GxErrorState::rethrowError();
    vfCoords.clear();
    vfColors.clear();
    viStarts.clear();
    viStarts.append(0);
    return true;
  }
};

struct Seen {
  GxShape* pShape;                   // working-copy shape
  Gx::SharedPtr<GxShape> spPainted;  // its painted shape
  bool bReused;                      // painted through a material on the source shape
};

// A new painted shape of S's kind with coordinates and colours.
Gx::SharedPtr<GxVertexShape> newPaintedShape(const GxShape& S) {
  constexpr GxUInt64 kBind = GX_GEOMBIND_VTXCOORD3 | GX_GEOMBIND_VTXCOLOR3;
  if (S.isA(GxTriStripSet::classTypeID())) {
    Gx::SharedPtr<GxVertexShape> sp(new GxTriStripSet(kBind));
    if (!sp) fail("pTSS = new GxTriStripSet(GX_GEOMBIND_VTXCOORD3 | GX_GEOMBIND_VTXCOLOR3)");
    return sp;
  }
  if (S.isA(GxPolylineSet::classTypeID())) {
    Gx::SharedPtr<GxVertexShape> sp(new GxPolylineSet(kBind));
    if (!sp)
      fail(
          "Allocation failed: pPLS = new GxPolylineSet(GX_GEOMBIND_VTXCOORD3 | "
          "GX_GEOMBIND_VTXCOLOR3)",
          GX_SEV_MEMORY);
    return sp;
  }
  Gx::SharedPtr<GxVertexShape> sp(new GxPointSet(kBind));
  if (!sp)
    fail("Allocation failed: pPS = new GxPointSet(GX_GEOMBIND_VTXCOORD3 | GX_GEOMBIND_VTXCOLOR3)",
         GX_SEV_MEMORY);
  return sp;
}

// Paints S's mesh into `dst`, numbering atoms from `atom` on by `mode`.
bool paintMesh(const GxTopoMesh& src, GxTopoMesh& dst, const GxType& kind, int mode,
               long long& atom) {
  using VS = GxVisibilitySimplifier;
  const bool bStrips = &kind == &GxTriStripSet::classTypeID();
  const bool bLines = &kind == &GxPolylineSet::classTypeID();
  Paint paint;
  GxVec<float> vfVtx;
  const int nFG = src.numFaceGroups();
  if (bStrips && mode == VS::CULL_SHAPE) {
    // The shape is one atom; every strip is copied as read.
    for (int j = 0, n = src.numPrims(); j < n; ++j) {
      int nVtx = 0;
      if (!src.getPrimitive(j, nVtx, &vfVtx))
        return fail("pTM->getPrimitive(j, iNumVtx, &vfVtxCoords)");
      if (nVtx > 0 && !paint.add(vfVtx.data(), nVtx, atom)) return GxErrorState::rethrowError();
    }
    ++atom;
    return paint.flush(dst, 0);
  }
  for (int j = 0; j < nFG; ++j) {
    for (int k = 0, nP = src.numPrims(j); k < nP; ++k) {
      int nVtx = 0;
      if (!src.getPrimitive(j, k, nVtx, &vfVtx))
        return fail("pTM->getPrimitive(j, k, iNumVtx, &vfVtxCoords)");
      if (nVtx == 0) continue;
      const float* p = vfVtx.data();
      if (bStrips) {
        if (nVtx < 3) return fail("iNumVtx >= 3");
        if (mode == VS::CULL_ATOM) {
          // Triangle t as its own strip, in the strip's winding.
          for (int t = 0; t + 2 < nVtx; ++t) {
            float tri[9];
            const int a = (t % 2 == 0) ? t : t + 1, b = (t % 2 == 0) ? t + 1 : t, c = t + 2;
            for (int q = 0; q < 3; ++q) {
              tri[q] = p[3 * a + q];
              tri[3 + q] = p[3 * b + q];
              tri[6 + q] = p[3 * c + q];
            }
            if (!paint.add(tri, 3, atom++)) return GxErrorState::rethrowError();
          }
          continue;
        }
        if (!paint.add(p, nVtx, atom)) return GxErrorState::rethrowError();
        if (mode == VS::CULL_PRIMITIVE) ++atom;
      } else if (bLines) {
        if (nVtx < 2) return fail("iNumVtx >= 2");
        if (mode == VS::CULL_ATOM) {
          for (int i = 1; i < nVtx; ++i)
            if (!paint.add(p + 3 * (i - 1), 2, atom++)) return GxErrorState::rethrowError();
          continue;
        }
        if (!paint.add(p, nVtx, atom)) return GxErrorState::rethrowError();
        if (mode == VS::CULL_PRIMITIVE) ++atom;
      } else {
        if (nVtx != 1) return fail("iNumVtx == 1");
        if (!paint.add(p, 1, atom)) return GxErrorState::rethrowError();
        if (mode == VS::CULL_PRIMITIVE || mode == VS::CULL_ATOM) ++atom;
      }
    }
    if (mode == VS::CULL_FACE_GROUP && src.numAtoms(j) > 0) {
      if (bStrips && src.numPrims(j) <= 0) return fail("iNumPrims > 0");
      ++atom;
      // Strips keep their face group; points and polylines all go to 0.
      if (bStrips && !paint.flush(dst, j)) return false;
    }
    if (bLines && mode == VS::CULL_ATOM && !paint.flush(dst, 0)) return false;
  }
  if (mode == VS::CULL_SHAPE) ++atom;
  return paint.flush(dst, 0);
}

}  // namespace

bool GxVisibilitySimplifier::_colorize(GxNode* group, int& atomCount,
                                       Gx::SharedPtrVec<GxShape>& cloneShapes) {
  if (!_renderList) return fail("_renderList");
  cloneShapes.clear();
  atomCount = g_atomColorOffset;
  if (!group || !group->isA(GxGroup::classTypeID()))
    return fail("group is a GxGroup", GX_SEV_ARGUMENT);
  auto* pGroup = static_cast<GxGroup*>(group);
  if (!_renderList->prepare()) return GxErrorState::rethrowError();
  Gx::SharedPtr<GxStringPropAtom> spCloneKey = gxvis::makeKey(gxvis::kCloneKey);
  Gx::SharedPtr<GxStringPropAtom> spOrigKey = gxvis::makeKey(gxvis::kOrigKey);
  if (!spCloneKey || !spOrigKey)
    return fail("Allocation failed: pCloneKey = new GxStringPropAtom(GxString(\"GX_CLONE\"))",
                GX_SEV_MEMORY);
  const bool bReuseMode = _bOrigTSShapeReuse && _cullMode == CULL_SHAPE;
  GxVec<Seen> vSeen;
  long long atom = g_atomColorOffset;

  for (unsigned e = 0, nE = _renderList->length(); e < nE; ++e) {
    const GxRenderList::Entry& entry = _renderList->entry(e);
    GxShape* s = entry.shape();
    if (!s) break;
    if (_pfnShapeCB) {
      GxTriIter* pIter = nullptr;
      GxNode* pStandIn = nullptr;
      if (!_pfnShapeCB(this, s, _pShapeCBData, pIter, pStandIn)) continue;
    }
    const bool bTS = s->isA(GxTriStripSet::classTypeID());
    if (!bTS && !s->isA(GxPolylineSet::classTypeID()) && !s->isA(GxPointSet::classTypeID()))
      continue;
    if (!s->isA(GxVertexShape::classTypeID())) return fail("pVertexShape != 0");

    GxBase* pOrig = nullptr;
    if (!gxvis::readLink(*s, spOrigKey.get(), kOp, pOrig)) return false;
    if (!pOrig->isA(GxShape::classTypeID())) return fail("pShape != 0");
    auto* S = static_cast<GxShape*>(pOrig);

    GxState* pState = nullptr;
    if (!s->getState(entry.stateIndex(), pState)) return GxErrorState::rethrowError();
    if (!pState) return fail("currentState != 0");

    // Transparent shapes are kept whole and take no atom.
    GxAttribute* pMatAttr = pState->get(GxState::_matPos);
    if (pMatAttr && pMatAttr->isA(GxMaterial::classTypeID())) {
      auto* pMat = static_cast<GxMaterial*>(pMatAttr);
      if (pMat->isMixedAccum() && pMat->isDynamicAccum() && !pMat->_accumDynState())
        return GxErrorState::rethrowError();
      if (pMat->diffuseColor()[3] != 1.0f) {
        Gx::SharedPtr<GxShape> spCopy;
        if (!S->copy(spCopy, true)) return GxErrorState::rethrowError();
        if (!spCopy || !spCopy->isA(GxShape::classTypeID())) return fail("pCopiedShape");
        if (!gxvis::setLink(*spCopy, spCloneKey.get(), s, kOp)) return false;
        if (!cloneShapes.append(spCopy)) return GxErrorState::rethrowError();
        continue;
      }
    }

    GxXform* T = nullptr;
    GxAttribute* pXfAttr = pState->get(GxState::_xformPos);
    if (pXfAttr && pXfAttr->isA(GxXform::classTypeID()) &&
        !static_cast<GxXform*>(pXfAttr)->isIdentity())
      T = static_cast<GxXform*>(pXfAttr);

    // A shape met again: an instance of its painted shape with this path's
    // transform; no atom is numbered.
    const Seen* pSeen = nullptr;
    for (const Seen& seen : vSeen)
      if (seen.pShape == s) {
        pSeen = &seen;
        break;
      }
    if (pSeen) {
      GxShape* P = pSeen->spPainted.get();
      if (!pSeen->bReused && P->parent(0) == pGroup) {
        Gx::SharedPtr<GxInstance> spFirst(new GxInstance());
        if (!spFirst)
          return fail("Allocation failed: pFrstInstance = new GxInstance", GX_SEV_MEMORY);
        // P's transforms move onto the first instance, in order.
        Gx::SharedPtrVec<GxAttribute> vXf;
        for (unsigned a = 0; a < P->numAttributes(); ++a) {
          GxAttribute* pA = P->attribute(a);
          if (pA && pA->isA(GxXform::classTypeID()) && !vXf.append(pA))
            return GxErrorState::rethrowError();
        }
        for (const auto& spA : vXf)
          if (!spFirst->appendAttribute(spA.get()) || !P->removeAttribute(spA.get()))
            return GxErrorState::rethrowError();
        if (!spFirst->setInstancedNode(P) || !pGroup->replaceChild(P, spFirst.get()))
          return GxErrorState::rethrowError();
      }
      Gx::SharedPtr<GxInstance> spNew(new GxInstance());
      if (!spNew) return fail("Allocation failed: pNewInstance = new GxInstance", GX_SEV_MEMORY);
      if (T && !spNew->appendAttribute(T)) return GxErrorState::rethrowError();
      if (pSeen->bReused) {
        GxInstance* pPrev = nullptr;
        for (unsigned p = 0; p < P->numParents() && !pPrev; ++p) {
          GxNode* pPar = P->parent(p);
          if (!pPar || !pPar->isA(GxInstance::classTypeID())) continue;
          for (unsigned q = 0; q < pPar->numParents(); ++q)
            if (pPar->parent(q) == pGroup) {
              pPrev = static_cast<GxInstance*>(pPar);
              break;
            }
        }
        if (!pPrev) return fail("pPrevInstance");
        GxMaterial* pIdMat = nullptr;
        for (unsigned jj = 0; jj < pPrev->numAttributes() && !pIdMat; ++jj) {
          GxAttribute* pA = pPrev->attribute(jj);
          if (!pA) return fail("pPrevInstance->attribute(jj)");
          if (pA->isA(GxMaterial::classTypeID())) pIdMat = static_cast<GxMaterial*>(pA);
        }
        if (!pIdMat) return fail("bMaterialFound");
        if (!spNew->appendAttribute(pIdMat)) return GxErrorState::rethrowError();
        spNew->setPartitionCheck(false);
      }
      if (!spNew->setInstancedNode(P) || !pGroup->addChild(spNew.get()))
        return GxErrorState::rethrowError();
      continue;
    }

    // First meeting: paint S.
    GxTopoMesh* pTM = nullptr;
    if (!S->getTopoMesh(pTM)) return GxErrorState::rethrowError();
    if (!S->isA(s->type())) return fail("ptss != 0 || ppls != 0 || pps != 0");
    // Reuse draws the source shape itself under an identifying material. A
    // source shape with attributes of its own is painted as a copy instead:
    // its material or draw style would override the identifying colour, and
    // its transforms would be applied twice (T already holds them).
    const bool bReuse = bReuseMode && bTS && S->numAttributes() == 0;
    if (bReuse) {
      Gx::SharedPtr<GxInstance> spInst(new GxInstance());
      if (!spInst)
        return fail("Allocation failed: spInstOfOrigShape = new GxInstance", GX_SEV_MEMORY);
      if (T && !spInst->appendAttribute(T)) return GxErrorState::rethrowError();
      spInst->setPartitionCheck(false);
      Gx::SharedPtr<GxMaterial> spMat(new GxMaterial());
      if (!spMat) return fail("Allocation failed: spNewMaterial = new GxMaterial()", GX_SEV_MEMORY);
      float rgb[3];
      gxvis::atomColor(atom++, rgb);
      spMat->setDiffuseColor(rgb[0], rgb[1], rgb[2], 1.0f);
      spMat->setAmbientColor(rgb[0], rgb[1], rgb[2], 1.0f);
      spMat->setOverrideVertexColors(true);
      spMat->setDiffuseEnable(true);
      spMat->setAmbientEnable(true);
      if (!spInst->appendAttribute(spMat.get())) return GxErrorState::rethrowError();
      // In the group first, so that the link set on the source shape is
      // found and taken off whatever happens next.
      if (!spInst->setInstancedNode(S) || !pGroup->addChild(spInst.get()))
        return GxErrorState::rethrowError();
      if (!gxvis::setLink(*S, spCloneKey.get(), s, kOp)) return false;
      if (!vSeen.append(Seen{s, S, true})) return GxErrorState::rethrowError();
    } else {
      Gx::SharedPtr<GxVertexShape> spP = newPaintedShape(*S);
      if (!spP) return false;
      GxTopoMesh* pColorTM = nullptr;
      if (!spP->getTopoMesh(pColorTM) || !pColorTM) return fail("pColorTM");
      if (!pTM) {
        // A shape without a mesh: nothing to paint; in per-shape mode it
        // still takes its number, so that the rebuild's count agrees.
        if (_cullMode != CULL_SHAPE) return fail("pTM && pColorTM");
        ++atom;
      } else {
        GxMeshLock rl(*pTM, false);
        GxMeshLock wl(*pColorTM, true);
        if (!rl.ok() || !wl.ok()) return GxErrorState::rethrowError();
        if (!paintMesh(*pTM, *pColorTM, S->type(), _cullMode, atom)) return false;
      }
      // The painted shape takes S's attributes (clones), draws its vertex
      // colours, and has no texture. Its transforms are dropped: the path's
      // accumulated transform T, appended below, already holds them.
      if (!copyAttrProps(S, spP.get())) return GxErrorState::rethrowError();
      for (int a = int(spP->numAttributes()) - 1; a >= 0; --a) {
        GxAttribute* pA = spP->attribute(unsigned(a));
        if (!pA) return fail(bTS ? "pTSS->attribute(j)" : "pPS->attribute(j)");
        if (pA->isA(GxMaterial::classTypeID()))
          static_cast<GxMaterial*>(pA)->setOverrideVertexColors(false);
        else if (pA->isA(GxTexImage::classTypeID()) || pA->isA(GxXform::classTypeID()))
          spP->removeAttribute(a);
      }
      // copyAttrProps also brought S's properties; the painted shape links
      // to the working-copy shape only.
      spP->removeProperty(spOrigKey.get());
      if (!gxvis::setLink(*spP, spCloneKey.get(), s, kOp)) return false;
      if (T && !spP->appendAttribute(T)) return GxErrorState::rethrowError();
      if (!pGroup->addChild(spP.get())) return GxErrorState::rethrowError();
      // Hints for the rendering layer: the colours are identifiers.
      pColorTM->setFlags(pColorTM->flags() | 0x1 | 0x4 | 0x8 | (_cullMode == CULL_ATOM ? 0x2 : 0));
      GxVertexRecordPool* pPool = pColorTM->vtxRecPool();
      if (!pPool) return fail("pPool");
      pPool->setFlags(pPool->flags() | 0x2);
      if (!vSeen.append(Seen{s, spP, false})) return GxErrorState::rethrowError();
    }
    if (atom > _cNumColors) {
      char text[200];
      std::snprintf(
          text, sizeof text,
          "Too many atoms for the colour encoding: more than %lld; use a coarser cull mode",
          static_cast<long long>(_cNumColors - g_atomColorOffset));
      return fail(text, GX_SEV_ARGUMENT);
    }
  }
  atomCount = int(atom);
  return true;
}
