#pragma once
// Checks of a model file made before its reader sees it, so that huge or
// forged files are refused instead of exhausting memory or the stack: the
// file's size, and the counts and sizes that its headers declare (PLY
// element counts, OFF vertex and face counts, GLB chunk lengths, the nesting
// and node hierarchy of glTF JSON, the unpacked size of a 3MF package).
#include <cstdint>

#include "host/io/GxModelFormat.h"
#include "host/io/GxModelImport.h"

// Deepest nesting of arrays and objects accepted in glTF JSON; real files
// stay below ten.
inline constexpr int g_cGxModelMaxJsonNesting = 64;

// True when the file at `path` may be handed to the reader of `format`;
// otherwise the problem is recorded (class "GxModelImport", operation
// "gxImportModel").
bool gxCheckModelFile(const char* path, GxModelFormat format, const GxModelImportOptions& options);
