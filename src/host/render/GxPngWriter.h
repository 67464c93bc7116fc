#pragma once
// Writing images as PNG files (8-bit RGB, no alpha).
#include <cstddef>

// Writes the w by h image of RGBA bytes (4 per pixel, each row starting
// cbRow bytes after the one before) to `path`; bBottomUp says that the first
// row in memory is the bottom one, as OpenGL reads pixels. The alpha bytes
// are dropped. On failure (the file cannot be created or written) nothing is
// left at `path` and the reason, with the path, is recorded.
bool gxWritePngRGBA(const char* path, int w, int h, const unsigned char* pRGBA, std::size_t cbRow,
                    bool bBottomUp);
