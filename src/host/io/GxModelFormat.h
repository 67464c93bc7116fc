#pragma once
// Model file formats known to the import and export functions, named by
// their usual file extension.
#include <cstddef>

enum class GxModelFormat {
  Unknown,
  Obj,      // Wavefront OBJ (text), with its MTL material file on import
  Stl,      // stereolithography; binary on export
  Ply,      // polygon file format; binary little-endian on export
  Gltf,     // glTF 2.0 text with embedded or external buffers (import only)
  Glb,      // glTF 2.0 binary container
  ThreeMf,  // 3D manufacturing format, a zip package (import only)
  Off       // object file format (import only)
};

// The format named by `name`, a bare name or extension ("obj", ".OBJ") or a
// path whose extension names it; case is ignored. Unknown for anything else.
GxModelFormat gxModelFormatFromName(const char* name);
// The lower-case extension of a format without the dot ("obj"), or "" for
// Unknown.
const char* gxModelFormatName(GxModelFormat format);
bool gxModelFormatCanImport(GxModelFormat format);
bool gxModelFormatCanExport(GxModelFormat format);
