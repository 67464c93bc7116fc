/*
 * Carries two independent flags as an attribute: lighting, on by default, and two-sided lighting,
 * off by default. The setters only store their flag, and they return true for either value.
 */
#pragma once
// GxDrawStyle: lighting switches for the shapes below the node.
#include "host/scene/GxAttribute.h"

class GxDrawStyle : public GxAttribute {
  GX_DECLARE_TYPE(GxDrawStyle)

 public:
  GxDrawStyle() = default;
  GxDrawStyle(const GxDrawStyle&) = default;

  bool setLightingEnable(bool b) {
    _bLighting = b;
    return true;
  }
  bool lightingEnable() const { return _bLighting; }
  bool setTwoSidedLighting(bool b) {
    _bTwoSided = b;
    return true;
  }
  bool twoSidedLighting() const { return _bTwoSided; }

 private:
  bool _bLighting = true;
  bool _bTwoSided = false;
};
