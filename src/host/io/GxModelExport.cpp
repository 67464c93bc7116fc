/*
 * Turns the shapes below a scene node into plain parts and writes them out as OBJ, STL, PLY or
 * GLB. gxExportModel settles the format first, then has PartGatherer find the shapes, test the
 * memory budget and fill one part per shape, with vertices transformed and renumbered.
 * checkContent compares the parts with what the format can hold, and only then is a file opened,
 * filled by the format's writer and renamed. A step that fails records the error and returns
 * false, which its callers pass on.
 */
#include "host/io/GxModelExport.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/io/GxModelFormat.h"
#include "host/io/GxModelIoError.h"
#include "host/io/GxModelWriters.h"
#include "host/scene/GxMaterial.h"
#include "host/scene/GxPath.h"
#include "host/scene/GxShape.h"
#include "host/scene/GxSimplifier.h"
#include "host/scene/mesh/GxGeomBinding.h"
#include "host/scene/mesh/GxLineStripTopoMesh.h"
#include "host/scene/mesh/GxPointTopoMesh.h"
#include "host/scene/mesh/GxTopoMesh.h"
#include "host/scene/mesh/GxMeshLock.h"

namespace {

const char* const kClass = "GxModelExport";
const char* const kOp = "gxExportModel";

// Holds a reference for the duration of the export without ever deleting:
// the caller's node may have a count of 0 (not yet held by anyone), and the
// traversal's paths take and drop references to it.
class KeepAlive {
 public:
  explicit KeepAlive(const GxRefCounted& o) : _o(o) { _o._ref(); }
  ~KeepAlive() { _o._unrefNoDelete(); }
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;

 private:
  const GxRefCounted& _o;
};

// The shapes of the exported node turned into parts.
class PartGatherer {
 public:
  explicit PartGatherer(const char* path) : _path(path) {}

  bool gather(const GxNode& node, GxModelParts& parts) {
    // Parallel lists: paths[i] leads from the exported node to shapes[i].
    Gx::SharedPtrVec<GxShape> shapes;
    GxVec<GxPath> paths;
    {
      const GxPath root(const_cast<GxNode*>(&node));
      if (!GxSimplifier::findShapes(root, nullptr, nullptr, shapes, paths))
        return GxErrorState::rethrowError();
    }
    if (!checkMemory(shapes)) return false;
    for (std::size_t i = 0; i < shapes.length(); ++i) {
      GxModelPart part;
      if (!makePart(*shapes[i], paths[i], part)) return false;
      // Shapes without geometry leave an empty part, which is dropped rather than written as an
      // empty object.
      if (!part.isEmpty() && !parts.append(std::move(part))) return GxErrorState::rethrowError();
    }
    return true;
  }

 private:
  bool fail(int severity, const char* problem) {
    return gxModelFileError(kClass, kOp, severity, _path, "%s", problem);
  }

  // Estimates 16 bytes per vertex record and 12 per index, so a mesh with 1000 records and 3000
  // indices counts 52000 bytes. A mesh used by several shapes counts for each of them, as each
  // gets its own part. A shape whose mesh cannot be had counts nothing here; makePart reports that
  // failure.
  bool checkMemory(const Gx::SharedPtrVec<GxShape>& shapes) {
    std::uint64_t need = 0;
    for (const auto& sp : shapes) {
      GxTopoMesh* pTM = nullptr;
      if (sp->getTopoMesh(pTM) && pTM)
        need += 16 * std::uint64_t(pTM->numVtxRecs()) + 12 * std::uint64_t(pTM->numVtxIndices());
    }
    bool bGranted = false;
    g_pInstanceGxPlatform->requestMemory(need, bGranted);
    if (!bGranted || !g_pInstanceGxPlatform->mayAllocate(need))
      return gxModelFileError(kClass, kOp, 20, _path,
                              "not enough memory: the export needs about %llu bytes",
                              (unsigned long long)need);
    return true;
  }

