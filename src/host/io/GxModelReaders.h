#pragma once
// Strict readers of the small mesh formats: STL (binary and text), OFF
// (text) and PLY (text and both binary byte orders). Each reads a whole file
// held in memory into one GxModelMesh, and refuses anything it cannot read
// exactly:
//  - every count is checked against the bytes left in the file before
//    anything is allocated for it, and the vertex arrays are asked of the
//    memory budget first;
//  - line ends are "\n", "\r\n" or "\r" alike;
//  - NaN and infinite coordinates (and normals, colours where they are
//    kept) are refused, and so is a number too large for a float;
//  - every vertex number is range-checked; a polygon of more than
//    GxModelImportOptions::_cMaxPolygonCorners corners is refused;
//  - PLY: elements other than vertex and face are read over and dropped (the
//    header gives their size), a repeated element or property, a face
//    element before the vertex element and an element name that does not
//    begin with a letter are refused.
// A refusal is recorded with class "GxModelImport", operation
// "gxImportModel" and a text naming the file, the line (text) or byte
// offset (binary) and the problem; severity GX_SEV_INTERNAL for the file's
// faults, GX_SEV_MEMORY when the budget cannot hold the model.
//
// Memory: the vertex arrays take at most 40 bytes per vertex, and a vertex
// takes at least 6 bytes of text or 3 of binary data; the primitive lists
// 4 bytes per corner, which takes at least 1 byte. The import bounds the
// whole of it (see GxModelImport.h).
#include <cstddef>

#include "host/io/GxModelImport.h"
#include "host/io/GxModelMesh.h"

bool gxReadStlModel(const char* path, const unsigned char* data, std::size_t size,
                    const GxModelImportOptions& options, GxModelMesh& mesh);
bool gxReadOffModel(const char* path, const unsigned char* data, std::size_t size,
                    const GxModelImportOptions& options, GxModelMesh& mesh);
bool gxReadPlyModel(const char* path, const unsigned char* data, std::size_t size,
                    const GxModelImportOptions& options, GxModelMesh& mesh);
