/*
 * Converts type identifiers between GUID text, four 32-bit words and 16 bytes.
 */
#include "host/core/GxType.h"

#include <cctype>

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

GxTypeId GxTypeId::fromString(const char* text) {
  if (!text) return {};
  // Collect 32 hex digits, checking the dashes at their places.
  const char* p = text;
  if (*p == '{') ++p;
  std::uint8_t nib[32];
  int n = 0;
  static const int dashAfter[] = {8, 12, 16, 20};
  int dash = 0;
  // A dash is due after 8, 12, 16 and 20 digits. Text that ends early stops here too, because its
  // terminating zero is neither a dash nor a hex digit.
  while (n < 32) {
    if (dash < 4 && n == dashAfter[dash]) {
      if (*p != '-') return {};
      ++p;
      ++dash;
      continue;
    }
    int v = hexValue(*p);
    if (v < 0) return {};
    nib[n++] = static_cast<std::uint8_t>(v);
    ++p;
  }
  // Two digits make a byte, high one first: 1 and 2 give 0x12.
  auto byteAt = [&](int i) {
    return static_cast<std::uint8_t>((nib[2 * i] << 4) | nib[2 * i + 1]);
  };
  std::uint32_t d1 = 0;
  for (int i = 0; i < 4; ++i) d1 = (d1 << 8) | byteAt(i);
  std::uint16_t d2 = static_cast<std::uint16_t>((byteAt(4) << 8) | byteAt(5));
  std::uint16_t d3 = static_cast<std::uint16_t>((byteAt(6) << 8) | byteAt(7));
  std::uint8_t d4[8];
  for (int i = 0; i < 8; ++i) d4[i] = byteAt(8 + i);
  return fromGuid(d1, d2, d3, d4);
}

void GxTypeId::toBytes(std::uint8_t out[16]) const {
  // Low byte first, whatever the machine's order: a first group of 12345678 comes out as 78 56 34
  // 12.
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(w[i] >> (8 * b));
}
