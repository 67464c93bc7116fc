// Generators: the rigid groups of shapes that move along sweep paths, with
// the transform of every shape into its generator's frame, the generators'
// boxes and polygon counts.
#include "host/core/GxErrorState.h"
#include "host/scene/GxPath.h"
#include "host/scene/GxShape.h"
#include "host/scene/GxXform.h"
#include "host/scene/mesh/GxLineStripTopoMesh.h"
#include "host/scene/mesh/GxPolygonTopoMesh.h"
#include "host/scene/mesh/GxTriStripTopoMesh.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/SweepPath.h"

namespace Gx {

namespace {

// The extent of box's eight corners placed by U (row vectors), from each
// matrix element's smaller and larger contribution per axis. An empty box
// stays empty.
GxBox3<float> transformedBox(const GxBox3<float>& box, const GxSquareMatrix<double, 4>& U) {
  if (!box.isValid()) return GxBox3<float>::invalid();
  GxBox3<float> r;
  // Each output axis is solved on its own, starting from the translation in row 3 of U. Every term
  // then adds its smaller value to lo and its larger to hi, so a negative element cannot swap the
  // ends. With translation 10, U[0][0] = -2 and x from 1 to 3, a is -2 and b is -6, which gives 4
  // to 8.
  for (int j = 0; j < 3; ++j) {
    double lo = U[3][j], hi = U[3][j];
    for (int i = 0; i < 3; ++i) {
      const double a = U[i][j] * box.min[i], b = U[i][j] * box.max[i];
      lo += a < b ? a : b;
      hi += a < b ? b : a;
    }
    r.min[j] = static_cast<float>(lo);
    r.max[j] = static_cast<float>(hi);
  }
  return r;
}

// _accumulateShapes passes over shapes whose mesh is of another kind without raising an error, so
// they add neither an entry nor polygons to the generator.
bool isSweptMeshKind(const GxTopoMesh& m) {
  return m.isA(GxTriStripTopoMesh::classTypeID()) || m.isA(GxPolygonTopoMesh::classTypeID()) ||
         m.isA(GxLineStripTopoMesh::classTypeID());
}

}  // namespace

// ---- adding ----

bool SweptVolumeSimplifier::_beginGenerators(int nNew) {
  // Makes room for nNew generators in the five parallel arrays but leaves _nGen alone. With _nGen
  // = 2 and nNew = 3 the arrays grow to 5, and the caller fills entries 2 to 4. Each successful
  // call must be paired with one _endGenerators, which either counts the new entries or drops
  // them.
  const std::size_t n = static_cast<std::size_t>(_nGen) + static_cast<std::size_t>(nNew);
  if (!_vspSweepPath.setLength(n) || !_vGenBBox.setLength(n, GxBox3<float>::invalid()) ||
      !_vvUsrXforms.setLength(n) || !_vvspUsrShapes.setLength(n) || !_vnGenPolys.setLength(n, 0)) {
    _endGenerators(false, nNew);
    return GxErrorState::rethrowError();
  }
  return true;
}

// Ends what _beginGenerators started. Success only moves _nGen past the new entries, and failure
// cuts the arrays back to _nGen. The result equals bOk, so a caller can undo and report failure in
// a single return statement.
bool SweptVolumeSimplifier::_endGenerators(bool bOk, int nNew) {
  if (bOk) {
    _nGen += nNew;
    return true;
  }
  // Shrinking cannot fail: the entries of the generators being added go.
  const std::size_t n = static_cast<std::size_t>(_nGen);
  // The length tests matter when _beginGenerators stopped halfway: arrays it had not reached are
  // still at their old length and need no cut.
  if (_vspSweepPath.length() > n) _vspSweepPath.setLength(n);
  if (_vGenBBox.length() > n) _vGenBBox.setLength(n);
  if (_vvUsrXforms.length() > n) _vvUsrXforms.setLength(n);
  if (_vvspUsrShapes.length() > n) _vvspUsrShapes.setLength(n);
  if (_vnGenPolys.length() > n) _vnGenPolys.setLength(n);
  return false;
}

// Appends the usable shapes to generator g, where shapes[i] was reached through paths[i]. It can
// run several times for one generator, since it adds to what is there. A failure partway leaves
// the shapes already appended in place, so the caller has to roll back through _endGenerators. The
// generator's box is left to the caller.
bool SweptVolumeSimplifier::_accumulateShapes(int g, const Gx::SharedPtrVec<GxShape>& shapes,
                                              const GxVec<GxPath>& paths,
                                              const GxSquareMatrix<double, 4>& U) {
  GxVec<GxSquareMatrix<double, 4>>& vXforms = _vvUsrXforms[g];
  Gx::SharedPtrVec<GxShape>& vShapes = _vvspUsrShapes[g];
  if (!vXforms.reserve(vXforms.length() + shapes.length()) ||
      !vShapes.reserve(vShapes.length() + shapes.length()))
    return GxErrorState::rethrowError();

  GxInt64 nPolys = 0;
  for (std::size_t i = 0; i < shapes.length(); ++i) {
    GxShape* pShape = shapes[i].get();
    if (!pShape) continue;
    GxTopoMesh* pTM = nullptr;
    if (!pShape->getTopoMesh(pTM)) return GxErrorState::rethrowError();
    // A skipped shape gets no transform either. The k-th transform must belong to the k-th shape,
    // because _mergeShapes and _setActiveShapes look both up by the same index.
    if (!pTM || !isSweptMeshKind(*pTM) || pTM->numPrims() < 1) continue;

    GxInt64 nVtx = 0, nShapePolys = 0;
    pTM->numVertices(nVtx, nShapePolys);
    GxSquareMatrix<double, 4> A;
    // Points are row vectors, so in A * U the path's transforms act first and U second. If A moves
    // x by 5 and U doubles it, x = 1 becomes 12; the reverse order would give 7.
    if (!paths[i].accumulateTransforms(0, 0x7FFFFFFF, A)) return GxErrorState::rethrowError();
    // Room was reserved above: the appends do not fail.
    vXforms.append(A * U);
    vShapes.append(pShape);
    nPolys += nShapePolys;
  }
  // The sum is made in 64 bits and capped at the largest int. 2000000000 held plus 500000000 new
  // is stored as 2147483647, where a plain int sum would overflow.
  const GxInt64 nTotal = _vnGenPolys[g] + nPolys;
  _vnGenPolys[g] = nTotal > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(nTotal);
  return true;
}

// Adds one node's shapes and box to generator g. Neither step is undone here on failure, so this
// belongs between _beginGenerators and _endGenerators.
bool SweptVolumeSimplifier::_addNodeToGenerator(int g, const GxNode* pNode,
                                                const GxSquareMatrix<double, 4>& U) {
  Gx::SharedPtrVec<GxShape> shapes;
  GxVec<GxPath> paths;
  if (!findShapes(pNode, shapes, paths)) return GxErrorState::rethrowError();
  if (!_accumulateShapes(g, shapes, paths, U)) return false;
  GxBox3<float> box;
  if (!pNode->bBox(box, 1)) return GxErrorState::rethrowError();
  // The box is asked of the node as a whole and placed by the same U as the shapes. Extending,
  // rather than assigning, lets several nodes share one generator. The entry starts out invalid,
  // as set by _beginGenerators.
  _gxBox3fExtendBy(_vGenBBox[g], transformedBox(box, U));
  return true;
}

bool SweptVolumeSimplifier::addGenerator(const GxNode* pNode, const Gx::SweepPath* pSweepPath,
                                         const GxSquareMatrix<double, 4>& U) {
  if (!pNode || !pSweepPath)
    return GxErrorState::throwStdError(kClassName, "addGenerator", "pNode && pSweepPath",
                                       GX_SEV_ARGUMENT);
  Gx::SharedPtrVec<GxNode> apvNode;
  Gx::SharedPtrVec<Gx::SweepPath> apvPath;
  GxVec<GxSquareMatrix<double, 4>> vU;
  // The arrays hold pointers to non-const objects, hence the casts. Both pointers were tested
  // above, so a null is reported under this method's name.
  if (!apvNode.append(const_cast<GxNode*>(pNode)) ||
      !apvPath.append(const_cast<Gx::SweepPath*>(pSweepPath)) || !vU.append(U))
    return GxErrorState::rethrowError();
  return addGenerators(apvNode, apvPath, vU);
}

// Joins all the nodes into one rigid generator, with the same U for each. An empty node list still
// adds a generator, with no shapes and an invalid box, which _ensureRawSweepBbox skips.
bool SweptVolumeSimplifier::addGenerator(const Gx::SharedPtrVec<GxNode>& apvNode,
                                         const Gx::SweepPath* pSweepPath,
                                         const GxSquareMatrix<double, 4>& U) {
  if (!pSweepPath)
    return GxErrorState::throwStdError(kClassName, "addGenerator", "pSweepPath", GX_SEV_ARGUMENT);
  if (!_beginGenerators(1)) return false;
  // _nGen is still the old count here, so it is the index of the entry being filled.
  const int g = _nGen;
  for (std::size_t i = 0; i < apvNode.length(); ++i)
    if (!_addNodeToGenerator(g, apvNode[i].get(), U)) return _endGenerators(false, 1);
  _vspSweepPath[g] = const_cast<Gx::SweepPath*>(pSweepPath);
  return _endGenerators(true, 1);
}

// Also builds a single generator from all the nodes, but node i is placed by its own vU[i].
// Surplus matrices are ignored.
bool SweptVolumeSimplifier::addGenerator(const Gx::SharedPtrVec<GxNode>& apvNode,
                                         const Gx::SweepPath* pSweepPath,
                                         const GxVec<GxSquareMatrix<double, 4>>& vU) {
  if (!pSweepPath)
    return GxErrorState::throwStdError(kClassName, "addGenerator", "pSweepPath", GX_SEV_ARGUMENT);
  // Every node needs its matrix.
  if (vU.length() < apvNode.length())
    return GxErrorState::throwStdError(kClassName, "addGenerator",
                                       "vU.length() >= apvNode.length()", GX_SEV_ARGUMENT);
  if (!_beginGenerators(1)) return false;
  const int g = _nGen;
  for (std::size_t i = 0; i < apvNode.length(); ++i)
    if (!_addNodeToGenerator(g, apvNode[i].get(), vU[i])) return _endGenerators(false, 1);
  _vspSweepPath[g] = const_cast<Gx::SweepPath*>(pSweepPath);
  return _endGenerators(true, 1);
}

// Here each node becomes a generator of its own, with the path and matrix of the same index. The
// call is all or nothing: if one node fails, the generators already filled by this call go too.
bool SweptVolumeSimplifier::addGenerators(const Gx::SharedPtrVec<GxNode>& apvNode,
                                          const Gx::SharedPtrVec<Gx::SweepPath>& apvSweepPath,
                                          const GxVec<GxSquareMatrix<double, 4>>& vU) {
  const char* const op = "addGenerators";
  if (apvNode.length() != apvSweepPath.length())
    return GxErrorState::throwStdError(kClassName, op, "apvNode.length() == apvSweepPath.length()",
                                       GX_SEV_ARGUMENT);
  if (vU.length() < apvNode.length())
    return GxErrorState::throwStdError(kClassName, op, "vU.length() >= apvNode.length()",
                                       GX_SEV_ARGUMENT);
  // Null paths are refused before _beginGenerators, so there is nothing to roll back at this
  // point.
  for (std::size_t i = 0; i < apvSweepPath.length(); ++i)
    if (!apvSweepPath[i])
      return GxErrorState::throwStdError(kClassName, op, "apvSweepPath[i]", GX_SEV_ARGUMENT);

  const int nNew = static_cast<int>(apvNode.length());
  if (!_beginGenerators(nNew)) return false;
  for (int i = 0; i < nNew; ++i) {
    // _nGen stays fixed during the loop: with 2 generators held, i = 1 fills entry 3.
    const int g = _nGen + i;
    if (!_addNodeToGenerator(g, apvNode[i].get(), vU[i])) return _endGenerators(false, nNew);
    _vspSweepPath[g] = apvSweepPath[i];
  }
  return _endGenerators(true, nNew);
}

bool SweptVolumeSimplifier::addGenerators(const GxVec<GxPath>& vPaths,
                                          const Gx::SharedPtrVec<Gx::SweepPath>& apvSweepPath) {
  const char* const op = "addGenerators";
  if (vPaths.length() != apvSweepPath.length())
    return GxErrorState::throwStdError(kClassName, op, "vPaths.length() == apvSweepPath.length()",
                                       GX_SEV_ARGUMENT);
  for (std::size_t i = 0; i < apvSweepPath.length(); ++i)
    if (!apvSweepPath[i])
      return GxErrorState::throwStdError(kClassName, op, "apvSweepPath[i]", GX_SEV_ARGUMENT);

  const int nNew = static_cast<int>(vPaths.length());
  if (!_beginGenerators(nNew)) return false;
  // The identity: shapes are placed by the transforms along their paths alone, as this form takes
  // no matrices.
  const GxSquareMatrix<double, 4> I;
  for (int i = 0; i < nNew; ++i) {
    const int g = _nGen + i;
    Gx::SharedPtrVec<GxShape> shapes;
    GxVec<GxPath> paths;
    if (!GxSimplifier::findShapes(vPaths[i], nullptr, nullptr, shapes, paths) ||
        !_accumulateShapes(g, shapes, paths, I))
      return _endGenerators(false, nNew);
    // The box of the path's root, as the root's parent frame sees it.
    GxBox3<float> box = GxBox3<float>::invalid();
    if (!vPaths[i].node(0)->bBox(box, 1)) {
      // Called only to pass the error on; the false returned comes from _endGenerators, which also
      // drops the new entries.
      GxErrorState::rethrowError();
      return _endGenerators(false, nNew);
    }
    _vGenBBox[g] = box;
    _vspSweepPath[g] = apvSweepPath[i];
  }
  return _endGenerators(true, nNew);
}

// With _nGen at 0, _apply refuses to run until generators are added again.
bool SweptVolumeSimplifier::clearGenerators() {
  _nGen = 0;
  _vvUsrXforms.freeMem();
  _vvspUsrShapes.freeMem();
  _vGenBBox.freeMem();
  _vnGenPolys.freeMem();
  _vspSweepPath.freeMem();
  return true;
}

// Replaces all generators by a single one whose shapes, box and polygon count are already known,
// so no node is searched. _simplifyInitialModel uses it to run one envelope simplifier over its
// qualifying generators in turn.
bool SweptVolumeSimplifier::_setGenerator(const Gx::SharedPtrVec<GxShape>& shapes,
                                          const GxVec<GxSquareMatrix<double, 4>>& xforms,
                                          const GxBox3<float>& box, int nPolys,
                                          const Gx::SweepPath* pPath) {
  if (shapes.length() != xforms.length())
    return GxErrorState::throwStdError(kClassName, "_setGenerator",
                                       "shapes.length() == xforms.length()", GX_SEV_ARGUMENT);
  // Built aside and swapped in, so that a failed reservation keeps the
  // generators held.
  GxVec<GxVec<GxSquareMatrix<double, 4>>> vvXforms;
  GxVec<Gx::SharedPtrVec<GxShape>> vvShapes;
  GxVec<GxBox3<float>> vBox;
  GxVec<int> vnPolys;
  Gx::SharedPtrVec<Gx::SweepPath> vspPath;
  if (!vvXforms.setLength(1) || !vvXforms[0].copyFrom(xforms) || !vvShapes.setLength(1) ||
      !vvShapes[0].copyFrom(shapes) || !vBox.append(box) || !vnPolys.append(nPolys) ||
      !vspPath.append(const_cast<Gx::SweepPath*>(pPath)))
    return GxErrorState::rethrowError();
  // From here on nothing can fail. The former arrays end up in the locals and are freed on return.
  _vvUsrXforms.swap(vvXforms);
  _vvspUsrShapes.swap(vvShapes);
  _vGenBBox.swap(vBox);
  _vnGenPolys.swap(vnPolys);
  _vspSweepPath.swap(vspPath);
  _nGen = 1;
  return true;
}

// Summed in 64 bits because two counts at the int cap already make 4294967294. Capped counts make
// the total a lower bound.
std::uint64_t SweptVolumeSimplifier::_numGeneratorPolygons() const {
  std::uint64_t n = 0;
  for (int nPolys : _vnGenPolys) n += static_cast<std::uint64_t>(nPolys);
  return n;
}

bool SweptVolumeSimplifier::_applyGCStoMCSXform(GxNode* pNode) {
  const char* const op = "_applyGCStoMCSXform";
  if (!pNode) return GxErrorState::throwStdError(kClassName, op, "pNode", GX_SEV_ARGUMENT);
  Gx::SharedPtr<GxXform> spXform(new GxXform());
  if (!spXform)
    return GxErrorState::throwStdError(kClassName, op, "Allocation failed: pXform = new GxXform",
                                       GX_SEV_MEMORY);
  // Grid point (i, j, k) lands at min + (i*sx, j*sy, k*sz).
  GxSquareMatrix<double, 4> M;
  // n grid points span n - 1 steps. With min 10, max 30 and 5 points the step is 5, and index 4
  // lands on 10 + 4 * 5 = 30, the far side of the box. The translation goes into row 3, as row
  // vectors need.
  for (int a = 0; a < 3; ++a) {
    M[a][a] = (static_cast<double>(_xGridBbox.max[a]) - _xGridBbox.min[a]) / (_viGridSize[a] - 1);
    M[3][a] = _xGridBbox.min[a];
  }
  // A grid of one point or a box not yet computed gives no finite matrix,
  // which the attribute refuses.
  if (!spXform->setMatrix(M) || !pNode->appendAttribute(spXform.get()))
    return GxErrorState::rethrowError();
  return true;
}

}  // namespace Gx
