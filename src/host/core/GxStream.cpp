/*
 * Moves typed values between memory and a file in two layers: a file stream transfers raw bytes
 * through C stdio, and a data stream on top turns them into scalars, vectors and matrices. Typed
 * reads and writes end in readBytes or writeBytes, which call the byte stream and pass its failure
 * on. Byte order is converted on reading only. gxOpenFileDataStream builds, opens and locks the
 * pair; gxCloseFileDataStream unlocks and closes the file.
 */
#include "host/core/GxStream.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "host/core/GxErrorState.h"

namespace {
bool fileError(const char* op, const std::string& what) {
  return GxErrorState::throwStdError("GxFileByteStream", op, what.c_str(), GX_SEV_INTERNAL);
}
}  // namespace

GxFileByteStream::GxFileByteStream(const GxString& path, bool bRead) : _path(path), _bRead(bRead) {}

// The result of close is dropped here, so a writer that must know whether its last data reached
// the file calls close itself first.
GxFileByteStream::~GxFileByteStream() { close(); }

bool GxFileByteStream::open() {
  if (_pFile) return true;
  // Writing starts from an empty file, since wb truncates an existing one; the b keeps newline
  // bytes untranslated.
  _pFile = std::fopen(_path.c_str(), _bRead ? "rb" : "wb");
  if (!_pFile)
    return fileError("open", "Cannot open " + _path.str() + " for " +
                                 (_bRead ? "reading" : "writing") + ": " + std::strerror(errno));
  return true;
}

bool GxFileByteStream::close() {
  _bLocked = false;
  if (!_pFile) return true;
  // fclose writes out what stdio still buffers, so a failed write may show only here. The pointer
  // is cleared even then, because a FILE must not be used again after fclose.
  bool ok = std::fclose(_pFile) == 0;
  _pFile = nullptr;
  if (!ok) return fileError("close", "Cannot close " + _path.str() + ": " + std::strerror(errno));
  return true;
}

bool GxFileByteStream::lock() {
  if (!_pFile) return fileError("lock", "isOpen()");
  _bLocked = true;
  return true;
}

bool GxFileByteStream::unlock() {
  _bLocked = false;
  return true;
}

bool GxFileByteStream::read(void* buf, std::size_t n) {
  if (!_pFile || !_bRead) return fileError("read", "isOpen() && bRead");
  if (n == 0) return true;
  std::size_t got = std::fread(buf, 1, n, _pFile);
  // fread gives a short count both for an error and for the end of the file; ferror tells them
  // apart.
  if (got != n) {
    if (std::ferror(_pFile)) return fileError("read", "Read error in " + _path.str());
    return fileError("read", "Unexpected end of file in " + _path.str());
  }
  return true;
}

bool GxFileByteStream::atEnd() const {
  if (!_pFile || !_bRead) return false;
  // stdio sets its end-of-file flag only once a read has run into the end, so one byte is fetched
  // as a test and pushed back for the next read.
  const int c = std::fgetc(_pFile);
  if (c == EOF) return true;
  std::ungetc(c, _pFile);
  return false;
}

bool GxFileByteStream::write(const void* buf, std::size_t n) {
  if (!_pFile || _bRead) return fileError("write", "isOpen() && !bRead");
  if (n == 0) return true;
  if (std::fwrite(buf, 1, n, _pFile) != n)
    return fileError("write", "Write error in " + _path.str() + ": " + std::strerror(errno));
  return true;
}

std::uint8_t GxBaseDataStream::s_systemByteOrder() {
  // The value 1 is stored as bytes 01 00 on a little-endian machine and 00 01 on a big-endian one,
  // so the first byte decides.
  const std::uint16_t probe = 1;
  std::uint8_t first;
  std::memcpy(&first, &probe, 1);
  return first ? kLittleEndian : kBigEndian;
}

bool GxBaseDataStream::setByteOrder(std::uint8_t order) {
  if (order != kLittleEndian && order != kBigEndian)
    return GxErrorState::throwStdError("GxBaseDataStream", "setByteOrder",
                                       "order == kLittleEndian || order == kBigEndian",
                                       GX_SEV_INTERNAL);
  _uByteOrder = order;
  return true;
}

GxDataStream::GxDataStream(GxByteStream* pStream) : _pStream(pStream) {
  // Counted by hand because _pStream is a plain pointer; the destructor gives this reference back.
  if (_pStream) _pStream->_ref();
}

GxDataStream::~GxDataStream() {
  if (_pStream) _pStream->_unref();
}

bool GxDataStream::readBytes(void* buf, std::size_t n) {
  if (!_pStream)
    return GxErrorState::throwStdError("GxDataStream", "read", "_pStream", GX_SEV_INTERNAL);
  if (!_pStream->read(buf, n)) return GxErrorState::rethrowError();
  return true;
}

bool GxDataStream::writeBytes(const void* buf, std::size_t n) {
  if (!_pStream)
    return GxErrorState::throwStdError("GxDataStream", "write", "_pStream", GX_SEV_INTERNAL);
  if (!_pStream->write(buf, n)) return GxErrorState::rethrowError();
  return true;
}

