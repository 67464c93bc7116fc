/*
 * Turns a model file into a group of shapes along one of two paths chosen by its extension. STL,
 * PLY, OFF and OBJ are read whole into memory and parsed into meshes; glTF, GLB and 3MF are loaded
 * by Assimp, checked, triangulated and walked node by node. Both paths add up the memory the
 * shapes need and ask for it before making them, and both refuse a file that yields no shape.
 * Failures return false, and the caller's group pointer is set only at the end, on success.
 */
#include "host/io/GxModelImport.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdarg>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/core/GxVec.h"
#include "host/io/GxModelFileCheck.h"
#include "host/io/GxModelFormat.h"
#include "host/io/GxModelIoError.h"
#include "host/io/GxModelMesh.h"
#include "host/io/GxModelObjReader.h"
#include "host/io/GxModelReaders.h"
#include "host/io/GxModelReaderGuard.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxMaterial.h"
#include "host/scene/GxXform.h"

namespace {

const char* const kClass = "GxModelImport";
const char* const kOp = "gxImportModel";

bool allFinite(const float* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(p[i])) return false;
  return true;
}

// Builds the scene graph of a file that the reader has loaded.
class SceneBuilder {
 public:
  // The scene and options are kept by reference and the path as a bare pointer, so all three must
  // outlive the builder. Call build once per builder, as its byte count is never reset.
  SceneBuilder(const aiScene& s, const char* path, GxModelFormat format,
               const GxModelImportOptions& opt)
      : _s(s), _path(path), _opt(opt) {
    _bMaterials = format == GxModelFormat::Obj || format == GxModelFormat::Gltf ||
                  format == GxModelFormat::Glb || format == GxModelFormat::ThreeMf;
  }

  // That every array the builder and the triangulation read is there and
  // every index lies within its array.
  bool checkStructure() {
    if (_s.mNumMeshes && !_s.mMeshes) return fail(5, "corrupt: no mesh array");
    if (_s.mNumMaterials && !_s.mMaterials) return fail(5, "corrupt: no material array");
    for (unsigned i = 0; i < _s.mNumMeshes; ++i) {
      const aiMesh* m = _s.mMeshes[i];
      if (!m) return fail(5, "corrupt: mesh %u is missing", i);
      // A quarter of INT_MAX leaves room for the widest vertex array, four colour values per
      // vertex, to be counted in an int, and lets vertexArrays cast the vertex count to int.
      if (m->mNumVertices > unsigned(INT_MAX / 4))
        return fail(5, "mesh %u has too many vertices", i);
      if (m->mNumVertices && !m->mVertices)
        return fail(5, "corrupt: mesh %u has no vertex coordinates", i);
      if (m->mNumFaces && !m->mFaces) return fail(5, "corrupt: mesh %u has no face array", i);
      std::uint64_t nIdx = 0;
      for (unsigned f = 0; f < m->mNumFaces; ++f) {
        const aiFace& face = m->mFaces[f];
        if (!face.mNumIndices || !face.mIndices)
          return fail(5, "corrupt: face %u of mesh %u has no vertices", f, i);
        if (face.mNumIndices > GxModelImportOptions::_cMaxPolygonCorners)
          return fail(5, "a polygon of %u corners (at most %u are read)", face.mNumIndices,
                      GxModelImportOptions::_cMaxPolygonCorners);
        nIdx += face.mNumIndices;
        for (unsigned k = 0; k < face.mNumIndices; ++k)
          if (face.mIndices[k] >= m->mNumVertices)
            return fail(5, "corrupt: face %u of mesh %u names vertex %u of %u", f, i,
                        face.mIndices[k], m->mNumVertices);
      }
      if (nIdx > std::uint64_t(INT_MAX / 4)) return fail(5, "mesh %u has too many faces", i);
    }
    // The nodes, without recursion: a hierarchy too deep for this is
    // refused when it is built.
    GxVec<const aiNode*> stack;
    if (_s.mRootNode && !stack.append(_s.mRootNode)) return GxErrorState::rethrowError();
    std::uint64_t nNodes = 0;
    while (!stack.isEmpty()) {
      const aiNode* n = stack.last();
      stack.removeLast();
      // The count also ends the walk when a node is its own descendant, which would otherwise go
      // round for ever. A node shared by two parents counts once for each visit.
      if (++nNodes > GxModelImportOptions::_cMaxHierarchyNodes)
        return fail(5, "node hierarchy of more than %llu nodes",
                    (unsigned long long)GxModelImportOptions::_cMaxHierarchyNodes);
      if (n->mNumMeshes && !n->mMeshes)
        return fail(5, "corrupt: node '%s' has no mesh list", n->mName.C_Str());
      for (unsigned m = 0; m < n->mNumMeshes; ++m)
        if (n->mMeshes[m] >= _s.mNumMeshes)
          return fail(5, "corrupt: node '%s' names mesh %u of %u", n->mName.C_Str(), n->mMeshes[m],
                      _s.mNumMeshes);
      if (n->mNumChildren && !n->mChildren)
        return fail(5, "corrupt: node '%s' has no child list", n->mName.C_Str());
      for (unsigned c = 0; c < n->mNumChildren; ++c)
        if (n->mChildren[c] && !stack.append(n->mChildren[c])) return GxErrorState::rethrowError();
    }
    return true;
  }

  // Each check relies on the one before: checkValues reads the arrays that checkStructure has
  // tested, and checkMemory needs the bytes that checkValues adds up. The structure is checked
  // here again after gxImportModel has done so, because triangulation has changed the faces since.
  bool build(Gx::SharedPtr<GxGroup>& out) {
    if (!_s.mRootNode) return fail(5, "no geometry");
    if (!checkStructure() || !checkValues() || !checkMemory()) return false;
    if (!_vMeshes.setLength(_s.mNumMeshes) || !_vMeshDone.setLength(_s.mNumMeshes, false) ||
        !_vspMaterials.setLength(_s.mNumMaterials) || !_vMatDone.setLength(_s.mNumMaterials, false))
      return GxErrorState::rethrowError();

    Gx::SharedPtr<GxGroup> spRoot;
    if (!newGroup(*_s.mRootNode, spRoot)) return false;
    struct Item {
      const aiNode* pNode;
      GxGroup* pGroup;
      int iDepth;
    };
    // Depth-first walk without recursion. The last child is popped first, but children are added
    // to their parent in file order before that, so the scene graph keeps the file's order. The
    // group pointers are bare: a child must be in its parent before spGroup goes out of scope,
    // since the stack holds no reference.
    GxVec<Item> stack;
    if (!stack.append(Item{_s.mRootNode, spRoot.get(), 1})) return GxErrorState::rethrowError();
    int nShapes = 0;
    while (!stack.isEmpty()) {
      const Item it = stack.last();
      stack.removeLast();
      if (it.iDepth > GxModelImportOptions::_cMaxHierarchyDepth)
        return fail(5, "node hierarchy deeper than %d levels",
                    GxModelImportOptions::_cMaxHierarchyDepth);
      for (unsigned m = 0; m < it.pNode->mNumMeshes; ++m) {
        const unsigned iMesh = it.pNode->mMeshes[m];
        // A mesh named by several nodes is built at the first one and its shapes are then shared
        // by all those groups. nShapes counts placements: one shape named by three nodes adds 3.
        if (!_vMeshDone[iMesh]) {
          if (!makeShapes(iMesh)) return false;
          _vMeshDone[iMesh] = true;
        }
        for (const Gx::SharedPtr<GxShape>& sp : _vMeshes[iMesh].aspShapes)
          if (sp) {
            if (!it.pGroup->addChild(sp.get())) return GxErrorState::rethrowError();
            ++nShapes;
          }
      }
      for (unsigned c = 0; c < it.pNode->mNumChildren; ++c) {
        const aiNode* pChild = it.pNode->mChildren[c];
        if (!pChild) continue;
        Gx::SharedPtr<GxGroup> spGroup;
        if (!newGroup(*pChild, spGroup)) return false;
        if (!it.pGroup->addChild(spGroup.get()) ||
            !stack.append(Item{pChild, spGroup.get(), it.iDepth + 1}))
          return GxErrorState::rethrowError();
      }
    }
    if (nShapes == 0) return fail(5, "no geometry");
    out = spRoot;
    return true;
  }

 private:
  struct MeshShapes {
    Gx::SharedPtr<GxShape> aspShapes[3];  // triangles, lines, points
  };

