#pragma once
// The creation, cloning and registration pattern shared by the library's
// registered classes.
#include <new>

#include "host/core/GxBase.h"
#include "host/core/GxFactory.h"

namespace GxTypeRegistration {

// A default-constructed instance through the class's hooked operator new;
// null when the allocation gives null. A throwing constructor releases the
// memory (the new-expression calls the sized delete) and the exception goes on.
template <class C>
GxBase* createInstance() {
  return new C();
}

// A copy of `src` in `result`; an exception leaves `result` null. Always true:
// callers tell failure by the null result.
template <class C>
bool cloneInstance(const C& src, GxBase*& result) {
  result = nullptr;
  try {
    result = new C(src);
  } catch (...) {
    result = nullptr;
  }
  return true;
}

// Fills parent, size, creation function and identifier, in that order, then
// registers the record (the factory's answer is not used).
inline void constructType(GxType& type, const GxType* parent, std::size_t size, GxCreateFn fn,
                          const GxTypeId& id) {
  type.parent = parent;
  type.instanceSize = size;
  type.createFn = fn;
  type.id = id;
  GxFactory::addType(type);
}

// Unregisters the record, then clears its parent and creation function; the
// identifier, name and size stay.
inline void destructType(GxType& type) {
  GxFactory::removeType(type);
  type.parent = nullptr;
  type.createFn = nullptr;
}

}  // namespace GxTypeRegistration

// Declares the library's type pattern inside class C.
#define GX_LIB_DECLARE_TYPE(C)                                \
 public:                                                      \
  static GxType s_gxType;                                     \
  static const GxType& classTypeID() { return s_gxType; }     \
  const GxType& type() const override { return s_gxType; }    \
  static void constructType();                                \
  static void destructType();                                 \
  static GxBase* createInstance();                            \
  bool _clone(GxBase*& result) const override;                \
                                                              \
 private:
