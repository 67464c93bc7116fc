/*
 * Writes RGBA pixels as an RGB PNG through libpng. The pixels are first repacked into a top-down
 * RGB buffer with a table of row pointers, which is then encoded to a stdio stream. A libpng error
 * jumps back into encode, which returns false with the reason in an ErrorSink. The public function
 * merges that result with flush and close failures, and on any of them removes the output and
 * records one error.
 */
#include "host/render/GxPngWriter.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/core/GxErrorState.h"
#include "host/core/GxVec.h"

namespace {
const char* const kClass = "GxPngWriter";
const char* const kOp = "write";

struct ErrorSink {
  std::jmp_buf jmp;
  char text[200];
};

// libpng does not allow its error handler to return, so this one leaves by longjmp. The message is
// copied into the sink first, cut to 199 characters if longer.
[[noreturn]] void onPngError(png_structp png, png_const_charp msg) {
  auto* pSink = static_cast<ErrorSink*>(png_get_error_ptr(png));
  std::snprintf(pSink->text, sizeof pSink->text, "%s", msg ? msg : "unknown libpng error");
  std::longjmp(pSink->jmp, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// The libpng calls, kept apart from objects with destructors because an
// error returns here through longjmp. False with the reason in sink.text.
bool encode(std::FILE* pFile, int w, int h, png_bytepp apRows, ErrorSink& sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onPngError, onPngWarning);
  if (!png) {
    std::snprintf(sink.text, sizeof sink.text, "libpng could not start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(sink.text, sizeof sink.text, "libpng could not start");
    return false;
  }
  // Errors in the write calls below arrive here as a second, nonzero return. Both png and info are
  // assigned before setjmp and not reassigned before a jump, so their values are still defined for
  // the cleanup.
  if (setjmp(sink.jmp)) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, pFile);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, apRows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool fail(const char* path, const std::string& what, int severity) {
  const std::string text = what + ": " + path;
  return GxErrorState::throwStdError(kClass, kOp, text.c_str(), severity);
}
}  // namespace

bool gxWritePngRGBA(const char* path, int w, int h, const unsigned char* pRGBA, std::size_t cbRow,
                    bool bBottomUp) {
  if (!path || !*path)
    return GxErrorState::throwStdError(kClass, kOp, "No PNG file name given", GX_SEV_ARGUMENT);
  if (w <= 0 || h <= 0 || !pRGBA || cbRow < 4 * static_cast<std::size_t>(w))
    return GxErrorState::throwStdError(kClass, kOp, "w > 0 && h > 0 && pRGBA && cbRow >= 4 * w",
                                       GX_SEV_ARGUMENT);
  // RGB rows, top row first.
  const std::size_t cbOut = 3 * static_cast<std::size_t>(w);
  GxVec<unsigned char> vRGB;
  GxVec<png_bytep> vRows;
  if (!vRGB.setLength(cbOut * static_cast<std::size_t>(h)) ||
      !vRows.setLength(static_cast<std::size_t>(h)))
    return GxErrorState::rethrowError();
  for (int r = 0; r < h; ++r) {
    // With h = 3 and bottom-up input, output row 0 comes from source row 2.
    const int src = bBottomUp ? h - 1 - r : r;
    const unsigned char* pIn = pRGBA + static_cast<std::size_t>(src) * cbRow;
    unsigned char* pOut = vRGB.data() + static_cast<std::size_t>(r) * cbOut;
    for (int c = 0; c < w; ++c) {
      pOut[3 * c] = pIn[4 * c];
      pOut[3 * c + 1] = pIn[4 * c + 1];
      pOut[3 * c + 2] = pIn[4 * c + 2];
    }
    vRows[static_cast<std::size_t>(r)] = pOut;
  }

  std::FILE* pFile = std::fopen(path, "wb");
  if (!pFile) {
    return fail(path, std::string("Cannot create the PNG file (") + std::strerror(errno) + ")",
                GX_SEV_ARGUMENT);
  }
  ErrorSink sink{};
  bool bOk = encode(pFile, w, h, vRows.data(), sink);
  std::string why = bOk ? "" : std::string("Cannot write the PNG file (") + sink.text + ")";
  // Buffered bytes may reach the file only at this flush, so a full disk can show up after encode
  // has succeeded. An encoder message already in `why` is kept.
  if (std::fflush(pFile) != 0 || std::ferror(pFile)) {
    if (bOk) why = std::string("Cannot write the PNG file (") + std::strerror(errno) + ")";
    bOk = false;
  }
  // fclose stands first in the condition so that the stream is closed even when bOk is already
  // false.
  if (std::fclose(pFile) != 0 && bOk) {
    why = std::string("Cannot write the PNG file (") + std::strerror(errno) + ")";
    bOk = false;
  }
  if (!bOk) {
    // The stream is closed by now, which some platforms require before a file can be removed.
    std::remove(path);
    return fail(path, why, GX_SEV_INTERNAL);
  }
  return true;
}
