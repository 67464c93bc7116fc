// libFuzzer target: the model import of one format (GX_FUZZ_EXT, the file
// extension), over the whole path a user's file takes: the bytes go to a
// scratch file of this process, which gxImportModel reads.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/core/GxErrorState.h"
#include "host/io/GxModelImport.h"
#include "host/scene/GxGroup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/gxfuzz_" + std::to_string(::getpid()) + "." GX_FUZZ_EXT;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (!written) return 0;
  Gx::SharedPtr<GxGroup> sp;
  gxImportModel(path.c_str(), sp);
  GxErrorState::clearError();
  return 0;
}
