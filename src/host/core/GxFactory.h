#pragma once
// The type factory: registered types can be created by record or identifier.
#include "host/core/GxType.h"

class GxFactory {
 public:
  // Registers a type; false (and nothing changes) when its identifier is null
  // or already taken by another record.
  static bool addType(GxType& type);
  // Unregisters a type; false when it was not registered.
  static bool removeType(GxType& type);
  static bool isRegistered(const GxType& type);
  static const GxType* findType(const GxTypeId& id);
  // A new instance of a registered type, or null.
  static GxBase* create(const GxType& type);
  static GxBase* create(const GxTypeId& id);
};
