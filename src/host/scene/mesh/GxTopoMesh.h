#pragma once
// GxTopoMesh: the topological mesh of a shape. Primitives (polygons, strips,
// polylines or points, by kind) are lists of vertex indices into a shared
// GxVertexRecordPool, grouped into consecutive face groups. An atom is the
// smallest drawn piece: a triangle of a polygon or strip, a segment of a
// polyline, a point.
//
// Storage: vertex indices of all primitives back to back; primitive starts
// (numPrims()+1 cumulative index counts, beginning with 0); face-group starts
// (numFaceGroups()+1 cumulative primitive counts). Half-edge h of a polygon
// mesh is index position h: it runs from its corner vertex to the corner of
// the next position of its polygon (cyclically). ensureTopology finds the
// opposite half-edge of every half-edge (-1 on a border).
//
// Operations do not take the mesh's lock; callers hold lockRead/lockWrite
// around sequences of them where other threads may touch the mesh.
#include <cstddef>
#include <mutex>

#include "host/core/GxBase.h"
#include "host/core/GxSharedPtr.h"
#include "host/core/GxTypes.h"
#include "host/core/GxVec.h"
#include "host/scene/mesh/GxRWLock.h"
#include "host/scene/mesh/GxVertexRecordPool.h"

// The mesh's arrays lent by acquireInternals; valid until the mesh (or its
// pool) changes.
struct GxTopoMeshInternals {
  // Vertex data of the pool (see GxVertexRecordPoolInternals).
  float* pafVtxCoords = nullptr;  // 3 floats per record
  int cVtxCoordComps = 0;
  float* pafVtxNormals = nullptr;
  float* pafVtxColors = nullptr;
  int cVtxColorComps = 0;
  int nVtxRecs = 0;
  // Primitives.
  int nPrims = 0;
  int nVtxIndices = 0;
  int* paiPrimStarts = nullptr;  // nPrims + 1 entries
  int* paiVtxIndices = nullptr;  // nVtxIndices entries
  int nFaceGroups = 0;
  int* paiFaceGroupStarts = nullptr;  // nFaceGroups + 1 entries
  int iUniformPrimSize = 0;           // 0: primitives of any size
  // Half-edges, after ensureTopology (null before, and for kinds without
  // faces). Polygon meshes: half-edge h is index position h, so
  // paiHEdgeVtx == paiVtxIndices and paiPrimFirstHEdge == paiPrimStarts.
  // Triangle-strip meshes: see GxTriStripTopoMesh.
  int nHEdges = 0;
  int* paiHEdgeVtx = nullptr;        // corner vertex of each half-edge
  int* paiPrimFirstHEdge = nullptr;  // first half-edge of each face
  int* paiOppHEdges = nullptr;       // opposite half-edge, -1 on a border
};

class GxTopoMesh : public GxBase {
  GX_DECLARE_ABSTRACT_TYPE(GxTopoMesh)

 public:
  using Internals = GxTopoMeshInternals;

  ~GxTopoMesh() override;

  // ---- counts
  int numFaceGroups() const { return _viFGStarts.isEmpty() ? 0 : int(_viFGStarts.length()) - 1; }
  int numPrims() const { return _viPrimStarts.isEmpty() ? 0 : int(_viPrimStarts.length()) - 1; }
  int numPrims(int iFaceGroup) const;
  int numAtoms() const;
  int numAtoms(int iFaceGroup) const;
  int numVtxRecs() const { return _spPool ? _spPool->numVtxRecs() : 0; }
  int numVtxIndices() const { return int(_viVtxIndices.length()); }
  // The two counts of the mesh: vertices referenced by its primitives, and
  // atoms (triangles, segments or points), which is the polygon count.
  void numVertices(GxInt64& nVertices, GxInt64& nPolygons) const;
  // Atoms of a primitive of n vertices, for this kind.
  virtual int atomsOfPrim(int nVtx) const = 0;

  // 0: primitives may have any size allowed by the kind; n > 0: every
  // primitive has n vertices. Changing it is refused while primitives of
  // another size exist.
  int uniformPrimSize() const { return _iUniformPrimSize; }
  bool setUniformPrimSize(int n);

  // ---- vertex records
  bool getBindings(GxUInt64& eBinding) const;
  GxVertexRecordPool* vtxRecPool() const { return _spPool.get(); }
  // Makes `pPool` the mesh's pool; refused when a vertex index of the mesh
  // lies beyond the new pool's records.
  bool setVtxRecPool(GxVertexRecordPool* pPool);
  // Replaces the pool by one with the same number of records (a clone),
  // keeping the primitives.
  bool _replaceVtxRecPool(GxVertexRecordPool* pPool);

