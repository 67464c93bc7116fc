#pragma once
// Gx::SharedPtr<T>: an intrusive shared pointer to a GxRefCounted object.
#include <cstddef>
#include <utility>

#include "host/core/GxVec.h"

namespace Gx {

template <class T>
class SharedPtr {
 public:
  SharedPtr() = default;
  SharedPtr(std::nullptr_t) {}
  SharedPtr(T* p) : _p(p) {
    if (_p) _p->_ref();
  }
  SharedPtr(const SharedPtr& o) : SharedPtr(o._p) {}
  template <class U>
  SharedPtr(const SharedPtr<U>& o) : SharedPtr(o.get()) {}
  SharedPtr(SharedPtr&& o) noexcept : _p(o._p) { o._p = nullptr; }
  ~SharedPtr() { release(); }

  SharedPtr& operator=(const SharedPtr& o) {
    reset(o._p);
    return *this;
  }
  SharedPtr& operator=(SharedPtr&& o) noexcept {
    if (this != &o) {
      release();
      _p = o._p;
      o._p = nullptr;
    }
    return *this;
  }
  SharedPtr& operator=(T* p) {
    reset(p);
    return *this;
  }

  // Takes a reference to p first, then drops the one held.
  void reset(T* p = nullptr) {
    if (p) p->_ref();
    T* old = _p;
    _p = p;
    if (old) old->_unref();
  }
  void release() {
    T* old = _p;
    _p = nullptr;
    if (old) old->_unref();
  }
  // Gives the object up without deleting it: the count drops by one and the
  // caller takes the object over.
  T* detach() {
    T* p = _p;
    _p = nullptr;
    if (p) p->_unrefNoDelete();
    return p;
  }

  T* get() const { return _p; }
  T* operator->() const { return _p; }
  T& operator*() const { return *_p; }
  explicit operator bool() const { return _p != nullptr; }
  bool operator==(const SharedPtr& o) const { return _p == o._p; }
  bool operator!=(const SharedPtr& o) const { return _p != o._p; }
  bool operator==(const T* p) const { return _p == p; }
  bool operator!=(const T* p) const { return _p != p; }

 private:
  T* _p = nullptr;
};

// A vector of shared pointers.
template <class T>
class SharedPtrVec : public GxVec<SharedPtr<T>> {
 public:
  using GxVec<SharedPtr<T>>::GxVec;
  using GxVec<SharedPtr<T>>::append;
  bool append(T* p) { return GxVec<SharedPtr<T>>::append(SharedPtr<T>(p)); }
};

}  // namespace Gx
