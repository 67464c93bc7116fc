#pragma once
// The parts of a zip package (as 3MF files are), read strictly: the central
// directory, each entry's local header against it, the deflated or stored
// data with its size and CRC-32.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GxZipEntry {
  std::string name;
  std::uint16_t flags = 0, method = 0;
  std::uint32_t crc = 0, packedSize = 0, size = 0, localOffset = 0;
};

// The entries of the central directory of the package in [data, data+n);
// false with `why` set when it is not a well-formed zip (zip64 included).
bool gxZipDirectory(const unsigned char* data, std::size_t n, std::vector<GxZipEntry>& entries,
                    std::string& why);

// The content of `entry` into `out`, at most maxBytes; false with `why` set
// when its local header disagrees with the directory, its data is not a
// valid deflate stream or does not have the size or CRC-32 the directory
// gives.
bool gxZipExtract(const unsigned char* data, std::size_t n, const GxZipEntry& entry,
                  std::uint64_t maxBytes, std::string& out, std::string& why);

// Raw deflate (RFC 1951) of [in, in+n) into `out`, which must not grow past
// maxOut bytes; false when malformed or too large.
bool gxInflate(const unsigned char* in, std::size_t n, std::uint64_t maxOut, std::string& out);
std::uint32_t gxCrc32(const unsigned char* p, std::size_t n);

// Whether `text` is well-formed XML of a plain kind (a declaration,
// comments, elements and quoted attributes, the five predefined entities
// and character references; no DTD, CDATA or processing instructions); the
// elements met, each with its attributes, in document order into `elements`
// unless it is null.
struct GxXmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  const std::string* attribute(const char* key) const {
    for (const auto& a : attributes)
      if (a.first == key) return &a.second;
    return nullptr;
  }
};
bool gxPlainXml(const std::string& text, std::vector<GxXmlElement>* elements, std::string& why);
