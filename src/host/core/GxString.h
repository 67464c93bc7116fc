/*
 * Wraps a std::string and hands out views of it: what c_str and str return is valid only while the
 * object lives unchanged.
 */
#pragma once
// GxString: the host's text value.
#include <cstddef>
#include <string>

class GxString {
 public:
  GxString() = default;
  // Null becomes empty text, since a std::string must not be built from null.
  GxString(const char* s) : _s(s ? s : "") {}
  GxString(std::string s) : _s(std::move(s)) {}
  const char* c_str() const { return _s.c_str(); }
  const std::string& str() const { return _s; }
  std::size_t length() const { return _s.size(); }
  bool isEmpty() const { return _s.empty(); }
  bool operator==(const GxString& o) const { return _s == o._s; }
  bool operator!=(const GxString& o) const { return _s != o._s; }
  bool operator<(const GxString& o) const { return _s < o._s; }
  GxString& operator+=(const GxString& o) {
    _s += o._s;
    return *this;
  }

 private:
  std::string _s;
};
