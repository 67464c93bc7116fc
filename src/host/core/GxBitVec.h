#pragma once
// GxBitVec: a growable array of bits, accounted like GxVec.
#include <cstddef>
#include <cstdint>

#include "host/core/GxVec.h"

class GxBitVec {
 public:
  std::size_t length() const { return _nBits; }
  // New bits are 0.
  bool setLength(std::size_t nBits) {
    if (!_words.setLength((nBits + 63) / 64, 0)) return false;
    // Clear the bits past the new end so that growing again gives zeros.
    if (nBits % 64) _words[nBits / 64] &= (std::uint64_t(1) << (nBits % 64)) - 1;
    _nBits = nBits;
    return true;
  }
  bool test(std::size_t i) const { return (_words[i / 64] >> (i % 64)) & 1u; }
  bool operator[](std::size_t i) const { return test(i); }
  void set(std::size_t i, bool value = true) {
    std::uint64_t m = std::uint64_t(1) << (i % 64);
    if (value)
      _words[i / 64] |= m;
    else
      _words[i / 64] &= ~m;
  }
  void reset(std::size_t i) { set(i, false); }
  void clearAll() {
    for (auto& w : _words) w = 0;
  }
  std::size_t count() const {
    std::size_t c = 0;
    for (auto w : _words) c += static_cast<std::size_t>(__builtin_popcountll(w));
    return c;
  }
  void freeMem() {
    _words.freeMem();
    _nBits = 0;
  }

 private:
  GxVec<std::uint64_t> _words;
  std::size_t _nBits = 0;
};
