#pragma once
// The creation, cloning and registration pattern shared by the library's
// registered classes.
#include <cstdint>
#include <new>

#include "host/core/GxBase.h"
#include "host/core/GxFactory.h"

namespace GxTypeRegistration {

// Whether the factory and _clone make instances of C. A class whose objects
// only its owner makes (the slice camera) specialises this to false: its
// createInstance and _clone then give null.
template <class C>
inline constexpr bool kFactoryMade = true;

// A default-constructed instance through the class's hooked operator new;
// null when the allocation gives null. A throwing constructor releases the
// memory (the new-expression calls the sized delete) and the exception goes on.
template <class C>
GxBase* createInstance() {
  if constexpr (!kFactoryMade<C>)
    return nullptr;
  else
    return new C();
}

// A copy of `src` in `result`; an exception leaves `result` null. Always true:
// callers tell failure by the null result.
template <class C>
bool cloneInstance(const C& src, GxBase*& result) {
  result = nullptr;
  if constexpr (!kFactoryMade<C>) return true;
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

// Declares the library's type pattern inside class C, with kClassName, the
// name its type record and error records carry.
#define GX_LIB_DECLARE_TYPE(C)                             \
 public:                                                   \
  static constexpr const char kClassName[] = #C;           \
  static GxType s_gxType;                                  \
  static const GxType& classTypeID() { return s_gxType; }  \
  const GxType& type() const override { return s_gxType; } \
  static void constructType();                             \
  static void destructType();                              \
  static GxBase* createInstance();                         \
  bool _clone(GxBase*& result) const override;             \
                                                           \
 private:

// Defines what GX_LIB_DECLARE_TYPE declares, at namespace scope next to the
// class: the type record named kClassName, its registration under PARENT
// (a const GxType*) with the identifier {D1, D2, D3, eight tail bytes}, and
// creation and cloning through the pattern above.
#define GX_LIB_DEFINE_TYPE(C, PARENT, D1, D2, D3, ...)                              \
  GxType C::s_gxType(C::kClassName);                                                \
  void C::constructType() {                                                         \
    static const std::uint8_t tail[8] = {__VA_ARGS__};                              \
    GxTypeRegistration::constructType(s_gxType, PARENT, sizeof(C), &createInstance, \
                                      GxTypeId::fromGuid(D1, D2, D3, tail));        \
  }                                                                                 \
  void C::destructType() { GxTypeRegistration::destructType(s_gxType); }            \
  GxBase* C::createInstance() { return GxTypeRegistration::createInstance<C>(); }   \
  bool C::_clone(GxBase*& result) const { return GxTypeRegistration::cloneInstance(*this, result); }
