#pragma once
// GxVec<T>: a growable array whose storage is accounted with the host
// platform. Operations that reserve memory return false after recording the
// failure (class "GxVecBase", operation "reallocMem", severity 5); the caller
// passes it on.
#include <cstddef>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

class GxVecBase {
 protected:
  // Storage for `cap` elements of `elemSize` bytes, accounted; null after
  // recording the failure.
  static void* allocRaw(std::size_t elemSize, std::size_t cap);
  static void freeRaw(void* p, std::size_t elemSize, std::size_t cap);
  // Capacity for at least `needed` elements under the growth rule: double the
  // current capacity, or the needed length when that is larger. 0 on overflow
  // (recorded).
  static std::size_t grownCapacity(std::size_t elemSize, std::size_t cap, std::size_t needed);
};

template <class T>
class GxVec : protected GxVecBase {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  GxVec() = default;
  GxVec(std::initializer_list<T> init) {
    if (reserve(init.size()))
      for (const T& v : init) new (_p + _n++) T(v);
  }
  GxVec(const GxVec& o) { copyFrom(o); }
  GxVec(GxVec&& o) noexcept { swap(o); }
  GxVec& operator=(const GxVec& o) {
    if (this != &o) copyFrom(o);
    return *this;
  }
  GxVec& operator=(GxVec&& o) noexcept {
    if (this != &o) {
      freeMem();
      swap(o);
    }
    return *this;
  }
  ~GxVec() { freeMem(); }

  std::size_t length() const { return _n; }
  std::size_t size() const { return _n; }
  std::size_t capacity() const { return _cap; }
  bool isEmpty() const { return _n == 0; }
  std::size_t memBytes() const { return _cap * sizeof(T); }

  T* data() { return _p; }
  const T* data() const { return _p; }
  T* begin() { return _p; }
  T* end() { return _p + _n; }
  const T* begin() const { return _p; }
  const T* end() const { return _p + _n; }
  T& operator[](std::size_t i) { return _p[i]; }
  const T& operator[](std::size_t i) const { return _p[i]; }
  T& last() { return _p[_n - 1]; }
  const T& last() const { return _p[_n - 1]; }

  // Makes room for at least `cap` elements without changing the length.
  bool reserve(std::size_t cap) {
    if (cap <= _cap) return true;
    return _realloc(cap);
  }
  // Changes the length; new elements are value-initialised.
  bool setLength(std::size_t n) {
    if (n > _cap && !_grow(n)) return false;
    while (_n < n) new (_p + _n++) T();
    while (_n > n) _p[--_n].~T();
    return true;
  }
  bool setLength(std::size_t n, const T& fill) {
    if (n > _cap) {
      T tmp(fill);  // fill may live in this vector
      if (!_grow(n)) return false;
      while (_n < n) new (_p + _n++) T(tmp);
      return true;
    }
    while (_n < n) new (_p + _n++) T(fill);
    while (_n > n) _p[--_n].~T();
    return true;
  }
  bool append(const T& v) {
    if (_n == _cap) {
      T tmp(v);  // v may live in this vector
      if (!_grow(_n + 1)) return false;
      new (_p + _n++) T(std::move(tmp));
      return true;
    }
    new (_p + _n++) T(v);
    return true;
  }
  bool append(T&& v) {
    if (_n == _cap) {
      T tmp(std::move(v));
      if (!_grow(_n + 1)) return false;
      new (_p + _n++) T(std::move(tmp));
      return true;
    }
    new (_p + _n++) T(std::move(v));
    return true;
  }
  bool append(const T* src, std::size_t count) {
    if (_n + count > _cap) {
      // src may point into this vector; it then follows the elements.
      const bool inside = !std::less<const T*>()(src, _p) && std::less<const T*>()(src, _p + _n);
      const std::size_t offset = inside ? static_cast<std::size_t>(src - _p) : 0;
      if (!_grow(_n + count)) return false;
      if (inside) src = _p + offset;
    }
    for (std::size_t i = 0; i < count; ++i) new (_p + _n++) T(src[i]);
    return true;
  }
  bool insertAt(std::size_t i, const T& v) {
    if (i > _n) i = _n;
    T tmp(v);
    if (_n == _cap && !_grow(_n + 1)) return false;
    new (_p + _n) T();
    for (std::size_t k = _n; k > i; --k) _p[k] = std::move(_p[k - 1]);
    _p[i] = std::move(tmp);
    ++_n;
    return true;
  }
  bool removeAt(std::size_t i) {
    if (i >= _n) return false;
    for (std::size_t k = i; k + 1 < _n; ++k) _p[k] = std::move(_p[k + 1]);
    _p[--_n].~T();
    return true;
  }
  void removeLast() {
    if (_n) _p[--_n].~T();
  }
  // Destroys the elements and keeps the storage.
  void clear() {
    while (_n) _p[--_n].~T();
  }
  // Destroys the elements and releases the storage.
  void freeMem() {
    clear();
    if (_p) freeRaw(_p, sizeof(T), _cap);
    _p = nullptr;
    _cap = 0;
  }
  // Capacity down to the length.
  bool shrink() {
    if (_cap == _n) return true;
    if (_n == 0) {
      freeMem();
      return true;
    }
    return _realloc(_n);
  }
  bool copyFrom(const GxVec& o) {
    if (this == &o) return true;
    if (!reserve(o._n)) return false;  // a refusal keeps the elements
    clear();
    for (std::size_t i = 0; i < o._n; ++i) new (_p + _n++) T(o._p[i]);
    return true;
  }
  void swap(GxVec& o) noexcept {
    std::swap(_p, o._p);
    std::swap(_n, o._n);
    std::swap(_cap, o._cap);
  }
  bool operator==(const GxVec& o) const {
    if (_n != o._n) return false;
    for (std::size_t i = 0; i < _n; ++i)
      if (!(_p[i] == o._p[i])) return false;
    return true;
  }
  bool operator!=(const GxVec& o) const { return !(*this == o); }

 private:
  bool _grow(std::size_t needed) {
    std::size_t cap = grownCapacity(sizeof(T), _cap, needed);
    return cap && _realloc(cap);
  }
  bool _realloc(std::size_t cap) {
    T* p = static_cast<T*>(allocRaw(sizeof(T), cap));
    if (!p) return false;
    for (std::size_t i = 0; i < _n; ++i) {
      new (p + i) T(std::move(_p[i]));
      _p[i].~T();
    }
    if (_p) freeRaw(_p, sizeof(T), _cap);
    _p = p;
    _cap = cap;
    return true;
  }

  T* _p = nullptr;
  std::size_t _n = 0;
  std::size_t _cap = 0;
};
