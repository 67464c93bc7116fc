#pragma once
// Triangle meshes as plain arrays and the scene graph: a shape made from
// vertex and face arrays, and the triangles of every shape below a node
// gathered back into arrays. Nothing here knows of Python; the module checks
// the arrays before they come here (finite coordinates, indices in range).
#include <cstdint>
#include <vector>

#include "host/core/GxSharedPtr.h"

class GxNode;
class GxTriStripSet;

namespace gxpy {

struct TriMesh {
  std::vector<float> vfCoords;        // 3 floats per vertex
  std::vector<std::int32_t> viFaces;  // 3 vertex indices per triangle
  int numVertices() const { return int(vfCoords.size() / 3); }
  int numFaces() const { return int(viFaces.size() / 3); }
};

// A triangle-strip shape holding the triangles of `mesh` with their winding,
// built as the model import builds one: a polygon mesh first (equal vertices
// welded), stripped into the shape. Degenerate triangles (a repeated corner)
// are left out by the stripper. False with the error recorded.
bool makeTriStripShape(const TriMesh& mesh, Gx::SharedPtr<GxTriStripSet>& out);

// Every triangle of every vertex shape below `node` (node itself when it is
// a shape), in model space (each shape placed by the transforms along its
// path), strips with their alternate winding undone, degenerate ones left
// out. Each shape adds the vertex records its triangles use, in record
// order. False with the error recorded.
bool collectTriangles(const GxNode& node, TriMesh& out);

}  // namespace gxpy
