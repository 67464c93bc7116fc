/*
 * Reads zip packages and checks plain XML, both from memory; nothing is kept between calls but
 * lookup tables built on first use. A caller first has gxZipDirectory list the entries, then hands
 * one to gxZipExtract, which compares it with its local header, copies or inflates the data and
 * confirms size and CRC-32. gxInflate walks the deflate blocks, drawing bits through Bits and
 * symbols through decode, with tables that build makes. gxPlainXml stands apart: it scans a text
 * once, front to back, with a stack of open element names.
 */
#include "host/io/GxModelZip.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

// ------------------------------------------------------------------ inflate

struct Bits {
  const unsigned char* p;
  std::size_t n, pos = 0;
  std::uint32_t buf = 0;
  int cnt = 0;
  // Takes k bits, lowest first; callers ask for 13 at most. Bytes are loaded only while fewer than
  // k bits are held, so less than a whole byte is left over afterwards, which a stored block
  // relies on. With k = 0 it reads nothing and gives 0. At the end of the input it returns false.
  bool get(int k, std::uint32_t& v) {
    while (cnt < k) {
      if (pos >= n) return false;
      buf |= std::uint32_t(p[pos++]) << cnt;
      cnt += 8;
    }
    v = buf & ((std::uint32_t(1) << k) - 1);
    buf = k == 32 ? 0 : buf >> k;
    cnt -= k;
    return true;
  }
};

constexpr int kMaxBits = 15;

// count[len] is the number of codes of that length; symbol lists the symbols by code length and,
// within one length, by value. That is enough to decode, as canonical codes of one length are
// consecutive numbers.
struct Huffman {
  short count[kMaxBits + 1];
  short symbol[288];
};

// Canonical code from code lengths: 0 when complete, > 0 when incomplete,
// < 0 when over-subscribed.
int build(Huffman& h, const short* length, int n) {
  std::memset(h.count, 0, sizeof h.count);
  for (int s = 0; s < n; ++s) h.count[length[s]]++;
  if (h.count[0] == n) return 0;
  // left is the number of codes of the current length still free. Lengths 1, 2, 2 give 2-1 = 1,
  // then 2-2 = 0, complete; lengths 1, 1, 1 give 2-3 = -1, more codes than one bit can tell apart.
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return left;
  }
  short offs[kMaxBits + 1];
  offs[1] = 0;
  for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = short(offs[len] + h.count[len]);
  for (int s = 0; s < n; ++s)
    if (length[s] != 0) h.symbol[offs[length[s]]++] = short(s);
  return left;
}

// Reads a code bit by bit, its high bit first, and returns the symbol or -1. first is the lowest
// code of the current length and index the place of its symbol. With lengths 1, 2, 2 for symbols
// 0, 1, 2 and the bits 1, 1: at length 1 code 1 is not below 0 + 1, so first and code become 2; at
// length 2 code 3 is below 2 + 2, giving symbol[1 + 1], which is 2.
int decode(Bits& s, const Huffman& h) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    std::uint32_t bit;
    if (!s.get(1, bit)) return -1;
    code |= int(bit);
    const int count = h.count[len];
    if (code - count < first) return h.symbol[index + (code - first)];
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return -1;
}

// Match lengths for symbols 257 to 285: base plus the value of the extra bits. Symbol 265 has
// index 8, base 11 and one extra bit, so it stands for 11 or 12.
const short kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const short kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const short kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                             33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const short kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Decodes one block's symbols up to the end marker 256. The limit is tested before each literal or
// match is appended, so this does not grow out past maxOut.
bool codes(Bits& s, const Huffman& lencode, const Huffman& distcode, std::uint64_t maxOut,
           std::string& out) {
  for (;;) {
    int symbol = decode(s, lencode);
    if (symbol < 0) return false;
    if (symbol < 256) {
      if (out.size() >= maxOut) return false;
      out.push_back(char(symbol));
      continue;
    }
    if (symbol == 256) return true;
    symbol -= 257;
    if (symbol >= 29) return false;
    std::uint32_t extra;
    if (!s.get(kLenExtra[symbol], extra)) return false;
    const std::size_t len = std::size_t(kLenBase[symbol]) + extra;
    symbol = decode(s, distcode);
    if (symbol < 0 || symbol >= 30) return false;
    if (!s.get(kDistExtra[symbol], extra)) return false;
    const std::size_t dist = std::size_t(kDistBase[symbol]) + extra;
    // A match may reach back into earlier blocks, since out holds the whole output, but not before
    // its start.
    if (dist > out.size() || out.size() + len > maxOut) return false;
    // One byte at a time, because the source may overlap what is being written: distance 1 and
    // length 4 after 'a' append 'aaaa'.
    for (std::size_t k = 0; k < len; ++k) out.push_back(out[out.size() - dist]);
  }
}

