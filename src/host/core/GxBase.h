#pragma once
// Root classes of host objects: reference counting, hooked allocation and the
// type pattern (classTypeID, type, _clone).
#include <atomic>
#include <cstddef>
#include <new>

#include "host/core/GxType.h"

// Intrusive reference count. Objects start with a count of 0; the first
// Gx::SharedPtr that takes one raises it to 1. _unref deletes at zero.
class GxRefCounted {
 public:
  void _ref() const { _cRef.fetch_add(1, std::memory_order_relaxed); }
  virtual void _unref() const {
    if (_cRef.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // Lowers the count without deleting at zero: hands an object out to a
  // caller who will take the reference over.
  void _unrefNoDelete() const { _cRef.fetch_sub(1, std::memory_order_acq_rel); }
  int refCount() const { return _cRef.load(std::memory_order_acquire); }

 protected:
  GxRefCounted() = default;
  GxRefCounted(const GxRefCounted&) {}  // a copy has a count of its own
  GxRefCounted& operator=(const GxRefCounted&) { return *this; }
  virtual ~GxRefCounted() = default;

 private:
  mutable std::atomic<int> _cRef{0};
};

// Objects allocated through the host platform, so that their bytes are
// accounted. The sized new gives null (it does not throw) when refused.
class GxAllocHooked {
 public:
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p, std::size_t size) noexcept;
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}
};

class GxBase : public GxRefCounted, public GxAllocHooked {
 public:
  static GxType s_gxType;  // the root type record
  static const GxType& classTypeID() { return s_gxType; }
  virtual const GxType& type() const { return s_gxType; }
  // A copy of this object in `result`, or null when it cannot be copied.
  virtual bool _clone(GxBase*& result) const {
    result = nullptr;
    return true;
  }
  // Bytes this object holds, itself included.
  virtual std::size_t _memSize() const { return type().instanceSize; }
  bool isA(const GxType& t) const { return type().isA(t); }

 protected:
  GxBase() = default;
  GxBase(const GxBase&) = default;
  GxBase& operator=(const GxBase&) = default;
  ~GxBase() override = default;
};

// Declares the type pattern inside a host class C derived from GxBase.
#define GX_DECLARE_TYPE(C)                                 \
 public:                                                   \
  static GxType s_gxType;                                  \
  static const GxType& classTypeID() { return s_gxType; }  \
  const GxType& type() const override { return s_gxType; } \
  static GxBase* createInstance();                         \
  bool _clone(GxBase*& result) const override;             \
                                                           \
 private:

// Defines the type record, createInstance and _clone of a host class that is
// default- and copy-constructible.
#define GX_DEFINE_TYPE(C, PARENT)                                           \
  GxType C::s_gxType(#C, &PARENT::s_gxType, sizeof(C), &C::createInstance); \
  GxBase* C::createInstance() {                                             \
    try {                                                                   \
      return new C();                                                       \
    } catch (...) {                                                         \
      return nullptr;                                                       \
    }                                                                       \
  }                                                                         \
  bool C::_clone(GxBase*& result) const {                                   \
    result = nullptr;                                                       \
    try {                                                                   \
      result = new C(*this);                                                \
    } catch (...) {                                                         \
      result = nullptr;                                                     \
    }                                                                       \
    return true;                                                            \
  }
// For abstract host classes: a type record without a creation function.
#define GX_DECLARE_ABSTRACT_TYPE(C)                        \
 public:                                                   \
  static GxType s_gxType;                                  \
  static const GxType& classTypeID() { return s_gxType; }  \
  const GxType& type() const override { return s_gxType; } \
                                                           \
 private:
#define GX_DEFINE_ABSTRACT_TYPE(C, PARENT) \
  GxType C::s_gxType(#C, &PARENT::s_gxType, sizeof(C), nullptr);