  // Loads the members that use() reads (matrix, pool pointers, number table, target part), then
  // walks the mesh by kind: line strips, points, or anything else as triangles. The pool pointers
  // are taken under the mesh lock, which ends with this call, so use() may run only from here. A
  // shape without a mesh or pool succeeds with an empty part.
  bool makePart(const GxShape& shape, const GxPath& path, GxModelPart& part) {
    GxTopoMesh* pTM = nullptr;
    if (!shape.getTopoMesh(pTM)) return GxErrorState::rethrowError();
    if (!pTM || !pTM->vtxRecPool()) return true;
    GxMeshLock lock(*pTM, false);
    if (!lock.ok()) return GxErrorState::rethrowError();
    GxSquareMatrix<double, 4> M;
    path.accumulateTransforms(0, int(path.length()) - 1, M);
    if (!M.isFinite()) return fail(5, "non-finite transform above a shape");
    _M = M;
    const GxVertexRecordPool& pool = *pTM->vtxRecPool();
    _pCoords = pool.vtxCoords();
    _nRecs = pool.numVtxRecs();
    GxUInt64 eBinding = 0;
    _cColorComps = pTM->getBindings(eBinding) ? gxGeomBindColorComps(eBinding) : 0;
    _pColors = _cColorComps ? pool.vtxColors() : nullptr;
    // Emptied first because setLength fills only the elements it adds: without that, numbers from
    // the previous shape's vertices would survive. -1 marks a record not met yet.
    if (!_viLocalOf.setLength(0) || !_viLocalOf.setLength(std::size_t(_nRecs), -1))
      return GxErrorState::rethrowError();
    _pPart = &part;

    if (pTM->isA(GxLineStripTopoMesh::classTypeID())) {
      const int* starts = pTM->primStarts();
      const int* idx = pTM->vtxIndices();
      // The list holds one entry more than there are polylines: strips of 3, 1 and 2 vertices give
      // 0, 3, 5, the single vertex being skipped.
      if (!part.viLineStarts.append(0)) return GxErrorState::rethrowError();
      for (int p = 0; p < pTM->numPrims(); ++p) {
        if (starts[p + 1] - starts[p] < 2) continue;
        for (int k = starts[p]; k < starts[p + 1]; ++k) {
          int v;
          if (!use(idx[k], v) || !part.viLineVtx.append(v)) return false;
        }
        if (!part.viLineStarts.append(int(part.viLineVtx.length())))
          return GxErrorState::rethrowError();
      }
      // Only the leading 0 is left when no strip was kept; clearing it makes the list read as no
      // polylines.
      if (part.viLineStarts.length() == 1) part.viLineStarts.clear();
    } else if (pTM->isA(GxPointTopoMesh::classTypeID())) {
      const int* idx = pTM->vtxIndices();
      for (int k = 0; k < pTM->numVtxIndices(); ++k) {
        int v;
        if (!use(idx[k], v) || !part.viPoints.append(v)) return false;
      }
    } else {
      GxVec<int> tris;
      if (!pTM->getTriangles(tris, nullptr, true)) return GxErrorState::rethrowError();
      // A mirroring transform turns the triangles inside out; swapping two
      // corners turns them back.
      const bool bMirror = M.det3() < 0;
      // Reserved in full so that the unchecked append below never has to grow.
      if (!part.viTriangles.reserve(tris.length())) return GxErrorState::rethrowError();
      for (std::size_t t = 0; t + 2 < tris.length(); t += 3) {
        int c[3];
        for (int k = 0; k < 3; ++k)
          if (!use(tris[t + k], c[k])) return false;
        // Corners 0, 1, 2 become 0, 2, 1.
        if (bMirror) std::swap(c[1], c[2]);
        part.viTriangles.append(c, 3);
      }
    }
    colorOf(path, part);
    return true;
  }

  // The part's number for pool record r, its position transformed when first
  // met.
  bool use(int r, int& v) {
    if (r < 0 || r >= _nRecs) return fail(5, "a mesh names a vertex outside its pool");
    // A record is converted once; later uses of r get the number stored here, so shared vertices
    // stay shared in the part.
    if (_viLocalOf[std::size_t(r)] < 0) {
      const float* p = _pCoords + 3 * std::size_t(r);
      float q[3];
      for (int j = 0; j < 3; ++j) {
        // Row vector times matrix, with the translation in row 3: a translation of 5 along x takes
        // (1, 2, 3) to (6, 2, 3). The sum is in double and can exceed the float range, hence the
        // finite test on the narrowed value.
        q[j] = float(p[0] * _M.m[0][j] + p[1] * _M.m[1][j] + p[2] * _M.m[2][j] + _M.m[3][j]);
        if (!std::isfinite(q[j])) return fail(5, "non-finite coordinates after the transforms");
      }
      // Numbered before its coordinates are appended: the current vertex count is the index the
      // new vertex gets.
      _viLocalOf[std::size_t(r)] = _pPart->numVertices();
      if (!_pPart->vfCoords.append(q, 3)) return GxErrorState::rethrowError();
      // Colours are appended together with the coordinates, which keeps the two arrays in step.
      if (_pColors) {
        const float* c = _pColors + std::size_t(_cColorComps) * std::size_t(r);
        const float rgba[4] = {c[0], c[1], c[2], _cColorComps == 4 ? c[3] : 1.0f};
        if (!_pPart->vfVtxColors.append(rgba, 4)) return GxErrorState::rethrowError();
      }
    }
    v = _viLocalOf[std::size_t(r)];
    return true;
  }

