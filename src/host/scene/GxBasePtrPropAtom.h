#pragma once
// GxBasePtrPropAtom: a property value that links to a host object. The link
// holds a reference, so the target lives as long as the link; two objects
// that link to each other must have one link removed by whoever set it.
#include "host/core/GxSharedPtr.h"
#include "host/scene/GxPropAtom.h"

class GxBasePtrPropAtom : public GxPropAtom {
  GX_DECLARE_TYPE(GxBasePtrPropAtom)

 public:
  explicit GxBasePtrPropAtom(GxBase* pValue = nullptr) : _spValue(pValue) {}
  GxBasePtrPropAtom(const GxBasePtrPropAtom&) = default;

  GxBase* value() const { return _spValue.get(); }
  void setValue(GxBase* pValue) { _spValue = pValue; }

 private:
  Gx::SharedPtr<GxBase> _spValue;
};
