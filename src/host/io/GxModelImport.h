#pragma once
// Reading model files into the scene graph.
//
// gxImportModel reads an OBJ, STL, PLY, glTF 2.0 (.gltf or .glb), 3MF or OFF
// file (chosen by the file's extension) into a new GxGroup:
//  - the file's node hierarchy becomes groups, a node's transform a GxXform
//    attribute of its group (left out when it is the identity); the returned
//    group stands for the file's root node;
//  - each mesh of a node becomes up to three shapes, children of the node's
//    group: its triangles (polygons are triangulated, winding kept) as a
//    GxTriStripSet, its line segments as a GxPolylineSet (consecutive
//    segments that meet are joined into polylines), its points as a
//    GxPointSet (a mesh of vertices without faces, as in a PLY or OBJ point
//    cloud, gives a point per vertex). A mesh used by several nodes gives
//    shapes shared by their groups. Vertices equal in every kept value are
//    stored once, so that the meshes are connected;
//  - the diffuse colour of a mesh's material, with the material's opacity
//    (or the colour's own alpha) as alpha, becomes a GxMaterial attribute of
//    its shapes. Formats without materials (STL, PLY, OFF) and the
//    placeholder material the reader makes for meshes without one give no
//    material.
//
// STL, PLY, OFF and OBJ are read by strict readers of this library
// (GxModelReaders.h, GxModelObjReader.h); an OBJ file with several objects
// ("o" or "g") gives a child group per object, each with one set of shapes
// per material (a file of one object gives those shapes directly). glTF and
// 3MF are read by the model reader library, after checks
// of what it would trust (GxModelFileCheck.h).
//
// Files the model names (an OBJ's material library, a glTF's buffers) are
// read only when they are regular files, and the reading for one import
// stops at twice _uMaxFileBytes. Imports run one at a time (the reader
// library is not thread-safe); a failed internal check of the reader
// library, which would abort the process, ends the import with an error
// instead (this applies to every user of that library in the process).
//
// Refused, with an error record of class "GxModelImport", operation
// "gxImportModel" and a text naming the file and the problem (and, for
// faults of a file's content, the line or byte offset where it is): a missing
// name or an unknown extension (severity 1); a missing, unreadable, empty,
// too large, truncated or corrupt file, one whose headers declare more data
// than it holds, non-finite coordinates, normals, colours or transforms, a
// node hierarchy deeper than _cMaxHierarchyDepth levels or expanding to more
// than _cMaxHierarchyNodes nodes, a polygon of more than _cMaxPolygonCorners
// corners, a file naming files that make more to read than allowed, and a
// file without geometry (severity 5);
// a model that does not fit the memory budget, or running out of memory
// while reading (severity 20). On any failure `out` is left as it was.
#include <cstdint>

#include "host/core/GxSharedPtr.h"

class GxGroup;

struct GxModelImportOptions {
  // Files larger than this are refused before they are read; for 3MF the
  // unpacked size of the package's parts is held to it as well, for glTF
  // the total size its buffers declare.
  static constexpr std::uint64_t _cDefaultMaxFileBytes = std::uint64_t(256) << 20;
  // Levels of the deepest node hierarchy accepted (the root is level 1).
  static constexpr int _cMaxHierarchyDepth = 256;
  // Nodes a glTF hierarchy may expand to when nodes shared by several
  // parents are counted once per path.
  static constexpr std::uint64_t _cMaxHierarchyNodes = std::uint64_t(1) << 20;
  // Corners of the largest polygon accepted: triangulating a polygon takes
  // time that grows with the square of its corners.
  static constexpr unsigned _cMaxPolygonCorners = 4096;
  // Bytes an STL, PLY or OFF import allocates at most per byte of its file
  // (the file itself, the reader's arrays and the shapes built of them; the
  // densest files are binary PLY faces of one single-byte vertex number).
  // The memory budget is asked for the arrays and the shapes before they
  // are made.
  static constexpr std::uint64_t _cMaxBytesPerFileByte = 40;

  std::uint64_t _uMaxFileBytes = _cDefaultMaxFileBytes;
  // Keep the file's vertex normals (GX_GEOMBIND_VTXNORMAL3). Off by default:
  // vertices that differ only in their normals then stay one vertex.
  bool _bNormals = false;
  // Keep the file's vertex colours as four floats (GX_GEOMBIND_VTXCOLOR4).
  bool _bVertexColors = true;
};

// Reads the model file at `path` into a new group in `out` (see above).
bool gxImportModel(const char* path, Gx::SharedPtr<GxGroup>& out);
bool gxImportModel(const char* path, const GxModelImportOptions& options,
                   Gx::SharedPtr<GxGroup>& out);
