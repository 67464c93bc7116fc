// libFuzzer target: the key-frame file of a key-frame sweep path, read from
// a scratch file of this process.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/core/GxErrorState.h"
#include "sweep/KeyFrameSweepPath.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string name = "/tmp/gxfuzz_" + std::to_string(::getpid()) + ".kf";
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (!written) return 0;
  Gx::KeyFrameSweepPath path;
  path._deserialize(name.c_str());
  GxErrorState::clearError();
  return 0;
}
