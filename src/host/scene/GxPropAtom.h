#pragma once
// GxPropAtom: the base of property keys and values kept on nodes.
#include "host/core/GxBase.h"

class GxPropAtom : public GxBase {
  GX_DECLARE_ABSTRACT_TYPE(GxPropAtom)

 public:
  ~GxPropAtom() override = default;

 protected:
  GxPropAtom() = default;
  GxPropAtom(const GxPropAtom&) = default;
};
