#pragma once
// GxPartition: the root group of the scene that a model context shows. Its
// attributes apply to everything in it (a GxDrawStyle on it switches the
// lighting of the whole scene, say).
//
// Location: where the partition's content is stored; a partition made with
// none (null or "") lives in memory only, which is the only kind this
// rendering layer keeps. The text is kept as given.
#include "host/core/GxString.h"
#include "host/scene/GxGroup.h"

class GxPartition : public GxGroup {
  GX_DECLARE_TYPE(GxPartition)

 public:
  explicit GxPartition(const char* pszLocation = nullptr) : _sLocation(pszLocation) {}
  // Holds the same children and location.
  GxPartition(const GxPartition&) = default;

  const GxString& location() const { return _sLocation; }

 private:
  GxString _sLocation;
};
