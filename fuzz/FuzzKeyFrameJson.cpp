// libFuzzer target: key frames as JSON.
#include <cstdint>
#include <string_view>

#include "host/core/GxErrorState.h"
#include "KeyFrameJson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Gx::KeyFrameSweepPath path;
  Gx::KeyFrameJson::readString(std::string_view(reinterpret_cast<const char*>(data), size), path);
  // A rejected input may leave an error recorded; clearing it keeps that record from reaching the
  // next input.
  GxErrorState::clearError();
  return 0;
}
