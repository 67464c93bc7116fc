// The key-frame file of a key-frame sweep path.
#include <cstdint>

#include "host/core/GxErrorState.h"
#include "host/core/GxSharedPtr.h"
#include "host/core/GxStream.h"
#include "sweep/KeyFrameSweepPath.h"

namespace Gx {

bool KeyFrameSweepPath::_serialize(const char* pChar) const {
  SharedPtr<GxFileByteStream> spStream;
  SharedPtr<GxDataStream> spFile;
  if (!gxOpenFileDataStream(pChar, false, KeyFrameSweepPath::kClassName, "_serialize", spStream,
                            spFile))
    return false;
  const std::uint8_t order = GxBaseDataStream::s_systemByteOrder();
  // The order code goes first, as a single byte that reads the same in either byte order. Three
  // frames make a file of 1 + 4 + 3 * 64 = 197 bytes.
  if (!spFile->writeBytes(&order, 1) ||
      !spFile->write(static_cast<std::int32_t>(_vKeyFrames.length())))
    return GxErrorState::rethrowError();
  for (const auto& k : _vKeyFrames)
    if (!spFile->writeMatrix4f(k)) return GxErrorState::rethrowError();
  return gxCloseFileDataStream(*spStream);
}

bool KeyFrameSweepPath::_deserialize(const char* pChar) {
  SharedPtr<GxFileByteStream> spStream;
  SharedPtr<GxDataStream> spFile;
  if (!gxOpenFileDataStream(pChar, true, KeyFrameSweepPath::kClassName, "_deserialize", spStream,
                            spFile))
    return false;
  std::uint8_t order;
  std::int32_t nFrames;
  // The calls must run in this sequence: the stream has to know the writer's byte order before it
  // decodes the count.
  if (!spFile->readBytes(&order, 1) || !spFile->setByteOrder(order) || !spFile->read(nFrames))
    return GxErrorState::rethrowError();
  // Without this test a count of -1 would skip the loop and pass for an empty path.
  if (nFrames < 0)
    return GxErrorState::throwStdError(kClassName, "_deserialize", "nFrames >= 0", GX_SEV_INTERNAL);

  // The count is not trusted: the list grows as frames arrive, and the first
  // frame that is not in the file ends the read.
  GxVec<GxSquareMatrix<float, 4>> vFrames;
  for (std::int32_t i = 0; i < nFrames; ++i) {
    GxSquareMatrix<float, 4> m;
    if (!spFile->readMatrix4f(m) || !vFrames.append(m)) return GxErrorState::rethrowError();
  }
  // The file holds no logarithms, so they are recomputed here, and the frames get the same checks
  // as those set directly. The path is first touched at this point, so a read that ends early
  // leaves it as it was.
  if (!setKeyFrames(vFrames)) return GxErrorState::rethrowError();
  return gxCloseFileDataStream(*spStream);
}

}  // namespace Gx
