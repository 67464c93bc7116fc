/*
 * Converts between flat vertex and index arrays and scene-graph shapes, in both directions. On the
 * way in, the faces become a polygon mesh, which a stripper turns into the strips of a new shape.
 * On the way out, a finder pairs each shape with its path, and the shape's triangles are
 * transformed, renumbered and appended to one shared array. Failures return through GxErrorState,
 * which holds the reason for the caller.
 */
#include "GxPyMesh.h"

#include "host/core/GxErrorState.h"
#include "host/core/GxSquareMatrix.h"
#include "host/core/GxVec.h"
#include "host/scene/GxPath.h"
#include "host/scene/GxShape.h"
#include "host/scene/GxSimplifier.h"
#include "host/scene/GxTriStripSet.h"
#include "host/scene/GxVertexShape.h"
#include "host/scene/mesh/GxGeomBinding.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "host/scene/mesh/GxTopoMesh.h"
#include "host/scene/mesh/GxTriStripperEngine.h"

namespace gxpy {

namespace {

constexpr const char* kClass = "gxsimp";

// findShapes is an operation of a simplifier object; any will do, and the
// host's default callbacks keep every shape and take child 0 of an LOD.
class ShapeFinder : public GxSimplifier {
 public:
  // collectTriangles calls only findShapes on this object, so there is no result to produce.
  bool _apply(const GxNode&, GxNode*& result) override {
    result = nullptr;
    return true;
  }
};

}  // namespace

bool makeTriStripShape(const TriMesh& mesh, Gx::SharedPtr<GxTriStripSet>& out) {
  const int nFaces = mesh.numFaces();
  Gx::SharedPtr<GxPolygonTopoMesh> spPoly = new GxPolygonTopoMesh(GX_GEOMBIND_VTXCOORD3);
  if (!spPoly || !spPoly->vtxRecPool())
    return GxErrorState::throwStdError(kClass, "makeTriStripShape",
                                       "Allocation failed: pMesh = new GxPolygonTopoMesh",
                                       GX_SEV_MEMORY);
  Gx::SharedPtr<GxTriStripSet> spSet = new GxTriStripSet(GX_GEOMBIND_VTXCOORD3);
  // Stays null when the shape or its mesh is missing, so the one check below covers both.
  GxTopoMesh* pStrips = nullptr;
  if (spSet) spSet->getTopoMesh(pStrips);
  if (!pStrips)
    return GxErrorState::throwStdError(kClass, "makeTriStripShape",
                                       "Allocation failed: pShape = new GxTriStripSet",
                                       GX_SEV_MEMORY);
  // A mesh without faces skips the stripper and yields a valid shape with no strips.
  if (nFaces > 0) {
    GxVec<int> viStarts;
    if (!viStarts.setLength(std::size_t(nFaces) + 1)) return GxErrorState::rethrowError();
    // Face i begins at corner 3 * i, and the extra last entry closes the final face: two faces
    // give 0, 3, 6.
    for (int i = 0; i <= nFaces; ++i) viStarts[i] = 3 * i;
    if (!spPoly->addPrimitives(0, nFaces, viStarts.data(), mesh.viFaces.data(), mesh.numVertices(),
                               mesh.vfCoords.data(), nullptr, nullptr, nullptr, nullptr, true))
      return GxErrorState::rethrowError();
    GxTriStripperEngine stripper;
    if (!stripper.apply(spPoly.get(), pStrips)) return GxErrorState::rethrowError();
  }
  // Set only on success, so a failure leaves the caller's pointer as it was.
  out = spSet;
  return true;
}

// Old contents of `out` are discarded first. A failure part-way leaves the shapes gathered up to
// then, so the result is usable only when this returns true.
bool collectTriangles(const GxNode& node, TriMesh& out) {
  out.vfCoords.clear();
  out.viFaces.clear();
  ShapeFinder finder;
  Gx::SharedPtrVec<GxShape> shapes;
  GxVec<GxPath> paths;
  if (!finder.findShapes(&node, shapes, paths)) return GxErrorState::rethrowError();
  for (std::size_t s = 0; s < shapes.length(); ++s) {
    GxShape* pShape = shapes[s].get();
    if (!pShape || !pShape->isA(GxVertexShape::classTypeID())) continue;
    GxTopoMesh* pTM = nullptr;
    if (!static_cast<GxVertexShape*>(pShape)->getTopoMesh(pTM) || !pTM) continue;
    GxSquareMatrix<double, 4> M;
    if (!paths[s].accumulateTransforms(0, int(paths[s].length()) - 1, M))
      return GxErrorState::rethrowError();
    GxVec<int> viCorners;
    if (!pTM->getTriangles(viCorners, nullptr, true)) return GxErrorState::rethrowError();
    if (viCorners.isEmpty()) continue;

    // From here to the unlock, each exit has to give the read lock back, as the failure branch
    // below does.
    if (!pTM->lockRead(true)) return GxErrorState::rethrowError();
    GxTopoMesh::Internals in;
    if (!pTM->acquireInternals(in)) {
      pTM->lockRead(false);
      return GxErrorState::rethrowError();
    }
    // Only the vertex records that a triangle uses, in record order.
    std::vector<int> viNew(std::size_t(in.nVtxRecs), -1);
    // Marks the used records with 0; the next loop replaces the marks with output indices. With
    // corners 5, 2, 7 and 10 vertices already in `out`, records 2, 5, 7 become 10, 11, 12 and the
    // face is stored as 11, 10, 12.
    for (std::size_t i = 0; i < viCorners.length(); ++i) viNew[std::size_t(viCorners[i])] = 0;
    const int stride = in.cVtxCoordComps > 0 ? in.cVtxCoordComps : 3;
    // Numbering continues after the earlier shapes, whose vertices share the array.
    int next = out.numVertices();
    for (int v = 0; v < in.nVtxRecs; ++v) {
      if (viNew[std::size_t(v)] < 0) continue;
      viNew[std::size_t(v)] = next++;
      const float* p = in.pafVtxCoords + std::size_t(v) * stride;
      const GxFixedVec<double, 3> q = M.multVecLeft(GxFixedVec<double, 3>{p[0], p[1], p[2]});
      for (int k = 0; k < 3; ++k) out.vfCoords.push_back(float(q[k]));
    }
    // The coordinates have been copied by now; the faces below need only local data.
    pTM->releaseInternals(in);
    pTM->lockRead(false);
    out.viFaces.reserve(out.viFaces.size() + viCorners.length());
    for (std::size_t i = 0; i < viCorners.length(); ++i)
      out.viFaces.push_back(viNew[std::size_t(viCorners[i])]);
  }
  return true;
}

}  // namespace gxpy
