#include "host/io/GxModelReaderGuard.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

std::mutex& gxModelReaderLock() {
  static std::mutex s_mutex;
  return s_mutex;
}

// A file opened for the reader: reads count against the limit of the IO
// system that opened it. Writing is refused.
class GxModelReaderStream : public Assimp::IOStream {
 public:
  GxModelReaderStream(Assimp::IOStream* pStream, GxModelReaderIO& io) : _pStream(pStream), _io(io) {
    _io._vpOpen.push_back(this);
  }
  ~GxModelReaderStream() override {
    _io._default.Close(_pStream);
    auto& v = _io._vpOpen;
    v.erase(std::find(v.begin(), v.end(), this));
  }

  size_t Read(void* pvBuffer, size_t pSize, size_t pCount) override {
    if (pSize == 0) return 0;
    const std::uint64_t left = _io._uMaxBytesRead - _io._uBytesRead;
    if (std::uint64_t(pCount) > left / pSize) {
      pCount = size_t(left / pSize);
      _io._bLimitReached = true;
    }
    const size_t n = _pStream->Read(pvBuffer, pSize, pCount);
    _io._uBytesRead += std::uint64_t(n) * pSize;
    return n;
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t pOffset, aiOrigin pOrigin) override {
    return _pStream->Seek(pOffset, pOrigin);
  }
  size_t Tell() const override { return _pStream->Tell(); }
  size_t FileSize() const override { return _pStream->FileSize(); }
  void Flush() override {}

 private:
  Assimp::IOStream* _pStream;
  GxModelReaderIO& _io;
};

namespace {
bool isRegularFile(const char* path) {
  struct stat st;
  return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

GxModelReaderIO::~GxModelReaderIO() {
  while (!_vpOpen.empty()) delete _vpOpen.back();
}

bool GxModelReaderIO::Exists(const char* pFile) const { return isRegularFile(pFile); }

Assimp::IOStream* GxModelReaderIO::Open(const char* pFile, const char* pMode) {
  if (!pMode || std::strchr(pMode, 'w') || std::strchr(pMode, 'a') || std::strchr(pMode, '+'))
    return nullptr;
  if (!isRegularFile(pFile)) return nullptr;
  Assimp::IOStream* p = _default.Open(pFile, pMode);
  if (!p) return nullptr;
  try {
    return new GxModelReaderStream(p, *this);
  } catch (...) {
    _default.Close(p);
    return nullptr;
  }
}

// Takes the place of the reader's own handler, which aborts: the reader
// calls it through the dynamic symbol table, so this definition is the one
// the process uses. The exception unwinds to the reader's import, which
// catches it and reports the file as unreadable.
namespace Assimp {
void aiAssertViolation(const char* failedExpression, const char* file, int line);
void aiAssertViolation(const char* failedExpression, const char* file, int line) {
  throw std::runtime_error(std::string("internal check '") +
                           (failedExpression ? failedExpression : "") + "' failed at " +
                           (file ? file : "") + ":" + std::to_string(line));
}
}  // namespace Assimp
