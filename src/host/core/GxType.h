#pragma once
// Type records: identity, name, parent and creation of host objects.
#include <cstdint>
#include <cstring>

class GxBase;

// A 128-bit type identifier, kept as four 32-bit words in GUID byte order:
// the first group as a little-endian 32-bit word, the second and third as
// little-endian 16-bit words, then the last eight bytes as written.
struct GxTypeId {
  std::uint32_t w[4] = {0, 0, 0, 0};

  static constexpr GxTypeId fromGuid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3,
                                     const std::uint8_t (&d4)[8]) {
    GxTypeId id;
    id.w[0] = d1;
    id.w[1] = std::uint32_t(d2) | (std::uint32_t(d3) << 16);
    id.w[2] = std::uint32_t(d4[0]) | (std::uint32_t(d4[1]) << 8) | (std::uint32_t(d4[2]) << 16) |
              (std::uint32_t(d4[3]) << 24);
    id.w[3] = std::uint32_t(d4[4]) | (std::uint32_t(d4[5]) << 8) | (std::uint32_t(d4[6]) << 16) |
              (std::uint32_t(d4[7]) << 24);
    return id;
  }
  // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional); a
  // malformed text gives the zero identifier.
  static GxTypeId fromString(const char* text);
  // The 16 bytes in GUID byte order.
  void toBytes(std::uint8_t out[16]) const;

  bool isNull() const { return !w[0] && !w[1] && !w[2] && !w[3]; }
  bool operator==(const GxTypeId& o) const {
    return w[0] == o.w[0] && w[1] == o.w[1] && w[2] == o.w[2] && w[3] == o.w[3];
  }
  bool operator!=(const GxTypeId& o) const { return !(*this == o); }
  bool operator<(const GxTypeId& o) const { return std::memcmp(w, o.w, sizeof w) < 0; }
};

using GxCreateFn = GxBase* (*)();

struct GxType {
  GxTypeId id;
  const char* name = "";
  const GxType* parent = nullptr;
  std::size_t instanceSize = 0;
  GxCreateFn createFn = nullptr;

  constexpr GxType() = default;
  constexpr explicit GxType(const char* n) : name(n) {}
  constexpr GxType(const char* n, const GxType* p, std::size_t size, GxCreateFn fn,
                   GxTypeId ident = GxTypeId{})
      : id(ident), name(n), parent(p), instanceSize(size), createFn(fn) {}

  // True when this type is `t` or derives from it (walks the parent chain).
  bool isA(const GxType& t) const {
    for (const GxType* p = this; p; p = p->parent)
      if (p == &t) return true;
    return false;
  }
  // A new instance through the creation function, or null when there is none.
  GxBase* createInstance() const { return createFn ? createFn() : nullptr; }
  const char* className() const { return name; }
};