  // The diffuse colour in effect at the shape: that of the last material
  // with its diffuse colour enabled, nodes taken from the top of the path
  // and each node's attributes in order.
  static void colorOf(const GxPath& path, GxModelPart& part) {
    for (unsigned l = 0; l < path.length(); ++l) {
      const GxNode* n = path.node(int(l));
      for (unsigned a = 0; a < n->numAttributes(); ++a) {
        const GxAttribute* pAttr = n->attribute(a);
        if (!pAttr || !pAttr->isA(GxMaterial::classTypeID())) continue;
        const auto* pMat = static_cast<const GxMaterial*>(pAttr);
        if (!pMat->diffuseEnable()) continue;
        part.bColor = true;
        for (int k = 0; k < 4; ++k) part.afColor[k] = pMat->diffuseColor()[k];
      }
    }
  }

  const char* _path;
  GxSquareMatrix<double, 4> _M;
  const float* _pCoords = nullptr;
  int _nRecs = 0;
  const float* _pColors = nullptr;  // vertex colours of the pool, when it has them
  int _cColorComps = 0;
  GxVec<int> _viLocalOf;
  GxModelPart* _pPart = nullptr;
};

// What the format can hold of the parts, or a refusal.
bool checkContent(GxModelFormat format, const GxModelParts& parts, const char* path) {
  bool bTris = false, bPoints = false;
  for (const GxModelPart& p : parts) {
    bTris = bTris || p.numTriangles() > 0;
    bPoints = bPoints || p.numPoints() > 0;
  }
  if (parts.isEmpty())
    return gxModelFileError(kClass, kOp, 5, path, "the node has no geometry to write");
  if (format == GxModelFormat::Stl && !bTris)
    return gxModelFileError(kClass, kOp, 5, path,
                            "the node has no triangles (STL holds only triangles)");
  if (format == GxModelFormat::Ply && !bTris && !bPoints)
    return gxModelFileError(kClass, kOp, 5, path,
                            "the node has no triangles or points (PLY holds no polylines)");
  return true;
}

bool writeFormat(GxModelFormat format, const GxModelFileOut& out, const GxModelParts& parts) {
  switch (format) {
    case GxModelFormat::Obj:
      return gxWriteObj(out, parts);
    case GxModelFormat::Stl:
      return gxWriteStl(out, parts);
    case GxModelFormat::Ply:
      return gxWritePly(out, parts);
    // Stands for GLB: gxExportModel has already turned away formats that cannot be exported.
    default:
      return gxWriteGlb(out, parts);
  }
}

}  // namespace

bool gxExportModel(const GxNode& node, const char* path, const char* format) {
  if (!path || !*path)
    return GxErrorState::throwStdError(kClass, kOp, "path && *path", GX_SEV_ARGUMENT);
  const GxModelFormat fmt = gxModelFormatFromName(format ? format : path);
  if (!gxModelFormatCanExport(fmt))
    return gxModelFileError(kClass, kOp, 1, path,
                            "unknown export format%s%s%s (written are obj, stl, ply and glb)",
                            format ? " '" : "", format ? format : "", format ? "'" : "");
  KeepAlive keep(node);
  GxModelParts parts;
  PartGatherer gatherer(path);
  if (!gatherer.gather(node, parts) || !checkContent(fmt, parts, path)) return false;

  // Written under a temporary name and renamed when complete.
  const std::string tmp = std::string(path) + ".part";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f)
    return gxModelFileError(kClass, kOp, 5, path, "cannot be written (%s)", std::strerror(errno));
  const GxModelFileOut out{f, path};
  bool ok = writeFormat(fmt, out, parts);
  // fclose flushes what is still buffered, so a full disk may show only here. It runs even after a
  // failed write, but a first error is not followed by a second.
  if (std::fclose(f) != 0 && ok)
    ok = gxModelFileError(kClass, kOp, 5, path, "cannot be written (%s)", std::strerror(errno));
  if (ok && std::rename(tmp.c_str(), path) != 0)
    ok = gxModelFileError(kClass, kOp, 5, path, "cannot be written (%s)", std::strerror(errno));
  // Also reached when the rename failed, so the temporary file goes in that case too.
  if (!ok) std::remove(tmp.c_str());
  return ok;
}
