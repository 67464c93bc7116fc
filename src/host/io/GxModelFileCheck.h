#pragma once
// Checks of a model file made before the model reader library sees it, so
// that huge, forged or broken files are refused instead of exhausting
// memory or the stack, or reaching the faults of that library: the file's
// size, and for the formats it reads what it would trust (glTF and GLB: chunk lengths, JSON
// nesting, the node hierarchy, primitive modes and component types, accessor
// and buffer-view bounds, vertex numbers, enough vertices for each mode;
// 3MF: the whole zip package, see check3mf). STL, PLY, OFF and OBJ have
// strict readers of their own (GxModelReaders.h, GxModelObjReader.h), which
// check their counts as they read.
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