  // ---- reading
  // Primitive iPrim of face group iFaceGroup: its vertex count and, for each
  // output given, the values of its vertices in order (coordinates 3 floats
  // per vertex, normals 3, colours 3 or 4, texture unit m its component
  // count, one flag). avTexCoords is an array of 8 vectors or null. Each
  // output is replaced; an attribute the binding lacks gives an empty vector.
  bool getPrimitive(int iFaceGroup, int iPrim, int& nVtx, GxVec<float>* pvCoords,
                    GxVec<float>* pvNormals = nullptr, GxVec<float>* pvColors = nullptr,
                    GxVec<float>* avTexCoords = nullptr, GxVec<bool>* pvFlags = nullptr) const;
  // The same with iPrim counted over the whole mesh.
  bool getPrimitive(int iPrim, int& nVtx, GxVec<float>* pvCoords, GxVec<float>* pvNormals = nullptr,
                    GxVec<float>* pvColors = nullptr, GxVec<float>* avTexCoords = nullptr,
                    GxVec<bool>* pvFlags = nullptr) const;
  // Every triangle of the mesh as three corner vertex indices in winding
  // order (polygons as fans, strips with their alternate winding undone);
  // degenerate triangles (a repeated corner) are left out when asked.
  // pviFGTriStarts, when given, gets numFaceGroups()+1 cumulative triangle
  // counts. Line and point meshes give no triangles.
  bool getTriangles(GxVec<int>& viCorners, GxVec<int>* pviFGTriStarts = nullptr,
                    bool bSkipDegenerate = false) const;
  // Plain read access for renderers and exporters.
  const int* primStarts() const { return _viPrimStarts.data(); }
  const int* vtxIndices() const { return _viVtxIndices.data(); }
  const int* faceGroupStarts() const { return _viFGStarts.data(); }

  // ---- adding
  // In every form: iFaceGroup may name an existing face group (the
  // primitives go to its end), or one at or beyond numFaceGroups() (empty
  // face groups are made up to it; at most 2^20 beyond the last). paiPrimStarts holds nPrims+1
  // cumulative vertex counts beginning with 0. Sizes must suit the kind and the uniform size. On
  // any failure the mesh is unchanged.
  //
  // Index form: the vertices are records already in the pool.
  bool addPrimitives(int iFaceGroup, int nPrims, const int* paiPrimStarts,
                     const int* paiVtxIndices);
  // Vertex-data form: one vertex per corner, given as per-vertex arrays of
  // paiPrimStarts[nPrims] vertices laid out as the binding says (null arrays
  // give zeros; coordinates are required and must be finite). apafTexCoords
  // is an array of 8 pointers or null. With bShareVertices equal records are
  // stored once.
  bool addPrimitives(int iFaceGroup, int nPrims, const int* paiPrimStarts, const float* pafCoords,
                     const float* pafNormals = nullptr, const float* pafColors = nullptr,
                     const float* const* apafTexCoords = nullptr, const bool* pabFlags = nullptr,
                     bool bShareVertices = false);
  // Indexed vertex-data form: the corners are numbers paiVtxNumbers[] into
  // nVtx given vertices.
  bool addPrimitives(int iFaceGroup, int nPrims, const int* paiPrimStarts, const int* paiVtxNumbers,
                     int nVtx, const float* pafCoords, const float* pafNormals,
                     const float* pafColors, const float* const* apafTexCoords,
                     const bool* pabFlags, bool bShareVertices);
  // Copy form: primitives [iFirstPrim, iFirstPrim+nPrims) of `src` (counted
  // over its whole mesh) with all their vertex data. A source of the same
  // pool shares the records; otherwise they are copied.
  bool addPrimitives(int iFaceGroup, const GxTopoMesh& src, int iFirstPrim, int nPrims);
  // One primitive of nVtx vertices given by their data.
  bool addPrimitive(int iFaceGroup, int nVtx, const float* pafCoords,
                    const float* pafNormals = nullptr, const float* pafColors = nullptr,
                    const float* const* apafTexCoords = nullptr, const bool* pabFlags = nullptr,
                    bool bShareVertices = false);
  // One primitive of nVtx records already in the pool.
  bool _addPrimitive(int iFaceGroup, int nVtx, const int* paiVtxIndices);

  // Removes every primitive and face group; the pool is left as it is.
  bool clear();
  // Capacities down to the lengths, the pool's too; drops the topology.
  bool shrink();