  // The format attribute counts the implicit this as argument 1, hence 3 for fmt and 4 for the
  // first variable argument.
  bool fail(int severity, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
    va_list args;
    va_start(args, fmt);
    gxModelFileErrorV(kClass, kOp, severity, _path, nullptr, fmt, args);
    va_end(args);
    return false;
  }
  bool outOfMemory(const char* what) { return fail(20, "allocation failed: %s", what); }

  // This test and the next decide what is checked, what meshBytes counts and what vertexArrays
  // copies, so the estimate matches the arrays. Only colour set 0 is read.
  bool keepNormals(const aiMesh& m) const { return _opt._bNormals && m.HasNormals(); }
  bool keepColors(const aiMesh& m) const { return _opt._bVertexColors && m.HasVertexColors(0); }

  // The vertex values of every mesh (after checkStructure), and the memory
  // the meshes will take.
  bool checkValues() {
    // Each mesh counts once, even when no node or several nodes name it, since its shapes are
    // shared. Normals and colours are tested only when kept, so a NaN in dropped data does not
    // fail the import.
    for (unsigned i = 0; i < _s.mNumMeshes; ++i) {
      const aiMesh* m = _s.mMeshes[i];
      std::uint64_t nIdx = 0;
      for (unsigned f = 0; f < m->mNumFaces; ++f) nIdx += m->mFaces[f].mNumIndices;
      for (unsigned v = 0; v < m->mNumVertices; ++v) {
        const aiVector3D& p = m->mVertices[v];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
          return fail(5, "non-finite vertex coordinates (mesh %u, vertex %u)", i, v);
        if (keepNormals(*m)) {
          const aiVector3D& n = m->mNormals[v];
          if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
            return fail(5, "non-finite vertex normal (mesh %u, vertex %u)", i, v);
        }
        if (keepColors(*m)) {
          const aiColor4D& c = m->mColors[0][v];
          if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b) ||
              !std::isfinite(c.a))
            return fail(5, "non-finite vertex colour (mesh %u, vertex %u)", i, v);
        }
      }
      _uNeedBytes += meshBytes(*m, nIdx);
    }
    return true;
  }

  // Bytes that building a mesh takes at its peak: the vertex arrays and the
  // pool, the primitive lists, the polygon mesh and its strips.
  std::uint64_t meshBytes(const aiMesh& m, std::uint64_t nIdx) const {
    // Floats per vertex: 3 for the position alone, 6 with normals, 7 with colours, 10 with both.
    const std::uint64_t perVtx = 3 + (keepNormals(m) ? 3 : 0) + (keepColors(m) ? 4 : 0);
    return gxModelMeshBytes(m.mNumVertices, unsigned(perVtx), nIdx, m.mNumFaces);
  }

  bool checkMemory() {
    bool bGranted = false;
    g_pInstanceGxPlatform->requestMemory(_uNeedBytes, bGranted);
    if (!bGranted || !g_pInstanceGxPlatform->mayAllocate(_uNeedBytes))
      return fail(20, "not enough memory: the model needs about %llu bytes",
                  (unsigned long long)_uNeedBytes);
    return true;
  }

  bool newGroup(const aiNode& node, Gx::SharedPtr<GxGroup>& sp) {
    sp = new GxGroup();
    if (!sp) return outOfMemory("pGroup = new GxGroup");
    const aiMatrix4x4& a = node.mTransformation;
    // The reader's matrices act on column vectors; ours act on row vectors.
    GxSquareMatrix<double, 4> M;
    // Swapping the indices transposes the matrix: a shift of 5 along x stands at a[0][3] and lands
    // in M.m[3][0].
    for (unsigned r = 0; r < 4; ++r)
      for (unsigned c = 0; c < 4; ++c) M.m[r][c] = a[c][r];
    if (!M.isFinite()) return fail(5, "non-finite transform of node '%s'", node.mName.C_Str());
    if (M.isIdentity()) return true;
    Gx::SharedPtr<GxXform> spXform = new GxXform(M);
    if (!spXform) return outOfMemory("pXform = new GxXform");
    return sp->appendAttribute(spXform.get()) ? true : GxErrorState::rethrowError();
  }

  // Copies the vertices into flat arrays that do not depend on the importer's scene. Value k of
  // vertex v is at 3 * v + k, so y of vertex 2 is at 7; colours go by fours.
  bool vertexArrays(const aiMesh& m, GxModelVertexArrays& va) {
    va.nVtx = int(m.mNumVertices);
    const std::size_t n = m.mNumVertices;
    if (!va.vfCoords.setLength(3 * n)) return GxErrorState::rethrowError();
    for (std::size_t v = 0; v < n; ++v)
      for (int k = 0; k < 3; ++k) va.vfCoords[3 * v + k] = float(m.mVertices[v][k]);
    if (keepNormals(m)) {
      va.eBinding |= GX_GEOMBIND_VTXNORMAL3;
      if (!va.vfNormals.setLength(3 * n)) return GxErrorState::rethrowError();
      for (std::size_t v = 0; v < n; ++v)
        for (int k = 0; k < 3; ++k) va.vfNormals[3 * v + k] = float(m.mNormals[v][k]);
    }
    if (keepColors(m)) {
      va.eBinding |= GX_GEOMBIND_VTXCOLOR4;
      if (!va.vfColors.setLength(4 * n)) return GxErrorState::rethrowError();
      for (std::size_t v = 0; v < n; ++v) {
        const aiColor4D& c = m.mColors[0][v];
        const float rgba[4] = {float(c.r), float(c.g), float(c.b), float(c.a)};
        std::memcpy(va.vfColors.data() + 4 * v, rgba, sizeof rgba);
      }
    }
    return true;
  }

  // Sorts the faces of a mesh by kind: polygons, line segments (joined into
  // polylines where one ends at the vertex where the next begins) and
  // points.
  bool sortFaces(const aiMesh& m, GxModelMesh& mesh) {
    if (!mesh.open()) return false;
    for (unsigned f = 0; f < m.mNumFaces; ++f) {
      const aiFace& face = m.mFaces[f];
      // Signed and unsigned int may alias, and checkStructure keeps each index below INT_MAX / 4,
      // so none turns negative.
      const int* idx = reinterpret_cast<const int*>(face.mIndices);
      bool ok = true;
      if (face.mNumIndices >= 3)
        ok = mesh.addPolygon(idx, face.mNumIndices);
      else if (face.mNumIndices == 2)
        ok = mesh.addSegment(idx[0], idx[1]);
      else if (face.mNumIndices == 1)
        ok = mesh.addPoint(idx[0]);
      if (!ok) return false;
    }
    return mesh.finish();
  }

  // Fills the _vMeshes entry of one mesh: vertices first, then the faces sorted by kind, then the
  // shapes, which all get the same material object. Entries may stay null, so users of them must
  // test each one.
  bool makeShapes(unsigned iMesh) {
    const aiMesh& m = *_s.mMeshes[iMesh];
    MeshShapes& ms = _vMeshes[iMesh];
    GxModelMesh mesh;
    if (!vertexArrays(m, mesh.va) || !sortFaces(m, mesh) ||
        !gxModelMeshShapes(mesh, kClass, kOp, _path, ms.aspShapes))
      return false;
    GxMaterial* pMat = nullptr;
    if (!material(m.mMaterialIndex, pMat)) return false;
    if (pMat)
      for (const Gx::SharedPtr<GxShape>& sp : ms.aspShapes)
        if (sp && !sp->appendAttribute(pMat)) return GxErrorState::rethrowError();
    return true;
  }

  // The material of index iMat (made once and shared), or null when the file
  // gives no colour for it.
  bool material(unsigned iMat, GxMaterial*& pMat) {
    pMat = nullptr;
    if (!_bMaterials || iMat >= _s.mNumMaterials || !_s.mMaterials[iMat]) return true;
    if (_vMatDone[iMat]) {
      pMat = _vspMaterials[iMat].get();
      return true;
    }
    // Marked before the lookup, so a material that turns out to give no colour is remembered as
    // null and not looked up again for the next mesh.
    _vMatDone[iMat] = true;
    const aiMaterial& am = *_s.mMaterials[iMat];
    aiString name;
    aiColor4D diffuse;
    // The library supplies a material of this name for meshes that have none in the file, so its
    // colour is not the file's. A material that the file itself gives this name is skipped too.
    if (am.Get(AI_MATKEY_NAME, name) == AI_SUCCESS &&
        std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0)
      return true;
    if (am.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) != AI_SUCCESS) return true;
    float alpha = float(diffuse.a), opacity = 1;
    // A separate opacity replaces the alpha of the diffuse colour and is not multiplied with it:
    // alpha 0.5 and opacity 0.8 give 0.8.
    if (am.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS) alpha = opacity;
    const float rgba[4] = {float(diffuse.r), float(diffuse.g), float(diffuse.b), alpha};
    if (!allFinite(rgba, 4)) return fail(5, "non-finite colour of material %u", iMat);
    Gx::SharedPtr<GxMaterial> spMat = new GxMaterial();
    if (!spMat) return outOfMemory("pMaterial = new GxMaterial");
    if (!spMat->setDiffuseColor(rgba[0], rgba[1], rgba[2], rgba[3]))
      return GxErrorState::rethrowError();
    _vspMaterials[iMat] = spMat;
    pMat = spMat.get();
    return true;
  }

  const aiScene& _s;
  const char* _path;
  const GxModelImportOptions& _opt;
  bool _bMaterials = false;
  std::uint64_t _uNeedBytes = 0;
  GxVec<MeshShapes> _vMeshes;
  // A flag apart from the shapes, because a mesh that gave no shapes has three null entries and
  // would otherwise be built again for each node.
  GxVec<bool> _vMeshDone;
  Gx::SharedPtrVec<GxMaterial> _vspMaterials;
  GxVec<bool> _vMatDone;
};

