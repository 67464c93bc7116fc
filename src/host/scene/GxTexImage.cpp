/*
 * Stores the image reference with its share mode, and checks the texture channel before storing
 * it.
 */
#include "host/scene/GxTexImage.h"

#include "host/core/GxErrorState.h"

GX_DEFINE_TYPE(GxTexImage, GxAttribute)

bool GxTexImage::setImageData(GxImage* pImage, int shareMode) {
  _spImage = pImage;
  _iShareMode = shareMode;
  return true;
}

// Channels 0 to 7 are accepted; 8 is refused and the previous channel stays.
bool GxTexImage::setTextureChannel(int channel) {
  if (channel < 0 || channel >= 8)
    return GxErrorState::throwStdError("GxTexImage", "setTextureChannel",
                                       "channel >= 0 && channel < 8", GX_SEV_ARGUMENT);
  _iChannel = channel;
  return true;
}
