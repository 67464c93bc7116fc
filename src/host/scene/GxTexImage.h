#pragma once
// GxTexImage: a texture attribute: an image and the settings with which the
// rendering layer applies it. The codes are kept as given.
#include "host/core/GxSharedPtr.h"
#include "host/scene/GxAttribute.h"
#include "host/scene/GxImage.h"

class GxTexImage : public GxAttribute {
  GX_DECLARE_TYPE(GxTexImage)

 public:
  enum TextureType {
    GX_TEX_2D = 0,            // a texture on the shapes
    GX_TEX_2D_POST_IMAGE = 1  // a two-dimensional image shown after drawing
  };

  explicit GxTexImage(int textureType = GX_TEX_2D) : _iTexType(textureType) {}
  GxTexImage(const GxTexImage&) = default;

  int textureType() const { return _iTexType; }
  // The image is held by reference; shareMode is kept for the rendering
  // layer (0: the texture owns its own upload).
  bool setImageData(GxImage* pImage, int shareMode = 0);
  GxImage* image() const { return _spImage.get(); }
  int shareMode() const { return _iShareMode; }
  bool setTextureChannel(int channel);
  int textureChannel() const { return _iChannel; }
  bool setBlendType(int blendType) {
    _iBlend = blendType;
    return true;
  }
  int blendType() const { return _iBlend; }
  bool setBorderMode(int borderMode) {
    _iBorder = borderMode;
    return true;
  }
  int borderMode() const { return _iBorder; }
  bool setFilterType(int minFilter, int magFilter) {
    _iMinFilter = minFilter;
    _iMagFilter = magFilter;
    return true;
  }
  int minFilter() const { return _iMinFilter; }
  int magFilter() const { return _iMagFilter; }
  bool setWrapMode(int s, int t, int r) {
    _aiWrap[0] = s;
    _aiWrap[1] = t;
    _aiWrap[2] = r;
    return true;
  }
  int wrapMode(int axis) const { return axis >= 0 && axis < 3 ? _aiWrap[axis] : 0; }

 private:
  int _iTexType;
  Gx::SharedPtr<GxImage> _spImage;
  int _iShareMode = 0;
  int _iChannel = 0;
  int _iBlend = 0;
  int _iBorder = 0;
  int _iMinFilter = 0;
  int _iMagFilter = 0;
  int _aiWrap[3] = {0, 0, 0};
};
