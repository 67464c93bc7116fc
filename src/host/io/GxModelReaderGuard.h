#pragma once
// Guards around the model reader library (Assimp).
//
// The reader is built single-threaded: it is not safe to run two imports at
// once, so every use holds gxModelReaderLock().
//
// A model file may name other files (a glTF its buffers), which the reader
// opens through GxModelReaderIO: only regular files are opened (a named pipe
// or a device would block the reader or never end), all reading stops once
// the bytes read from the file and those it names reach a limit, and files
// the reader fails to close are closed with the IO system.
//
// The reader is also built with its internal checks on, and a failed check
// aborts the process; corrupt files can fail some of them (a 3MF package
// whose model part cannot be unpacked, for one). GxModelReaderGuard.cpp
// gives the reader a handler of its own that throws instead, so that a
// failed check ends the import with an error like any other the reader
// reports.
#include <assimp/DefaultIOSystem.h>
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>

#include <cstdint>
#include <mutex>
#include <vector>

std::mutex& gxModelReaderLock();

class GxModelReaderStream;

class GxModelReaderIO : public Assimp::IOSystem {
 public:
  explicit GxModelReaderIO(std::uint64_t uMaxBytesRead) : _uMaxBytesRead(uMaxBytesRead) {}
  // Closes the files the reader left open (it does so on some of its error
  // paths).
  ~GxModelReaderIO() override;

  bool Exists(const char* pFile) const override;
  char getOsSeparator() const override { return _default.getOsSeparator(); }
  Assimp::IOStream* Open(const char* pFile, const char* pMode = "rb") override;
  void Close(Assimp::IOStream* pFile) override { delete pFile; }

  // Whether reading was cut short by the limit.
  bool limitReached() const { return _bLimitReached; }

 private:
  friend class GxModelReaderStream;
  Assimp::DefaultIOSystem _default;
  std::uint64_t _uMaxBytesRead;
  std::uint64_t _uBytesRead = 0;
  bool _bLimitReached = false;
  std::vector<GxModelReaderStream*> _vpOpen;
};
