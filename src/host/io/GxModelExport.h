#pragma once
// Writing the shapes of a scene-graph node to a model file.
//
// gxExportModel writes every shape below `node` (node itself when it is a
// shape; at a GxLOD the finest level, child 0) in the frame of node's parent:
// each shape's vertices are placed by all transforms from the shape up to
// and including node's own, as GxNode::bBox does. Triangles keep their
// winding (a mirroring transform has their corners reordered so that they
// still face outward); positions are written in full float precision.
//
// The format is `format` when given, a name or extension as
// gxModelFormatFromName takes it ("obj", "stl", "ply", "glb"), otherwise the
// extension of `path`:
//  - OBJ: text, one object per shape, with faces, polylines and points;
//    numbers in the shortest form that reads back as the same float;
//  - STL: binary, the triangles only;
//  - PLY: binary little-endian, the triangles; a node without triangles
//    gives its points as a point cloud; polylines are not written;
//  - GLB: glTF 2.0 binary, one node and mesh per shape with its triangles,
//    line segments and points, the diffuse colour (with alpha) of the
//    shape's material as base colour, and the vertex colours (COLOR_0, RGBA
//    floats) of shapes whose vertex records carry colours.
// The file is written under a temporary name next to it and renamed when
// complete, so a failure leaves no partial file and an existing file as it
// was.
//
// Refused, with an error record of class "GxModelExport", operation
// "gxExportModel" and a text naming the file: a missing path or an unknown
// format (severity 1); a node with nothing the format can hold, mesh indices
// outside their vertex pool, coordinates that the transforms make
// non-finite, a file that cannot be written (severity 5); a model that does
// not fit the memory budget (severity 20).
class GxNode;

bool gxExportModel(const GxNode& node, const char* path, const char* format = nullptr);