bool fixedBlock(Bits& s, std::uint64_t maxOut, std::string& out) {
  static Huffman lencode, distcode;
  static const bool built = [] {
    short lengths[288];
    int sym = 0;
    for (; sym < 144; ++sym) lengths[sym] = 8;
    for (; sym < 256; ++sym) lengths[sym] = 9;
    for (; sym < 280; ++sym) lengths[sym] = 7;
    for (; sym < 288; ++sym) lengths[sym] = 8;
    build(lencode, lengths, 288);
    // Only 30 of the 32 five-bit codes are assigned, so build reports an incomplete code, which is
    // expected here; the two spare codes make decode fail.
    for (sym = 0; sym < 30; ++sym) lengths[sym] = 5;
    build(distcode, lengths, 30);
    return true;
  }();
  (void)built;
  return codes(s, lencode, distcode, maxOut, out);
}

bool dynamicBlock(Bits& s, std::uint64_t maxOut, std::string& out) {
  static const short kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::uint32_t nlen, ndist, ncode;
  if (!s.get(5, nlen) || !s.get(5, ndist) || !s.get(4, ncode)) return false;
  nlen += 257;
  ndist += 1;
  ncode += 4;
  if (nlen > 286 || ndist > 30) return false;
  short lengths[320] = {};
  for (std::uint32_t i = 0; i < ncode; ++i) {
    std::uint32_t v;
    if (!s.get(3, v)) return false;
    lengths[kOrder[i]] = short(v);
  }
  Huffman lencode, distcode;
  // The code that the other lengths are written in must be complete. Its table is in lencode once
  // built, so lengths can be filled again from index 0.
  if (build(lencode, lengths, 19) != 0) return false;
  std::uint32_t index = 0;
  while (index < nlen + ndist) {
    int symbol = decode(s, lencode);
    if (symbol < 0) return false;
    if (symbol < 16) {
      lengths[index++] = short(symbol);
      continue;
    }
    short len = 0;
    std::uint32_t rep;
    // 16 repeats the previous length 3 to 6 times, 17 gives 3 to 10 zeros and 18 gives 11 to 138.
    // A run may go on from the literal lengths into the distance lengths, so only the total is
    // checked.
    if (symbol == 16) {
      if (index == 0) return false;
      len = lengths[index - 1];
      if (!s.get(2, rep)) return false;
      rep += 3;
    } else if (symbol == 17) {
      if (!s.get(3, rep)) return false;
      rep += 3;
    } else {
      if (!s.get(7, rep)) return false;
      rep += 11;
    }
    if (index + rep > nlen + ndist) return false;
    while (rep--) lengths[index++] = len;
  }
  if (lengths[256] == 0) return false;
  int err = build(lencode, lengths, int(nlen));
  // An incomplete code is accepted only when it has a single symbol. The same holds for distances
  // below, where a code with no symbols passes as well, for blocks of literals alone.
  if (err < 0 || (err > 0 && int(nlen) - lencode.count[0] != 1)) return false;
  err = build(distcode, lengths + nlen, int(ndist));
  if (err < 0 || (err > 0 && int(ndist) - distcode.count[0] != 1)) return false;
  return codes(s, lencode, distcode, maxOut, out);
}

}  // namespace

