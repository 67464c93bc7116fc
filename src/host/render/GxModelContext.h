#pragma once
// GxModelContext: the model a view shows, a GxPartition held by reference.
// Every setModel counts as a change of the model, also when the same
// partition is given again after its content changed: views drop what they
// cached of the old content (compiled display lists) at their next redraw.
#include "host/core/GxBase.h"
#include "host/core/GxSharedPtr.h"
#include "host/render/GxPartition.h"

class GxModelContext : public GxBase {
  GX_DECLARE_TYPE(GxModelContext)

 public:
  GxModelContext() = default;
  // Shows the same partition.
  GxModelContext(const GxModelContext&) = default;

  // Null shows nothing.
  bool setModel(GxPartition* pPartition) {
    _spModel = pPartition;
    ++_uVersion;
    return true;
  }
  GxPartition* model() const { return _spModel.get(); }
  // Changes at every setModel.
  unsigned modelVersion() const { return _uVersion; }

 private:
  Gx::SharedPtr<GxPartition> _spModel;
  unsigned _uVersion = 0;
};
