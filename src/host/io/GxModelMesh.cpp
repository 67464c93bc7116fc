/*
 * Collects the primitives of one mesh as index lists over shared vertex arrays and builds up to
 * three shapes from them. open() has to run first, because the lists need their leading 0 start;
 * the add calls follow, and finish() closes the last polyline. gxModelMeshShapes then reads the
 * mesh without changing it.
 */
#include "host/io/GxModelMesh.h"

#include "host/core/GxErrorState.h"
#include "host/io/GxModelIoError.h"
#include "host/scene/GxPointSet.h"
#include "host/scene/GxPolylineSet.h"
#include "host/scene/GxTriStripSet.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "host/scene/mesh/GxTriStripperEngine.h"

bool GxModelMesh::open() {
  return (polys.open() && lines.open() && points.open()) ? true : GxErrorState::rethrowError();
}

bool GxModelMesh::addPolygon(const int* idx, unsigned n) {
  return (polys.viVtx.append(idx, n) && polys.endPrim()) ? true : GxErrorState::rethrowError();
}

bool GxModelMesh::addSegment(int a, int b) {
  // A polyline is open while corners lie past the last start: with starts {0, 3} and 5 corners,
  // the last two belong to it.
  const bool bOpen = int(lines.viVtx.length()) > lines.viStarts.last();
  bool ok;
  // Joins by vertex values, not numbers, so segments that use separate copies of a vertex still
  // connect. Segments (0,1), (1,2), (5,6) give corners 0 1 2 5 6 and, once finished, starts 0 3 5,
  // provided vertices 2 and 5 differ.
  if (bOpen && va.same(iLineEnd, a)) {
    ok = lines.viVtx.append(b);
  } else {
    const int ab[2] = {a, b};
    ok = (!bOpen || lines.endPrim()) && lines.viVtx.append(ab, 2);
  }
  iLineEnd = b;
  return ok ? true : GxErrorState::rethrowError();
}

bool GxModelMesh::addPoint(int v) {
  return (points.viVtx.append(v) && points.endPrim()) ? true : GxErrorState::rethrowError();
}

bool GxModelMesh::finish() {
  // Must come before the count below: numPrims() leaves out an open polyline, so a mesh of one
  // line would otherwise be taken for a point cloud.
  if (int(lines.viVtx.length()) > lines.viStarts.last() && !lines.endPrim())
    return GxErrorState::rethrowError();
  if (polys.numPrims() == 0 && lines.numPrims() == 0 && points.numPrims() == 0)
    for (int v = 0; v < va.nVtx; ++v)
      if (!addPoint(v)) return false;
  return true;
}

namespace {
bool outOfMemory(const char* cls, const char* op, const char* path, const char* what) {
  return gxModelFileError(cls, op, GX_SEV_MEMORY, path, "allocation failed: %s", what);
}

// Adds one primitive list to the mesh the shape already owns. Vertex numbers refer to the whole of
// va, so lines and points each pass all nVtx vertices.
bool fillMesh(GxVertexShape& shape, const GxModelPrimList& prims, const GxModelVertexArrays& va,
              const char* cls, const char* op, const char* path) {
  GxTopoMesh* pTM = nullptr;
  shape.getTopoMesh(pTM);
  if (!pTM) return outOfMemory(cls, op, path, "the mesh of a new shape");
  return pTM->addPrimitives(0, prims.numPrims(), prims.viStarts.data(), prims.viVtx.data(), va.nVtx,
                            va.vfCoords.data(), va.normals(), va.colors(), nullptr, nullptr, true)
             ? true
             : GxErrorState::rethrowError();
}
}  // namespace

// Entries of shapes are assigned only for kinds that have primitives and are not cleared here. A
// failure in a later kind leaves the earlier entries set.
bool gxModelMeshShapes(const GxModelMesh& mesh, const char* cls, const char* op, const char* path,
                       Gx::SharedPtr<GxShape> (&shapes)[3]) {
  const GxModelVertexArrays& va = mesh.va;
  if (mesh.polys.numPrims() > 0) {
    // Polygons go into a polygon mesh first (equal vertices welded), which
    // the stripper turns into the strips of the shape, winding kept.
    Gx::SharedPtr<GxPolygonTopoMesh> spPoly = new GxPolygonTopoMesh(va.eBinding);
    if (!spPoly || !spPoly->vtxRecPool())
      return outOfMemory(cls, op, path, "pMesh = new GxPolygonTopoMesh");
    if (!spPoly->addPrimitives(0, mesh.polys.numPrims(), mesh.polys.viStarts.data(),
                               mesh.polys.viVtx.data(), va.nVtx, va.vfCoords.data(), va.normals(),
                               va.colors(), nullptr, nullptr, true))
      return GxErrorState::rethrowError();
    Gx::SharedPtr<GxTriStripSet> spSet = new GxTriStripSet(va.eBinding);
    GxTopoMesh* pStrips = nullptr;
    // The stripper writes straight into the mesh of the new set, so spSet must outlive pStrips.
    if (spSet) spSet->getTopoMesh(pStrips);
    if (!pStrips) return outOfMemory(cls, op, path, "pShape = new GxTriStripSet");
    GxTriStripperEngine stripper;
    if (!stripper.apply(spPoly.get(), pStrips)) return GxErrorState::rethrowError();
    // Only degenerate triangles: nothing to show.
    if (pStrips->numPrims() > 0) shapes[0] = spSet.get();
  }
  if (mesh.lines.numPrims() > 0) {
    Gx::SharedPtr<GxPolylineSet> spSet = new GxPolylineSet(va.eBinding);
    if (!spSet) return outOfMemory(cls, op, path, "pShape = new GxPolylineSet");
    if (!fillMesh(*spSet, mesh.lines, va, cls, op, path)) return false;
    shapes[1] = spSet.get();
  }
  if (mesh.points.numPrims() > 0) {
    Gx::SharedPtr<GxPointSet> spSet = new GxPointSet(va.eBinding);
    if (!spSet) return outOfMemory(cls, op, path, "pShape = new GxPointSet");
    if (!fillMesh(*spSet, mesh.points, va, cls, op, path)) return false;
    shapes[2] = spSet.get();
  }
  return true;
}
