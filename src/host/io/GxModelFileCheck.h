#pragma once
// Checks of a model file made before its reader sees it, so that huge or
// forged files are refused instead of exhausting memory or the stack: the
// file's size, and for the formats read by the model reader library the
// counts and sizes that their headers declare (GLB chunk lengths, the
// nesting and node hierarchy of glTF JSON, the unpacked size of a 3MF
// package). STL, PLY and OFF have strict readers of their own
// (GxModelReaders.h), which check their counts as they read.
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