// Reads into a local buffer first, so that a short read leaves the value as
// it was.
bool GxDataStream::_readScalar(void* p, std::size_t n) {
  std::uint8_t b[8];
  if (n > sizeof b)
    return GxErrorState::throwStdError("GxDataStream", "read", "n <= 8", GX_SEV_INTERNAL);
  if (!readBytes(b, n)) return false;
  // The swap works from the ends inwards: for n = 4, bytes 0 and 3, then 1 and 2. Big-endian 00 00
  // 00 01 read on a little-endian machine becomes 01 00 00 00, the value 1.
  if (swapsBytes())
    for (std::size_t i = 0; i < n / 2; ++i) std::swap(b[i], b[n - 1 - i]);
  std::memcpy(p, b, n);
  return true;
}

// Values are written in the system's order; the byte-order byte at the start
// of a file tells the reader which order that was.
bool GxDataStream::_writeScalar(const void* p, std::size_t n) { return writeBytes(p, n); }

bool GxDataStream::read(std::int32_t& v) { return _readScalar(&v, sizeof v); }
bool GxDataStream::write(std::int32_t v) { return _writeScalar(&v, sizeof v); }
bool GxDataStream::read(std::uint32_t& v) { return _readScalar(&v, sizeof v); }
bool GxDataStream::write(std::uint32_t v) { return _writeScalar(&v, sizeof v); }
bool GxDataStream::read(std::uint8_t& v) { return readBytes(&v, 1); }
bool GxDataStream::write(std::uint8_t v) { return writeBytes(&v, 1); }
bool GxDataStream::read(float& v) { return _readScalar(&v, sizeof v); }
bool GxDataStream::write(float v) { return _writeScalar(&v, sizeof v); }
bool GxDataStream::read(double& v) { return _readScalar(&v, sizeof v); }
bool GxDataStream::write(double v) { return _writeScalar(&v, sizeof v); }

bool GxDataStream::read(bool& v) {
  std::uint8_t b;
  if (!readBytes(&b, 1)) return false;
  // Any non-zero byte counts as true.
  v = b != 0;
  return true;
}
// The cast picks the one-byte overload; a plain 1 or 0 is an int and would go out as four bytes.
bool GxDataStream::write(bool v) { return write(static_cast<std::uint8_t>(v ? 1 : 0)); }

bool GxDataStream::writeMatrix4f(const GxSquareMatrix<float, 4>& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!write(m.m[r][c])) return false;
  return true;
}

bool GxDataStream::readMatrix4f(GxSquareMatrix<float, 4>& m) {
  // Filled aside and copied at the end, so a failure midway leaves m unchanged, although the
  // stream has already moved on.
  GxSquareMatrix<float, 4> t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!read(t.m[r][c])) return false;
  m = t;
  return true;
}

bool GxDataStream::writeVec3f(const GxFixedVec<float, 3>& v) {
  return write(v[0]) && write(v[1]) && write(v[2]);
}
bool GxDataStream::readVec3f(GxFixedVec<float, 3>& v) {
  GxFixedVec<float, 3> t;
  if (!(read(t[0]) && read(t[1]) && read(t[2]))) return false;
  v = t;
  return true;
}
bool GxDataStream::writeVec3i(const GxFixedVec<int, 3>& v) {
  return write(std::int32_t(v[0])) && write(std::int32_t(v[1])) && write(std::int32_t(v[2]));
}
bool GxDataStream::readVec3i(GxFixedVec<int, 3>& v) {
  std::int32_t a, b, c;
  if (!(read(a) && read(b) && read(c))) return false;
  v = {a, b, c};
  return true;
}

bool gxOpenFileDataStream(const char* pChar, bool bRead, const char* className, const char* op,
                          Gx::SharedPtr<GxFileByteStream>& spStream,
                          Gx::SharedPtr<GxDataStream>& spData) {
  GxFileByteStream* pFileStream = new GxFileByteStream(GxString(pChar), bRead);
  if (!pFileStream)
    return GxErrorState::throwStdError(
        className, op,
        bRead ? "pFileStream = new GxFileByteStream( GxString(pChar), true )"
              : "pFileStream = new GxFileByteStream( GxString(pChar), false )",
        GX_SEV_INTERNAL);
  // The caller's pointer takes its reference before the data stream adds a second one, so the file
  // stream lives until both have let go.
  spStream = pFileStream;
  GxDataStream* pFile = new GxDataStream(pFileStream);
  if (!pFile)
    return GxErrorState::throwStdError(className, op, "pFile = new GxDataStream( pFileStream )",
                                       GX_SEV_INTERNAL);
  spData = pFile;
  if (!spStream->open() || !spStream->lock()) return GxErrorState::rethrowError();
  return true;
}

bool gxCloseFileDataStream(GxByteStream& stream) {
  if (!stream.unlock() || !stream.close()) return GxErrorState::rethrowError();
  return true;
}