  // A new mesh of the same kind with the same primitives; with
  // bCopyVtxData its pool is a clone, otherwise the pool is shared.
  bool copy(Gx::SharedPtr<GxTopoMesh>& spCopy, bool bCopyVtxData) const;
  // Makes this mesh hold the primitives of `other` (same kind), sharing its
  // pool.
  bool assign(const GxTopoMesh& other);

  // ---- topology
  // Builds the opposite half-edges (kept until the primitives change).
  // Two half-edges are opposite when they run between the same two vertices
  // in opposite directions and no other half-edge uses that edge; half-edges
  // of faces with a repeated corner, and edges used by more than two
  // half-edges or twice in one direction, are borders (-1). Kinds without
  // faces (polylines, points) have no half-edges and succeed.
  bool ensureTopology() const;
  bool hasTopology() const { return _bTopoValid; }

  bool acquireInternals(Internals& rInt) const;
  bool releaseInternals(Internals& rInt) const;
  bool lockRead(bool bLock) const { return _lock.lockRead(bLock, type().name); }
  bool lockWrite(bool bLock) const { return _lock.lockWrite(bLock, type().name); }

  // Free hint bits for the rendering layer; the mesh gives them no meaning.
  unsigned flags() const { return _uFlags; }
  void setFlags(unsigned uFlags) { _uFlags = uFlags; }

  // The mesh's bytes, its pool's included.
  std::size_t _memSize() const override;

  // Replaces all primitives by the arrays given (swapped in): vertex
  // indices, primitive starts (with the leading 0) and face-group starts
  // (with the leading 0). They are checked like added primitives; on a
  // refusal the mesh and the arrays are unchanged.
  bool _setPrimitives(GxVec<int>& viVtxIndices, GxVec<int>& viPrimStarts, GxVec<int>& viFGStarts);

  // Prepares a triangle mesh for stripping without moving any vertex:
  // removes degenerate triangles and, with bCreaseNormals, gives every
  // vertex a normal (adding normals to the pool's binding if needed),
  // averaging the faces around it whose normals lie within fCreaseAngle
  // (radians) of each other; a vertex on a sharper crease is split into
  // records at the same position, one per smooth group. Kinds other than
  // polygon meshes succeed without change.
  virtual bool prepareForStripping(float fCreaseAngle, bool bCreaseNormals);

 protected:
  explicit GxTopoMesh(GxUInt64 eBinding);
  // Copies the primitives and shares the pool.
  GxTopoMesh(const GxTopoMesh& o);
  GxTopoMesh& operator=(const GxTopoMesh&) = delete;

  // How primitives make triangles: 0 none, 1 as fans (polygons), 2 as
  // strips.
  virtual int _triangleLayout() const { return 0; }
  // Smallest primitive the kind accepts.
  virtual int _minPrimSize() const { return 0; }
  // Fills the half-edge arrays; the default builds none.
  virtual bool _buildTopology() const;
  // Pairs the half-edges of faces given by corner vertices and face starts.
  bool _pairHalfEdges(const int* paiCorners, const int* paiFaceStarts, int nFaces) const;
  void _invalidateTopology();
  bool _checkFaceGroup(int iFaceGroup, const char* op) const;
  bool _checkStarts(int nPrims, const int* paiPrimStarts, const char* op) const;
  // Inserts primitives whose vertex indices are final; the caller has
  // checked them. Only allocation can fail, before anything changes.
  bool _insertPrims(int iFaceGroup, int nPrims, const int* paiPrimStarts, const int* paiVtx);
  bool _reserveFor(int iFaceGroup, int nPrims, int nNewIndices);
  bool _checkIndices(const int* paiVtx, int n, int nRecs, const char* op) const;
  void _fillInternals(Internals& rInt) const;

  Gx::SharedPtr<GxVertexRecordPool> _spPool;
  GxVec<int> _viVtxIndices;
  GxVec<int> _viPrimStarts;  // always holds at least the leading 0
  GxVec<int> _viFGStarts;    // always holds at least the leading 0
  int _iUniformPrimSize = 0;
  unsigned _uFlags = 0;

  // Topology cache (built on request, also on const meshes).
  mutable std::mutex _topoMutex;
  mutable bool _bTopoValid = false;
  mutable GxVec<int> _viOppHEdges;
  mutable GxVec<int> _viHEdgeVtx;  // used by kinds whose half-edges are not index positions
  mutable GxVec<int> _viFaceFirstHEdge;
  mutable GxRWLock _lock;
};