// STL, PLY, OFF and OBJ: the file read whole, then by the strict reader of
// its format into meshes (one, or for OBJ one per material), whose shapes
// are the children of the new group.
bool importMesh(const char* path, GxModelFormat format, const GxModelImportOptions& opt,
                Gx::SharedPtr<GxGroup>& out) {
  GxVec<unsigned char> bytes;
  {
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
      return gxModelFileError(kClass, kOp, GX_SEV_INTERNAL, path, "cannot be opened (%s)",
                              std::strerror(errno));
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long n = ok ? std::ftell(f) : -1;
    // The size is tested on the open file, which may have changed since gxCheckModelFile. n > 0
    // refuses an empty file and the -1 of a failed ftell, which as an unsigned number would be
    // huge.
    ok = n > 0 && std::uint64_t(n) <= opt._uMaxFileBytes && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok && !bytes.setLength(std::size_t(n))) {
      std::fclose(f);
      return GxErrorState::rethrowError();
    }
    ok = ok && std::fread(bytes.data(), 1, bytes.length(), f) == bytes.length();
    std::fclose(f);
    if (!ok)
      return gxModelFileError(kClass, kOp, GX_SEV_INTERNAL, path,
                              "cannot be read (changed while read)");
  }
  std::vector<GxModelObjPart> parts;
  bool bRead;
  if (format == GxModelFormat::Obj) {
    // Doubles the file limit without overflow: 100 gives 200, while a limit above half the 64-bit
    // range gives the largest value instead of wrapping round to a small one.
    const std::uint64_t uMaxRead =
        opt._uMaxFileBytes > ~std::uint64_t(0) / 2 ? ~std::uint64_t(0) : 2 * opt._uMaxFileBytes;
    bRead = gxReadObjModel(path, bytes.data(), bytes.length(), opt, uMaxRead, parts);
  } else {
    parts.emplace_back();
    GxModelMesh& mesh = parts.back().mesh;
    bRead = format == GxModelFormat::Stl
                ? gxReadStlModel(path, bytes.data(), bytes.length(), opt, mesh)
            : format == GxModelFormat::Ply
                ? gxReadPlyModel(path, bytes.data(), bytes.length(), opt, mesh)
                : gxReadOffModel(path, bytes.data(), bytes.length(), opt, mesh);
  }
  if (!bRead) return false;
  // The meshes now hold all that is needed; freeing the file's bytes before the memory request
  // keeps them from taking room beside the shapes.
  bytes.freeMem();
  std::uint64_t uNeed = 0;
  for (const GxModelObjPart& part : parts) {
    const GxModelMesh& mesh = part.mesh;
    const GxModelVertexArrays& va = mesh.va;
    const unsigned perVtx = 3 + (va.vfNormals.isEmpty() ? 0 : 3) + (va.vfColors.isEmpty() ? 0 : 4);
    const std::uint64_t nPrims =
        std::uint64_t(mesh.polys.numPrims() + mesh.lines.numPrims() + mesh.points.numPrims());
    const std::uint64_t nIdx =
        mesh.polys.viVtx.length() + mesh.lines.viVtx.length() + mesh.points.viVtx.length();
    uNeed += gxModelMeshBytes(std::uint64_t(va.nVtx), perVtx, nIdx, nPrims);
  }
  bool bGranted = false;
  g_pInstanceGxPlatform->requestMemory(uNeed, bGranted);
  if (!bGranted || !g_pInstanceGxPlatform->mayAllocate(uNeed))
    return gxModelFileError(kClass, kOp, GX_SEV_MEMORY, path,
                            "not enough memory: the model needs about %llu bytes",
                            (unsigned long long)uNeed);
  Gx::SharedPtr<GxGroup> spRoot = new GxGroup();
  if (!spRoot)
    return gxModelFileError(kClass, kOp, GX_SEV_MEMORY, path,
                            "allocation failed: pGroup = new GxGroup");
  int nShapes = 0;
  // Several objects (an OBJ file's "o" and "g"): a child group each.
  const bool bObjects = !parts.empty() && parts.front().iObject != parts.back().iObject;
  Gx::SharedPtr<GxGroup> spObject;
  int iObject = -1;
  for (GxModelObjPart& part : parts) {
    GxGroup* pParent = spRoot.get();
    if (bObjects) {
      // A new child group starts whenever the object number changes, so the parts of one object
      // must stand together: numbers 0, 0, 1 give two groups, while 0, 0 gives none and the shapes
      // go directly under the root. The starting -1 must not be the number of the first part.
      if (part.iObject != iObject) {
        spObject = new GxGroup();
        if (!spObject)
          return gxModelFileError(kClass, kOp, GX_SEV_MEMORY, path,
                                  "allocation failed: pGroup = new GxGroup");
        if (!spRoot->addChild(spObject.get())) return GxErrorState::rethrowError();
        iObject = part.iObject;
      }
      pParent = spObject.get();
    }
    Gx::SharedPtr<GxShape> shapes[3];
    if (!gxModelMeshShapes(part.mesh, kClass, kOp, path, shapes)) return false;
    // Drops this part's arrays now, so that finished meshes do not stay in memory while the shapes
    // of later ones are built.
    part.mesh = GxModelMesh();
    Gx::SharedPtr<GxMaterial> spMat;
    if (part.bColor) {
      if (!allFinite(part.afColor, 4))
        return gxModelFileError(kClass, kOp, GX_SEV_INTERNAL, path,
                                "non-finite colour of a material");
      spMat = new GxMaterial();
      if (!spMat)
        return gxModelFileError(kClass, kOp, GX_SEV_MEMORY, path,
                                "allocation failed: pMaterial = new GxMaterial");
      if (!spMat->setDiffuseColor(part.afColor[0], part.afColor[1], part.afColor[2],
                                  part.afColor[3]))
        return GxErrorState::rethrowError();
    }
    for (const Gx::SharedPtr<GxShape>& sp : shapes)
      if (sp) {
        if (!pParent->addChild(sp.get()) || (spMat && !sp->appendAttribute(spMat.get())))
          return GxErrorState::rethrowError();
        ++nShapes;
      }
  }
  if (nShapes == 0) return gxModelFileError(kClass, kOp, GX_SEV_INTERNAL, path, "no geometry");
  out = spRoot;
  return true;
}

}  // namespace

