#pragma once
// Byte streams and typed data streams. A data stream writes values in the
// system's byte order and reads them in the order it was set to, so files
// written on a machine of the other byte order read back the same. A short
// read or a failed write fails through the error state.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/core/GxBase.h"
#include "host/core/GxFixedVec.h"
#include "host/core/GxSharedPtr.h"
#include "host/core/GxSquareMatrix.h"
#include "host/core/GxString.h"

class GxByteStream : public GxBase {
 public:
  virtual bool open() = 0;
  virtual bool close() = 0;
  // Exclusive use of the stream between lock and unlock.
  virtual bool lock() = 0;
  virtual bool unlock() = 0;
  // Reads exactly `n` bytes, or fails without reading past the end.
  virtual bool read(void* buf, std::size_t n) = 0;
  virtual bool write(const void* buf, std::size_t n) = 0;
};

// A byte stream on a file, for reading (bRead true) or writing.
class GxFileByteStream : public GxByteStream {
 public:
  GxFileByteStream(const GxString& path, bool bRead);
  ~GxFileByteStream() override;

  bool open() override;
  bool close() override;
  bool lock() override;
  bool unlock() override;
  bool read(void* buf, std::size_t n) override;
  bool write(const void* buf, std::size_t n) override;

  const GxString& path() const { return _path; }
  bool isOpen() const { return _pFile != nullptr; }
  // Whether a stream open for reading has no byte left; reads nothing and
  // records no failure (false when the stream is not open for reading).
  bool atEnd() const;

 private:
  GxString _path;
  bool _bRead;
  bool _bLocked = false;
  std::FILE* _pFile = nullptr;
};

class GxBaseDataStream : public GxBase {
 public:
  // Byte-order codes as written in files.
  enum ByteOrder : std::uint8_t { kLittleEndian = 0, kBigEndian = 1 };
  static std::uint8_t s_systemByteOrder();

  std::uint8_t byteOrder() const { return _uByteOrder; }
  // The order of the values read from now on; a code other than the two
  // above is refused.
  bool setByteOrder(std::uint8_t order);
  bool swapsBytes() const { return _uByteOrder != s_systemByteOrder(); }

 protected:
  std::uint8_t _uByteOrder = s_systemByteOrder();
};

// Typed reads and writes on a byte stream. The data stream holds a reference
// to its byte stream, so the byte stream must be made with new: the last
// reference deletes it.
class GxDataStream : public GxBaseDataStream {
 public:
  explicit GxDataStream(GxByteStream* pStream);
  ~GxDataStream() override;

  GxByteStream* byteStream() const { return _pStream; }

  // Raw bytes, never converted.
  bool readBytes(void* buf, std::size_t n);
  bool writeBytes(const void* buf, std::size_t n);

  bool read(std::int32_t& v);
  bool write(std::int32_t v);
  bool read(std::uint32_t& v);
  bool write(std::uint32_t v);
  bool read(std::uint8_t& v);
  bool write(std::uint8_t v);
  bool read(bool& v);  // one byte, 0 or 1
  bool write(bool v);
  bool read(float& v);
  bool write(float v);
  bool read(double& v);
  bool write(double v);

  // The 16 elements row by row.
  bool writeMatrix4f(const GxSquareMatrix<float, 4>& m);
  bool readMatrix4f(GxSquareMatrix<float, 4>& m);
  bool writeVec3f(const GxFixedVec<float, 3>& v);
  bool readVec3f(GxFixedVec<float, 3>& v);
  bool writeVec3i(const GxFixedVec<int, 3>& v);
  bool readVec3i(GxFixedVec<int, 3>& v);

 private:
  bool _readScalar(void* p, std::size_t n);
  bool _writeScalar(const void* p, std::size_t n);

  GxByteStream* _pStream;
};

// A file opened for reading (bRead) or writing, as a byte stream wrapped in
// a data stream, both held by the shared pointers (which release them on
// every path out of the caller); the byte stream is opened and locked.
// Failures to make either are recorded with className and op and the
// allocation as the text ("pFileStream = new GxFileByteStream( GxString(pChar),
// true )", "pFile = new GxDataStream( pFileStream )", severity 5); failures
// to open or lock are passed on.
bool gxOpenFileDataStream(const char* pChar, bool bRead, const char* className, const char* op,
                          Gx::SharedPtr<GxFileByteStream>& spStream,
                          Gx::SharedPtr<GxDataStream>& spData);
// Unlocks and closes a stream that gxOpenFileDataStream opened.
bool gxCloseFileDataStream(GxByteStream& stream);
