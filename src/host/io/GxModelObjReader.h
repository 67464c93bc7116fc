#pragma once
// A strict reader of Wavefront OBJ text and its MTL material libraries.
//
// Read: vertices ("v x y z [w]" or "v x y z r g b"), normals ("vn"),
// texture coordinates ("vt", only range-checked), faces ("f", corners
// "v", "v/t", "v/t/n" or "v//n", negative numbers counting back), polylines
// ("l") and points ("p"), "usemtl" and "mtllib" (the diffuse colour "Kd"
// with the opacity "d", or 1 - "Tr", of each material). Objects, groups,
// smoothing groups and the statements of curves and surfaces are read over;
// any other statement is refused. Faces are gathered into one part per
// material; a file of vertices only is a point cloud.
//
// Refusals as those of GxModelReaders.h, naming the line. A material library
// that is missing or not a regular file is left out (its materials give no
// colour); the bytes read from the libraries count, with the file's own,
// against `maxBytesRead`.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/io/GxModelImport.h"
#include "host/io/GxModelMesh.h"

struct GxModelObjPart {
  GxModelMesh mesh;
  int iObject = 0;      // the file's object ("o" or "g") the part belongs to
  bool bColor = false;  // whether the part's material gives a colour
  float afColor[4] = {1, 1, 1, 1};
};

bool gxReadObjModel(const char* path, const unsigned char* data, std::size_t size,
                    const GxModelImportOptions& options, std::uint64_t maxBytesRead,
                    std::vector<GxModelObjPart>& parts);