bool gxImportModel(const char* path, Gx::SharedPtr<GxGroup>& out) {
  return gxImportModel(path, GxModelImportOptions(), out);
}

bool gxImportModel(const char* path, const GxModelImportOptions& options,
                   Gx::SharedPtr<GxGroup>& out) {
  if (!path || !*path)
    return GxErrorState::throwStdError(kClass, kOp, "path && *path", GX_SEV_ARGUMENT);
  const GxModelFormat format = gxModelFormatFromName(path);
  if (!gxModelFormatCanImport(format))
    return gxModelFileError(
        kClass, kOp, 1, path,
        "unknown format (read are .obj, .stl, .ply, .gltf, .glb, .3mf and .off)");
  if (!gxCheckModelFile(path, format, options)) return false;
  if (format == GxModelFormat::Stl || format == GxModelFormat::Ply ||
      format == GxModelFormat::Off || format == GxModelFormat::Obj) {
    // Standard containers such as the vector of parts report a failed allocation by throwing,
    // while GxVec returns false. The catch turns the first kind into a recorded error too, so
    // callers need to test only the result.
    try {
      return importMesh(path, format, options, out);
    } catch (const std::bad_alloc&) {
      return gxModelFileError(kClass, kOp, GX_SEV_MEMORY, path, "out of memory while reading");
    }
  }
  try {
    // Imports through the library run one at a time. The lock is declared before the importer, so
    // it is released only after the importer has been destroyed.
    std::lock_guard<std::mutex> lock(gxModelReaderLock());
    Assimp::Importer importer;
    // The importer owns the IO system; `io` stays valid as long as it.
    const std::uint64_t uMaxRead = options._uMaxFileBytes > ~std::uint64_t(0) / 2
                                       ? ~std::uint64_t(0)
                                       : 2 * options._uMaxFileBytes;
    GxModelReaderIO* io = new (std::nothrow) GxModelReaderIO(uMaxRead);
    if (!io) return gxModelFileError(kClass, kOp, 20, path, "out of memory while reading");
    importer.SetIOHandler(io);
    // Read as the file stands, checked, then triangulated. The reader's own
    // validation step is not used: it refuses point clouds (meshes without
    // faces), and the checks here cover everything that is read.
    const aiScene* pScene = importer.ReadFile(path, 0);
    if (pScene) {
      // The loop below and the triangulation follow these arrays unchecked, so the scene must pass
      // before either runs.
      if (!SceneBuilder(*pScene, path, format, options).checkStructure()) return false;
      // The triangulation goes by the kinds of primitive each mesh claims
      // to hold; make the claims match the faces.
      for (unsigned i = 0; i < pScene->mNumMeshes; ++i) {
        aiMesh* m = pScene->mMeshes[i];
        unsigned types = 0;
        for (unsigned f = 0; f < m->mNumFaces; ++f) {
          const unsigned n = m->mFaces[f].mNumIndices;
          // Each face adds its bit: faces of 3 and 4 corners give TRIANGLE | POLYGON. The last
          // case never sees 0 corners, as checkStructure has refused such faces.
          types |= n == 1   ? aiPrimitiveType_POINT
                   : n == 2 ? aiPrimitiveType_LINE
                   : n == 3 ? aiPrimitiveType_TRIANGLE
                            : aiPrimitiveType_POLYGON;
        }
        // A mesh without faces is a point cloud and is marked as points, since 0 would claim no
        // kind at all.
        m->mPrimitiveTypes = m->mNumFaces ? types : unsigned(aiPrimitiveType_POINT);
      }
      pScene = importer.ApplyPostProcessing(aiProcess_Triangulate);
    }
    // Tested before pScene, because a read cut short by the budget can show up as some other
    // reader error, which would hide the real cause. It also refuses a scene that was loaded in
    // spite of the cut.
    if (io->limitReached())
      return gxModelFileError(
          kClass, kOp, 5, path,
          "too large: it and the files it names make more than %llu bytes to read",
          (unsigned long long)uMaxRead);
    if (!pScene) {
      // The library catches exceptions itself and hands back their text, so an allocation failure
      // may show only as bad_alloc in the message. It is then recorded with severity 20, like
      // other memory failures, instead of 5.
      const char* why = importer.GetErrorString();
      if (std::strstr(why, "bad_alloc"))
        return gxModelFileError(kClass, kOp, 20, path, "out of memory while reading");
      return gxModelFileError(kClass, kOp, 5, path, "cannot be read: %s", why);
    }
    // The importer owns the scene and frees it on return, so what build puts into the group must
    // be copies, such as those vertexArrays makes.
    SceneBuilder builder(*pScene, path, format, options);
    return builder.build(out);
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the next one, which would also take bad_alloc and report it
    // as an unreadable file.
    return gxModelFileError(kClass, kOp, 20, path, "out of memory while reading");
  } catch (const std::exception& e) {
    return gxModelFileError(kClass, kOp, 5, path, "cannot be read: %s", e.what());
  }
}
