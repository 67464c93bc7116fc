#pragma once
// GxStringPropAtom: a text atom; property keys are matched by their text.
#include "host/core/GxString.h"
#include "host/scene/GxPropAtom.h"

class GxStringPropAtom : public GxPropAtom {
  GX_DECLARE_TYPE(GxStringPropAtom)

 public:
  explicit GxStringPropAtom(const GxString& value = GxString()) : _sValue(value) {}
  GxStringPropAtom(const GxStringPropAtom&) = default;

  const GxString& value() const { return _sValue; }
  void setValue(const GxString& value) { _sValue = value; }

 private:
  GxString _sValue;
};