// On false, out holds whatever was decoded before the fault.
bool gxInflate(const unsigned char* in, std::size_t n, std::uint64_t maxOut, std::string& out) {
  Bits s{in, n};
  out.clear();
  std::uint32_t last = 0;
  while (!last) {
    std::uint32_t type;
    if (!s.get(1, last) || !s.get(2, type)) return false;
    if (type == 0) {
      // A stored block starts at the next byte boundary: the leftover bits, fewer than 8, are
      // dropped.
      s.buf = 0;
      s.cnt = 0;
      if (s.n - s.pos < 4) return false;
      const std::uint32_t len = le16(s.p + s.pos), nlen = le16(s.p + s.pos + 2);
      s.pos += 4;
      // The length comes with its complement: 5 is sent as 0x0005 and 0xFFFA.
      if (len != (~nlen & 0xFFFFu) || s.n - s.pos < len || out.size() + len > maxOut) return false;
      out.append(reinterpret_cast<const char*>(s.p + s.pos), len);
      s.pos += len;
    } else if (type == 1) {
      if (!fixedBlock(s, maxOut, out)) return false;
    } else if (type == 2) {
      if (!dynamicBlock(s, maxOut, out)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Works through the input a byte per step, low bit first. An empty input gives 0, since the start
// value and the final inversion cancel.
std::uint32_t gxCrc32(const unsigned char* p, std::size_t n) {
  static std::uint32_t table[256];
  static const bool built = [] {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return true;
  }();
  (void)built;
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

bool gxZipDirectory(const unsigned char* data, std::size_t n, std::vector<GxZipEntry>& entries,
                    std::string& why) {
  constexpr std::size_t kEocd = 22;
  // In these returns the comma expression first sets why and then yields false.
  if (n < kEocd) return why = "not a zip package", false;
  // The end record, searched backwards over the longest comment.
  std::size_t e = n - kEocd + 1;
  // The comment's length is a 16-bit field, so the record starts at most 0xFFFF + 22 bytes before
  // the end.
  const std::size_t stop = n > 0xFFFF + kEocd ? n - 0xFFFF - kEocd : 0;
  while (e-- > stop)
    if (le32(data + e) == 0x06054B50u) break;
  // A fruitless search leaves e one below stop. With stop 0 it wraps to the largest value, as stop
  // - 1 does, and this test comes first, so data + e is not read.
  if (e == stop - 1 || le32(data + e) != 0x06054B50u) return why = "not a zip package", false;
  const unsigned char* eocd = data + e;
  const std::uint64_t nEntries = le16(eocd + 10), cdSize = le32(eocd + 12),
                      cdOffset = le32(eocd + 16);
  if (le16(eocd + 4) != 0 || le16(eocd + 6) != 0 || le16(eocd + 8) != nEntries)
    return why = "split zip packages are not read", false;
  // All ones in a field is how zip64 says that the value is kept elsewhere.
  if (nEntries == 0xFFFF || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu)
    return why = "zip64 packages are not read", false;
  if (cdOffset > e || cdSize > e - cdOffset)
    return why = "the zip directory exceeds the file", false;
  // The directory ends where the end record begins, and the record's
  // comment at the end of the file: a reader that finds more bytes before
  // the directory than its offset gives shifts every entry by them.
  if (cdOffset + cdSize != e || le16(eocd + 20) != n - e - kEocd)
    return why = "bytes before the zip directory or after its end record", false;
  const unsigned char* cd = data + cdOffset;
  std::size_t p = 0;
  entries.clear();
  for (std::uint64_t i = 0; i < nEntries; ++i) {
    // p stays at or below cdSize, so the subtraction cannot wrap; 46 is the fixed part of an
    // entry, ahead of its name, extra field and comment.
    if (cdSize - p < 46 || le32(cd + p) != 0x02014B50u) return why = "bad zip directory", false;
    GxZipEntry z;
    z.flags = le16(cd + p + 8);
    z.method = le16(cd + p + 10);
    z.crc = le32(cd + p + 16);
    z.packedSize = le32(cd + p + 20);
    z.size = le32(cd + p + 24);
    z.localOffset = le32(cd + p + 42);
    const std::size_t nameLen = le16(cd + p + 28);
    const std::size_t next = p + 46 + nameLen + le16(cd + p + 30) + le16(cd + p + 32);
    if (next > cdSize) return why = "bad zip directory", false;
    if (z.size == 0xFFFFFFFFu || z.packedSize == 0xFFFFFFFFu || z.localOffset == 0xFFFFFFFFu)
      return why = "zip64 packages are not read", false;
    z.name.assign(reinterpret_cast<const char*>(cd + p + 46), nameLen);
    for (const GxZipEntry& o : entries)
      if (o.name == z.name) return why = "the zip package holds '" + z.name + "' twice", false;
    entries.push_back(std::move(z));
    p = next;
  }
  return true;
}

bool gxZipExtract(const unsigned char* data, std::size_t n, const GxZipEntry& z,
                  std::uint64_t maxBytes, std::string& out, std::string& why) {
  // Failures append to this prefix. It is also what why holds on success, so why means something
  // only after false.
  why = "the zip entry '" + z.name + "' ";
  if (z.localOffset > n || n - z.localOffset < 30 || le32(data + z.localOffset) != 0x04034B50u)
    return why += "has no local header", false;
  const unsigned char* h = data + z.localOffset;
  if (z.flags & 1) return why += "is encrypted", false;
  // When the name would run past the data only the part present is compared; the check of start
  // below then refuses the entry.
  if (le16(h + 6) != z.flags || le16(h + 8) != z.method || le16(h + 26) != z.name.size() ||
      std::memcmp(h + 30, z.name.data(),
                  std::min<std::size_t>(z.name.size(), n - z.localOffset - 30)) != 0)
    return why += "disagrees with its local header", false;
  // Flag 8 says that CRC and sizes follow the data, so the local header need not hold them; the
  // directory's values are used either way.
  if (!(z.flags & 8) &&
      (le32(h + 14) != z.crc || le32(h + 18) != z.packedSize || le32(h + 22) != z.size))
    return why += "disagrees with its local header", false;
  // The local extra field may differ in length from the directory's, so the data's place is worked
  // out from the local header. The 64-bit sum cannot overflow.
  const std::uint64_t start = std::uint64_t(z.localOffset) + 30 + le16(h + 26) + le16(h + 28);
  if (start > n || z.packedSize > n - start) return why += "exceeds the file", false;
  if (z.size > maxBytes) return why += "unpacks to more than allowed", false;
  if (z.method == 0) {
    if (z.packedSize != z.size) return why += "is stored with two sizes", false;
    out.assign(reinterpret_cast<const char*>(data + start), z.size);
  } else if (z.method == 8) {
    // The declared size is also the inflater's limit, so a stream that would give more stops
    // there, and one that gives less fails the comparison.
    if (!gxInflate(data + start, z.packedSize, z.size, out) || out.size() != z.size)
      return why += "is not a valid deflate stream of its size", false;
  } else {
    return why += "uses an unknown compression method", false;
  }
  if (gxCrc32(reinterpret_cast<const unsigned char*>(out.data()), out.size()) != z.crc)
    return why += "fails its CRC-32 check", false;
  return true;
}

// ------------------------------------------------------------------ XML

namespace {

bool nameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80; }
bool nameChar(unsigned char c) { return nameStart(c) || std::isdigit(c) || c == '-' || c == '.'; }
bool xmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Text with its references decoded into `out`; false at a bad reference or
// a '<'.
bool decodeText(const std::string& t, std::size_t b, std::size_t e, std::string* out) {
  for (std::size_t i = b; i < e; ++i) {
    const char c = t[i];
    if (c == '<') return false;
    if (c != '&') {
      if (out) out->push_back(c);
      continue;
    }
    const std::size_t semi = t.find(';', i);
    if (semi == std::string::npos || semi >= e) return false;
    const std::string ref = t.substr(i + 1, semi - i - 1);
    char d = 0;
    if (ref == "lt")
      d = '<';
    else if (ref == "gt")
      d = '>';
    else if (ref == "amp")
      d = '&';
    else if (ref == "apos")
      d = '\'';
    else if (ref == "quot")
      d = '"';
    else if (ref.size() > 1 && ref[0] == '#') {
      unsigned long v = 0;
      const bool hex = ref[1] == 'x';
      const std::string digits = ref.substr(hex ? 2 : 1);
      // At most six digits, so std::stoul cannot overflow; a number padded with zeros beyond that
      // is refused too.
      if (digits.empty() || digits.size() > 6) return false;
      for (char ch : digits) {
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(ch))
                  : std::isdigit(static_cast<unsigned char>(ch))))
          return false;
      }
      v = std::stoul(digits, nullptr, hex ? 16 : 10);
      if (v == 0 || v > 0x10FFFF) return false;
      // A reference yields one byte: &#65; gives 'A', while a character beyond ASCII is replaced
      // by '?'.
      d = v < 0x80 ? char(v) : '?';
    } else {
      return false;
    }
    if (out) out->push_back(d);
    i = semi;
  }
  return true;
}

}  // namespace

// Each round of the main loop takes the text before a '<' and then the markup it opens. On false,
// elements keeps those met so far.
bool gxPlainXml(const std::string& t, std::vector<GxXmlElement>* elements, std::string& why) {
  if (elements) elements->clear();
  std::vector<std::string> open;
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (n >= 3 && static_cast<unsigned char>(t[0]) == 0xEF &&
      static_cast<unsigned char>(t[1]) == 0xBB && static_cast<unsigned char>(t[2]) == 0xBF)
    i = 3;
  if (t.compare(i, 5, "<?xml") == 0) {
    const std::size_t e = t.find("?>", i);
    if (e == std::string::npos) return why = "unended XML declaration", false;
    i = e + 2;
  }
  // Set once a complete start tag was seen. With it set and nothing open, a further start tag is a
  // second root.
  bool bRoot = false;
  for (;;) {
    const std::size_t lt = t.find('<', i);
    const std::size_t textEnd = lt == std::string::npos ? n : lt;
    if (open.empty()) {
      for (std::size_t k = i; k < textEnd; ++k)
        if (!xmlSpace(t[k])) return why = "text outside the root element", false;
    } else if (!decodeText(t, i, textEnd, nullptr)) {
      return why = "bad character reference or '&'", false;
    }
    if (lt == std::string::npos) break;
    i = lt + 1;
    if (t.compare(i, 3, "!--") == 0) {
      const std::size_t e = t.find("-->", i + 3);
      if (e == std::string::npos) return why = "unended comment", false;
      i = e + 3;
      continue;
    }
    // This turns away DOCTYPE and CDATA too, as both begin with '<!'.
    if (i < n && (t[i] == '!' || t[i] == '?'))
      return why = "declarations and processing instructions are not read", false;
    const bool bClose = i < n && t[i] == '/';
    if (bClose) ++i;
    const std::size_t ns = i;
    if (i >= n || !nameStart(static_cast<unsigned char>(t[i])))
      return why = "bad element name", false;
    while (i < n && nameChar(static_cast<unsigned char>(t[i]))) ++i;
    const std::string name = t.substr(ns, i - ns);
    if (bClose) {
      while (i < n && xmlSpace(t[i])) ++i;
      if (i >= n || t[i] != '>' || open.empty() || open.back() != name)
        return why = "mismatched end tag '" + name + "'", false;
      open.pop_back();
      ++i;
      continue;
    }
    if (open.empty() && bRoot) return why = "a second root element", false;
    GxXmlElement el;
    el.name = name;
    bool bEmpty = false;
    for (;;) {
      // Compared with i after the spaces to insist on a gap: in a="1"b="2" no space is passed
      // before b, and the tag is refused.
      const std::size_t before = i;
      while (i < n && xmlSpace(t[i])) ++i;
      if (i >= n) return why = "unended tag '" + name + "'", false;
      if (t[i] == '>') {
        ++i;
        break;
      }
      if (t[i] == '/') {
        if (i + 1 >= n || t[i + 1] != '>') return why = "bad tag '" + name + "'", false;
        i += 2;
        bEmpty = true;
        break;
      }
      if (i == before || !nameStart(static_cast<unsigned char>(t[i])))
        return why = "bad attribute in '" + name + "'", false;
      const std::size_t as = i;
      while (i < n && nameChar(static_cast<unsigned char>(t[i]))) ++i;
      std::string key = t.substr(as, i - as);
      while (i < n && xmlSpace(t[i])) ++i;
      if (i >= n || t[i] != '=') return why = "bad attribute in '" + name + "'", false;
      ++i;
      while (i < n && xmlSpace(t[i])) ++i;
      if (i >= n || (t[i] != '"' && t[i] != '\''))
        return why = "unquoted attribute in '" + name + "'", false;
      const char q = t[i++];
      const std::size_t ve = t.find(q, i);
      if (ve == std::string::npos) return why = "unended attribute in '" + name + "'", false;
      std::string value;
      if (!decodeText(t, i, ve, &value))
        return why = "bad attribute value in '" + name + "'", false;
      if (el.attribute(key.c_str())) return why = "a repeated attribute in '" + name + "'", false;
      el.attributes.emplace_back(std::move(key), std::move(value));
      i = ve + 1;
    }
    bRoot = true;
    // An element closed with '/>' has no end tag to wait for, so it is not put on the stack.
    if (!bEmpty) open.push_back(name);
    if (elements) elements->push_back(std::move(el));
  }
  if (!open.empty()) return why = "unended element '" + open.back() + "'", false;
  if (!bRoot) return why = "no root element", false;
  return true;
}
