/*
 * Turns the bytes of an STL, OFF, PLY or OBJ file into meshes. The entry functions take a whole
 * file in memory, wrap it in a Source that keeps the position and the line for error texts, and
 * then open, fill and finish the mesh in that order. Counts declared by a file are held against
 * its remaining bytes and the memory budget before arrays are sized from them. STL, OFF and PLY
 * fill one mesh in a single pass; OBJ first gathers vertices and primitives, then reads the
 * material libraries and splits the result into parts. A failed read records its error and returns
 * false, which callers pass straight up.
 */
#include "host/io/GxModelReaders.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "host/io/GxModelIoError.h"
#include "host/io/GxModelObjReader.h"

namespace {

const char* const kClass = "GxModelImport";
const char* const kOp = "gxImportModel";
// The largest 64-bit value stands for "too large": it exceeds the size of any file, so a saturated
// result fails the comparisons made with it.
constexpr std::uint64_t kSaturated = ~std::uint64_t(0);
constexpr unsigned kMaxCorners = GxModelImportOptions::_cMaxPolygonCorners;
// Vertices a mesh may hold: four floats of colour per vertex must stay
// addressable with an int.
constexpr std::uint64_t kMaxVertices = std::uint64_t(INT_MAX / 4);

// a*b + c, saturating.
std::uint64_t mulAdd(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  // The test divides instead of multiplying, so it cannot itself wrap, and b is tested first to
  // avoid a division by zero. With b = 6 and c = 40, for example, a may be at most (2^64 - 41) /
  // 6.
  if (b && a > (kSaturated - c) / b) return kSaturated;
  return a * b + c;
}

// Line ends are left out on purpose: nextWord() works inside one line, and Source must count line
// ends itself.
bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
bool isSpace(unsigned char c) { return isBlank(c) || c == '\n' || c == '\r'; }

// `b` a keyword of lower-case letters: a letter with bit 5 set is lower
// case, and no other character matches one so.
bool equalsNoCase(std::string_view a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  // Setting bit 5 folds upper case onto lower: 'S' is 0x53 and becomes 0x73, 's'. The lengths are
  // equal by now, so b is not read past its end.
  for (std::size_t i = 0; i < n; ++i)
    if ((static_cast<unsigned char>(a[i]) | 0x20) != static_cast<unsigned char>(b[i])) return false;
  return true;
}

// The next word of `line` (blank-separated) into `w`; false at its end.
bool nextWord(std::string_view& line, std::string_view& w) {
  std::size_t i = 0;
  while (i < line.size() && isBlank(static_cast<unsigned char>(line[i]))) ++i;
  std::size_t j = i;
  while (j < line.size() && !isBlank(static_cast<unsigned char>(line[j]))) ++j;
  w = line.substr(i, j - i);
  // The blank after the word stays in `line` and is skipped by the next call: "  v 1 2" yields "v"
  // and leaves " 1 2". Both views point into the caller's text; nothing is copied.
  line.remove_prefix(j);
  return !w.empty();
}

// Bad and NonFinite are kept apart because callers treat them differently: a word that is no
// number ends the read, while a non-finite value may be tolerated where the mesh does not use it.
enum class Num { Ok, Bad, NonFinite };

Num parseDouble(std::string_view t, double& d) {
  // from_chars takes no leading plus sign, which model files do use, so it is removed first.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return Num::Bad;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), d);
  // The whole word must be consumed: "1.5x" stops at the 'x' and is Bad. A word with no number at
  // all leaves r.ptr at its start and ends here too.
  if (r.ptr != t.data() + t.size()) return Num::Bad;
  // from_chars leaves d unset when out of range, so strtod supplies the value: "1e-400" gives 0
  // and is Ok, "1e400" gives infinity and is NonFinite. The copy into a string provides the
  // terminator strtod needs.
  if (r.ec == std::errc::result_out_of_range) {
    // Too small reads as zero (or a denormal), too large is not finite.
    d = std::strtod(std::string(t).c_str(), nullptr);
    return std::isfinite(d) ? Num::Ok : Num::NonFinite;
  }
  if (r.ec != std::errc()) return Num::Bad;
  // from_chars accepts the words "inf" and "nan" without an error, so the value itself still has
  // to be tested.
  return std::isfinite(d) ? Num::Ok : Num::NonFinite;
}

// A float coordinate: finite as a double and within the float range.
Num parseFloat(std::string_view t, float& f) {
  double d = 0;
  const Num r = parseDouble(t, d);
  if (r != Num::Ok) return r;
  // The range is tested before narrowing, because converting a double beyond the float range is
  // undefined. 1e39 is a finite double but above FLT_MAX (about 3.4e38), so it counts as
  // non-finite.
  if (std::fabs(d) > double(FLT_MAX)) return Num::NonFinite;
  f = float(d);
  return Num::Ok;
}

bool parseInt(std::string_view t, long long& v) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // Decimal integers only: "7.0" leaves ".0" unread and fails, and a number beyond long long fails
  // through r.ec.
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// The file being read: its bytes, a position and the line there, and the
// error records.
class Source {
 public:
  // Neither the path nor the bytes are copied, and word() and restOfLine() return views into the
  // buffer, so both must outlive the Source and the views taken from it.
  Source(const char* path, const unsigned char* p, std::size_t n) : _path(path), _p(p), _n(n) {}

  const char* path() const { return _path; }
  const unsigned char* data() const { return _p; }
  std::size_t size() const { return _n; }
  std::size_t pos() const { return _pos; }
  // Moves without counting lines, so it suits binary data only; line() stays where the text part
  // ended. The new position must not exceed size(), or left() would wrap; PlyReader::value()
  // checks left() before it moves.
  void setPos(std::size_t pos) { _pos = pos; }
  std::size_t left() const { return _n - _pos; }
  int line() const { return _iLine; }
  bool atEnd() const { return _pos >= _n; }

  // Returns false in all cases, so that a caller can record the error and leave with one return
  // statement. The format attribute counts `this` as argument 1, hence 3 and 4 for fmt and its
  // arguments.
  bool failLine(int line, const char* fmt, ...) const __attribute__((format(printf, 3, 4))) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "cannot be read: line %d: ", line);
    va_list args;
    va_start(args, fmt);
    gxModelFileErrorV(kClass, kOp, GX_SEV_INTERNAL, _path, prefix, fmt, args);
    va_end(args);
    return false;
  }
  bool failByte(std::size_t offset, const char* fmt, ...) const
      __attribute__((format(printf, 3, 4))) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "cannot be read: byte %zu: ", offset);
    va_list args;
    va_start(args, fmt);
    gxModelFileErrorV(kClass, kOp, GX_SEV_INTERNAL, _path, prefix, fmt, args);
    va_end(args);
    return false;
  }

  // Asks the memory budget and the allocation limit for `bytes`.
  bool askMemory(std::uint64_t bytes) const {
    // Starts as refused, so a request that leaves it untouched does not pass for a grant. The
    // allocation limit is asked only once the budget has agreed.
    bool bGranted = false;
    g_pInstanceGxPlatform->requestMemory(bytes, bGranted);
    if (!bGranted || !g_pInstanceGxPlatform->mayAllocate(bytes))
      return gxModelFileError(kClass, kOp, GX_SEV_MEMORY, _path,
                              "not enough memory: the model needs about %llu bytes",
                              (unsigned long long)bytes);
    return true;
  }

  // Skips blanks and line ends.
  void skipSpace() {
    while (_pos < _n) {
      const unsigned char c = _p[_pos];
      if (isBlank(c)) {
        ++_pos;
      } else if (c == '\n' || c == '\r') {
        // Line ends go through lineEnd() instead of being stepped over like blanks, otherwise the
        // line numbers in later errors would lag behind.
        lineEnd();
      } else {
        break;
      }
    }
  }
  // The next word, across line ends; empty at the end of the file.
  std::string_view word() {
    // The skip may cross lines, so line() read before the call can be that of an earlier word.
    // Callers that report a line call skipSpace() first, read line(), and then take the word.
    skipSpace();
    const std::size_t s = _pos;
    while (_pos < _n && !isSpace(_p[_pos])) ++_pos;
    return view(s, _pos);
  }
  // The rest of the current line, and moves to the next one.
  std::string_view restOfLine() {
    const std::size_t s = _pos;
    while (_pos < _n && _p[_pos] != '\n' && _p[_pos] != '\r') ++_pos;
    const std::string_view l = view(s, _pos);
    // A last line without a line end leaves the line number alone; atEnd() is then true. Callers
    // wanting the number of the returned line must read line() before the call.
    if (_pos < _n) lineEnd();
    return l;
  }

 private:
  std::string_view view(std::size_t s, std::size_t e) const {
    return std::string_view(reinterpret_cast<const char*>(_p) + s, e - s);
  }
  void lineEnd() {
    // A carriage return followed by a line feed counts as one line end, and either of them alone
    // counts as one as well. Callers guarantee that _pos is on such a character, so _p[_pos] is
    // inside the buffer.
    if (_p[_pos] == '\r' && _pos + 1 < _n && _p[_pos + 1] == '\n') ++_pos;
    ++_pos;
    ++_iLine;
  }

  const char* _path;
  const unsigned char* _p;
  std::size_t _n;
  std::size_t _pos = 0;
  int _iLine = 1;
};

// Sets up the vertex arrays of `mesh` for nVtx vertices, asking the budget
// first for them and for the shapes that a mesh of nIdx corners in nPrims
// primitives makes of them.
bool setUpVertices(const Source& src, GxModelMesh& mesh, std::uint64_t nVtx, bool bNormals,
                   bool bColors, std::uint64_t nIdx, std::uint64_t nPrims) {
  // Between 3 and 10 floats: coordinates alone take 12 bytes a vertex, with normals and colours
  // 40.
  const unsigned perVtx = 3 + (bNormals ? 3 : 0) + (bColors ? 4 : 0);
  // Callers have already held nVtx to kMaxVertices, so the product cannot wrap and nVtx fits the
  // int below. Asking comes before the first setLength(), so a refused model allocates no vertex
  // array.
  if (!src.askMemory(sizeof(float) * perVtx * nVtx + gxModelMeshBytes(nVtx, perVtx, nIdx, nPrims)))
    return false;
  GxModelVertexArrays& va = mesh.va;
  va.nVtx = int(nVtx);
  if (!va.vfCoords.setLength(3 * nVtx)) return GxErrorState::rethrowError();
  if (bNormals) {
    // The binding bit and the array are set together; readers of the mesh are told by the bit that
    // the normals are there.
    va.eBinding |= GX_GEOMBIND_VTXNORMAL3;
    if (!va.vfNormals.setLength(3 * nVtx)) return GxErrorState::rethrowError();
  }
  if (bColors) {
    va.eBinding |= GX_GEOMBIND_VTXCOLOR4;
    // Components start at 1, so a file that gives red, green and blue but no alpha leaves its
    // vertices opaque without further work.
    if (!va.vfColors.setLength(4 * nVtx, 1.0f)) return GxErrorState::rethrowError();
  }
  return true;
}

// Adds a primitive of n corners by its kind.
bool addPrimitive(GxModelMesh& mesh, const int* idx, unsigned n) {
  // n must be at least 1, since idx[0] is read in the last case; the OFF and PLY readers refuse a
  // face of 0 corners before they come here.
  if (n >= 3) return mesh.addPolygon(idx, n);
  if (n == 2) return mesh.addSegment(idx[0], idx[1]);
  return mesh.addPoint(idx[0]);
}

std::uint32_t le32(const unsigned char* p) {
  // Assembled byte by byte, so the result does not depend on the host's byte order or on the
  // alignment of p. The casts come before the shifts because a byte promoted to int could overflow
  // when shifted by 24.
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
float leFloat(const unsigned char* p) {
  const std::uint32_t u = le32(p);
  float f;
  // Copies the bit pattern; a pointer cast would break the aliasing rules.
  std::memcpy(&f, &u, 4);
  return f;
}

// ------------------------------------------------------------------ STL

// Binary: an 80-byte header, the triangle count, and 50 bytes per triangle
// (normal, three corners, two attribute bytes). Told from text by its size.
bool readBinaryStl(Source& src, const GxModelImportOptions& opt, GxModelMesh& mesh) {
  // The caller has matched the file size to 84 + 50 * nTri exactly, which is what keeps the reads
  // below inside the buffer without further checks.
  const std::uint64_t nTri = le32(src.data() + 80);
  // kMaxVertices is 536870911, so at most 178956970 triangles pass. The vertex numbers made below
  // then fit an int.
  if (3 * nTri > kMaxVertices)
    return src.failByte(80, "%llu triangles, too many", (unsigned long long)nTri);
  // Corners are not shared between triangles: each triangle brings three vertices of its own, so
  // the number of vertices equals the number of corners.
  if (!setUpVertices(src, mesh, 3 * nTri, opt._bNormals, false, 3 * nTri, nTri)) return false;
  GxModelVertexArrays& va = mesh.va;
  for (std::uint64_t t = 0; t < nTri; ++t) {
    // Triangle 0 starts at byte 84, triangle 2 at 184.
    const std::size_t at = std::size_t(84 + 50 * t);
    const unsigned char* q = src.data() + at;
    float normal[3];
    for (int k = 0; k < 3; ++k) normal[k] = leFloat(q + 4 * k);
    for (int c = 0; c < 3; ++c) {
      float* xyz = va.vfCoords.data() + 3 * (3 * t + c);
      // Corner c starts 12 + 12 * c bytes into the triangle, after the normal: 12, 24 and 36. The
      // two attribute bytes at 48 are stepped over by the stride of 50.
      for (int k = 0; k < 3; ++k) xyz[k] = leFloat(q + 12 + 12 * c + 4 * k);
      if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]))
        return src.failByte(at + 12 + 12 * c, "non-finite vertex coordinates");
      if (opt._bNormals) {
        // Tested only when normals are kept, so that a file with unusable normals can still be
        // imported without them.
        if (!std::isfinite(normal[0]) || !std::isfinite(normal[1]) || !std::isfinite(normal[2]))
          return src.failByte(at, "non-finite vertex normal");
        // The one facet normal is repeated for its three corners, as the mesh holds normals per
        // vertex.
        std::memcpy(va.vfNormals.data() + 3 * (3 * t + c), normal, sizeof normal);
      }
    }
    const int idx[3] = {int(3 * t), int(3 * t + 1), int(3 * t + 2)};
    if (!mesh.addPolygon(idx, 3)) return false;
  }
  return true;
}

// Text: "solid name", facets of "facet normal nx ny nz", "outer loop",
// three or more "vertex x y z", "endloop", "endfacet", then "endsolid
// name"; several solids in a file make one mesh.
bool readTextStl(Source& src, const GxModelImportOptions& opt, GxModelMesh& mesh) {
  GxModelVertexArrays& va = mesh.va;
  // The number of vertices is not known ahead in text, so the arrays grow by append() instead of
  // going through setUpVertices(), and the binding bit has to be set here.
  if (opt._bNormals) va.eBinding |= GX_GEOMBIND_VTXNORMAL3;
  auto expect = [&](const char* kw) {
    // The comma expression moves to the word before the line is read, so that the error names the
    // line the word is on and not the one where the previous word ended.
    const int line = (src.skipSpace(), src.line());
    const std::string_view w = src.word();
    if (equalsNoCase(w, kw)) return true;
    if (w.empty()) return src.failLine(line, "the file ends where '%s' is expected", kw);
    // The word is a view without a terminator, so its length is passed along, cut at 40 characters
    // to keep a long run of junk out of the message.
    return src.failLine(line, "'%.*s' where '%s' is expected",
                        int(std::min<std::size_t>(w.size(), 40)), w.data(), kw);
  };
  // Reads three numbers, which may be spread over lines. The facet normal goes through here
  // whether or not normals are kept, so a non-finite one ends a text import in both cases. At the
  // end of the file the empty word is reported as not a number.
  auto numbers = [&](float* v, const char* what) {
    for (int k = 0; k < 3; ++k) {
      const int line = (src.skipSpace(), src.line());
      const std::string_view w = src.word();
      const Num r = parseFloat(w, v[k]);
      if (r == Num::NonFinite) return src.failLine(line, "non-finite %s", what);
      if (r == Num::Bad)
        return src.failLine(line, "'%.*s' is not a number (%s)",
                            int(std::min<std::size_t>(w.size(), 40)), w.data(), what);
    }
    return true;
  };
  // Room for the facets the file can hold (one takes at least 80
  // characters), so that the arrays do not grow by copies.
  const std::size_t nMaxCorners = 3 * (src.size() / 80 + 1);
  // For a file of 8000 bytes the estimate is 101 facets, 303 corners and 909 floats, or 3636
  // bytes, and twice that with normals. It is room set aside, not a limit: a facet of more than
  // three corners may need more.
  if (!src.askMemory(sizeof(float) * 3 * nMaxCorners * (opt._bNormals ? 2 : 1))) return false;
  if (!va.vfCoords.reserve(3 * nMaxCorners) ||
      (opt._bNormals && !va.vfNormals.reserve(3 * nMaxCorners)))
    return GxErrorState::rethrowError();
  std::vector<int> corners;
  // The caller has already taken the word "solid", so what is dropped is the name, which may be
  // empty or contain blanks or keywords.
  src.restOfLine();  // "solid" and the name
  for (;;) {
    const int line = (src.skipSpace(), src.line());
    const std::string_view w = src.word();
    if (w.empty()) return src.failLine(line, "the file ends before 'endsolid'");
    // After "endsolid" the file either ends, trailing blank lines allowed, or starts another
    // solid. The vertex numbers run on from one solid to the next because the arrays are not
    // reset.
    if (equalsNoCase(w, "endsolid")) {
      src.restOfLine();
      src.skipSpace();
      if (src.atEnd()) break;
      if (!expect("solid")) return false;
      src.restOfLine();
      continue;
    }
    if (!equalsNoCase(w, "facet"))
      return src.failLine(line, "'%.*s' where 'facet' or 'endsolid' is expected",
                          int(std::min<std::size_t>(w.size(), 40)), w.data());
    float normal[3];
    if (!expect("normal") || !numbers(normal, "facet normal") || !expect("outer") ||
        !expect("loop"))
      return false;
    corners.clear();
    for (;;) {
      const int vline = (src.skipSpace(), src.line());
      const std::string_view v = src.word();
      // Tested before "vertex", since the number of corners is not given ahead and this word alone
      // ends the loop.
      if (equalsNoCase(v, "endloop")) break;
      if (!equalsNoCase(v, "vertex")) {
        if (v.empty()) return src.failLine(vline, "the file ends inside a facet");
        return src.failLine(vline, "'%.*s' where 'vertex' or 'endloop' is expected",
                            int(std::min<std::size_t>(v.size(), 40)), v.data());
      }
      float xyz[3];
      if (!numbers(xyz, "vertex coordinates")) return false;
      // Checked before appending, so that the vertex number taken below fits an int.
      if (std::uint64_t(va.vfCoords.length() / 3) >= kMaxVertices)
        return src.failLine(vline, "too many vertices");
      if (corners.size() >= kMaxCorners)
        return src.failLine(vline, "a polygon of more than %u corners (at most %u are read)",
                            kMaxCorners, kMaxCorners);
      // The number of the new vertex is the count before it is appended, so this has to precede
      // the append().
      corners.push_back(int(va.vfCoords.length() / 3));
      // The facet normal is appended with every vertex, which keeps the two arrays the same
      // length.
      if (!va.vfCoords.append(xyz, 3) || (opt._bNormals && !va.vfNormals.append(normal, 3)))
        return GxErrorState::rethrowError();
    }
    if (corners.size() < 3)
      return src.failLine(src.line(), "a facet of %zu corners", corners.size());
    if (!expect("endfacet")) return false;
    // Brought up to date before the polygon is added, so that the corners it names are within the
    // mesh's vertex count.
    va.nVtx = int(va.vfCoords.length() / 3);
    if (!mesh.addPolygon(corners.data(), unsigned(corners.size()))) return false;
  }
  va.nVtx = int(va.vfCoords.length() / 3);
  return true;
}

// ------------------------------------------------------------------ OFF

// The next line holding something other than blanks and a comment, without
// the comment; false at the end of the file.
bool offLine(Source& src, std::string_view& l, int& line) {
  while (!src.atEnd()) {
    // Taken before restOfLine(), which moves on to the next line. When the file ends, `line` keeps
    // the number of the last line looked at, or the caller's value if there was none.
    line = src.line();
    l = src.restOfLine();
    const std::size_t hash = l.find('#');
    if (hash != std::string_view::npos) l = l.substr(0, hash);
    // The test runs on a copy, because nextWord() would otherwise eat the first word of the line
    // the caller is to get.
    std::string_view probe = l, w;
    if (nextWord(probe, w)) return true;
  }
  return false;
}

// "[ST][C][N]OFF" (texture coordinates, colours, normals); "4" and "n"
// mark files of other dimensions, which are not read.
bool offKeyword(std::string_view kw, bool& bST, bool& bC, bool& bN, bool& bOtherDim) {
  // The prefixes are accepted in this order only: "STCNOFF" sets three flags, while "NCOFF" loses
  // its N, leaves "COFF" and is refused.
  bST = bC = bN = bOtherDim = false;
  if (kw.substr(0, 2) == "ST") bST = true, kw.remove_prefix(2);
  if (kw.substr(0, 1) == "C") bC = true, kw.remove_prefix(1);
  if (kw.substr(0, 1) == "N") bN = true, kw.remove_prefix(1);
  if (kw.substr(0, 1) == "4") bOtherDim = true, kw.remove_prefix(1);
  if (kw.substr(0, 1) == "n") bOtherDim = true, kw.remove_prefix(1);
  return kw == "OFF";
}

}  // namespace

bool gxReadStlModel(const char* path, const unsigned char* data, std::size_t size,
                    const GxModelImportOptions& options, GxModelMesh& mesh) {
  Source src(path, data, size);
  if (!mesh.open()) return false;
  // The size is tested before the word "solid" because the header of a binary file may begin with
  // that word too. The sum is made in 64 bits, as 50 times a 32-bit count can exceed 32 bits. Two
  // triangles, for example, need exactly 184 bytes.
  if (size >= 84 && 84 + 50 * std::uint64_t(le32(data + 80)) == size)
    return readBinaryStl(src, options, mesh) && mesh.finish();
  src.skipSpace();
  const std::size_t at = src.pos();
  // finish() runs only after a successful read, so a mesh that failed halfway is left unfinished.
  if (equalsNoCase(src.word(), "solid")) return readTextStl(src, options, mesh) && mesh.finish();
  // Neither form matched. A file long enough for a binary header gets the size its triangle count
  // would require, which shows a truncated file for what it is.
  if (size >= 84)
    return src.failByte(80, "a binary STL of %u triangles takes %llu bytes, the file has %zu",
                        le32(data + 80),
                        (unsigned long long)(84 + 50 * std::uint64_t(le32(data + 80))), size);
  return src.failByte(at, "not an STL file (no 'solid', and too short for a binary STL)");
}

bool gxReadOffModel(const char* path, const unsigned char* data, std::size_t size,
                    const GxModelImportOptions& options, GxModelMesh& mesh) {
  Source src(path, data, size);
  if (!mesh.open()) return false;
  std::string_view l, w;
  int line = 1;
  if (!offLine(src, l, line)) return src.failLine(line, "not an OFF file (no header)");
  // Leaves the rest of the header line in l, where the counts may follow, as in "OFF 8 6 12".
  nextWord(l, w);
  bool bST, bC, bN, bOtherDim;
  if (!offKeyword(w, bST, bC, bN, bOtherDim))
    return src.failLine(line, "not an OFF file: the header begins with '%.*s'",
                        int(std::min<std::size_t>(w.size(), 40)), w.data());
  if (bOtherDim) return src.failLine(line, "OFF files of other than 3 dimensions are not read");
  {
    // Looks ahead on a copy: if the word is not BINARY it is the first count and must remain in l.
    std::string_view probe = l;
    if (nextWord(probe, w) && w == "BINARY")
      return src.failLine(line, "binary OFF files are not read");
  }
  // The counts: on the header line or the next.
  {
    // If something is left on the header line, l is kept as it is; otherwise offLine() replaces it
    // with the next line that has content.
    std::string_view probe = l;
    if (!nextWord(probe, w) && !offLine(src, l, line))
      return src.failLine(line, "the file ends before the counts");
  }
  long long counts[3] = {0, 0, 0};
  int nCounts = 0;
  while (nextWord(l, w)) {
    // nCounts is tested first, as it guards the index into counts when a fourth word turns up.
    if (nCounts == 3 || !parseInt(w, counts[nCounts]) || counts[nCounts] < 0)
      return src.failLine(line, "bad OFF counts: '%.*s' (vertices, faces and edges are expected)",
                          int(std::min<std::size_t>(w.size(), 40)), w.data());
    ++nCounts;
  }
  // The number of edges may be missing and is not used; when present it still has to be a valid
  // count.
  if (nCounts < 2)
    return src.failLine(line, "bad OFF counts: vertices, faces and edges are expected");
  // These come straight from the file, so they are weighed against its length before any array is
  // sized. 8 vertices and 6 faces need 48 + 24 = 72 bytes; the allowance of 2 covers a last line
  // without a line end. mulAdd() saturates, so huge counts cannot wrap to a small sum.
  const std::uint64_t nVtx = std::uint64_t(counts[0]), nFaces = std::uint64_t(counts[1]);
  // Every vertex takes at least "0 0 0" and a line end, every face "1 0".
  if (mulAdd(nVtx, 6, mulAdd(nFaces, 4, 0)) > src.left() + 2)
    return src.failLine(
        line, "the OFF header declares %llu vertices and %llu faces, more than the file holds",
        (unsigned long long)nVtx, (unsigned long long)nFaces);
  if (nVtx > kMaxVertices)
    return src.failLine(line, "%llu vertices, too many", (unsigned long long)nVtx);
  // bN and bC describe the columns in the file, these two what the mesh keeps. The columns have to
  // be parsed by the former even when the options drop them.
  const bool bNormals = bN && options._bNormals, bColors = bC && options._bVertexColors;
  // Three corners per face is an estimate for the memory request only; larger polygons are still
  // read.
  if (!setUpVertices(src, mesh, nVtx, bNormals, bColors, 3 * nFaces, nFaces)) return false;
  GxModelVertexArrays& va = mesh.va;
  for (std::uint64_t v = 0; v < nVtx; ++v) {
    if (!offLine(src, l, line))
      return src.failLine(line, "the file ends after %llu of %llu vertices", (unsigned long long)v,
                          (unsigned long long)nVtx);
    // The longest layout accepted is 3 coordinates, 3 normal components, 2 texture coordinates and
    // 4 colour components, 12 in all. The column check below refuses the lengths in between.
    float val[16];
    int n = 0;
    while (nextWord(l, w)) {
      if (n == 16) return src.failLine(line, "too many values for a vertex");
      const Num r = parseFloat(w, val[n]);
      if (r == Num::NonFinite) return src.failLine(line, "non-finite vertex coordinates or values");
      if (r == Num::Bad)
        return src.failLine(line, "'%.*s' is not a number",
                            int(std::min<std::size_t>(w.size(), 40)), w.data());
      ++n;
    }
    // Whatever exceeds the fixed columns is the colour: a CNOFF line of 10 values has 6 fixed ones
    // and a colour of 4. A line too short makes nColor negative, which the next test refuses as
    // well.
    const int nFixed = 3 + (bN ? 3 : 0) + (bST ? 2 : 0);
    const int nColor = n - nFixed;
    if (nColor != 0 && !(bC && (nColor == 3 || nColor == 4)))
      return src.failLine(line, "%d values for a vertex, %d%s expected", n, nFixed,
                          bC ? " and a colour" : "");
    if (bC && nColor == 0) return src.failLine(line, "a vertex without its colour");
    std::memcpy(va.vfCoords.data() + 3 * v, val, 3 * sizeof(float));
    if (bNormals) std::memcpy(va.vfNormals.data() + 3 * v, val + 3, 3 * sizeof(float));
    if (bColors) {
      // Colours are given as 0-1 or as 0-255 integers.
      const float* c = val + 3 + (bN ? 3 : 0);
      // Decided per vertex: one component above 1 makes all of them 0-255, so "255 128 0" becomes
      // 1, 0.502, 0. The colour stands after the normal and before the texture coordinates, hence
      // the offset of c. With three components alpha keeps its initial 1.
      bool bBytes = false;
      for (int k = 0; k < nColor; ++k) bBytes = bBytes || c[k] > 1;
      for (int k = 0; k < nColor; ++k) va.vfColors[4 * v + k] = bBytes ? c[k] / 255 : c[k];
    }
  }
  std::vector<int> idx;
  for (std::uint64_t f = 0; f < nFaces; ++f) {
    if (!offLine(src, l, line))
      return src.failLine(line, "the file ends after %llu of %llu faces", (unsigned long long)f,
                          (unsigned long long)nFaces);
    long long k = 0;
    if (!nextWord(l, w) || !parseInt(w, k))
      return src.failLine(line, "'%.*s' is not a corner count",
                          int(std::min<std::size_t>(w.size(), 40)), w.data());
    if (k < 1) return src.failLine(line, "a face of %lld corners", k);
    // Refused before idx is resized, so the count in the file cannot set the size of the buffer.
    if (k > kMaxCorners)
      return src.failLine(line, "a polygon of %lld corners (at most %u are read)", k, kMaxCorners);
    idx.resize(std::size_t(k));
    for (long long c = 0; c < k; ++c) {
      long long i = -1;
      // The corners must be on the same line as their count; a short line is an error and does not
      // continue on the next.
      if (!nextWord(l, w))
        return src.failLine(line, "a face of %lld corners with %lld vertex numbers", k, c);
      if (!parseInt(w, i))
        return src.failLine(line, "'%.*s' is not a vertex number",
                            int(std::min<std::size_t>(w.size(), 40)), w.data());
      // The sign is tested first, because a negative number cast to unsigned would become a huge
      // one.
      if (i < 0 || std::uint64_t(i) >= nVtx)
        return src.failLine(line, "vertex %lld named, the file has %llu", i,
                            (unsigned long long)nVtx);
      idx[std::size_t(c)] = int(i);
    }
    // Anything after the corners is the face's colour, which is not read.
    if (!addPrimitive(mesh, idx.data(), unsigned(k))) return false;
  }
  return mesh.finish();
}

// ------------------------------------------------------------------ PLY

namespace {

// The order is shared with kPlyTypeNames and kPlyTypeBytes, which are indexed by these values.
// kNoType must stay last, as it is also the number of real types.
enum PlyType { kI8, kU8, kI16, kU16, kI32, kU32, kF32, kF64, kNoType };
const char* const kPlyTypeNames[][2] = {
    {"char", "int8"}, {"uchar", "uint8"}, {"short", "int16"},   {"ushort", "uint16"},
    {"int", "int32"}, {"uint", "uint32"}, {"float", "float32"}, {"double", "float64"}};
const unsigned kPlyTypeBytes[] = {1, 1, 2, 2, 4, 4, 4, 8};

// Matches either of a type's two names, with case respected. An unknown name gives kNoType, which
// has no entry in the tables and must be refused before it is used as an index.
PlyType plyType(std::string_view t) {
  for (int i = 0; i < kNoType; ++i)
    if (t == kPlyTypeNames[i][0] || t == kPlyTypeNames[i][1]) return PlyType(i);
  return kNoType;
}
// kNoType passes as an integer here, so callers have to rule it out separately.
bool plyInteger(PlyType t) { return t != kF32 && t != kF64; }

// What a property gives the mesh.
enum PlyRole { kNone, kX, kY, kZ, kNX, kNY, kNZ, kRed, kGreen, kBlue, kAlpha, kIndices };

// One column of an element. For a list, countType is the type of the length in front of the values
// and type that of the values themselves.
struct PlyProp {
  std::string name;
  PlyType type = kNoType;
  PlyType countType = kNoType;  // a list when set
  PlyRole role = kNone;
};

// The order of props is the order of the values in the file. `line` is the header line that
// declared the element, kept for errors found after the header has been read.
struct PlyElem {
  std::string name;
  std::uint64_t count = 0;
  int line = 0;
  std::vector<PlyProp> props;
  const PlyProp* find(const char* n) const {
    for (const PlyProp& p : props)
      if (p.name == n) return &p;
    return nullptr;
  }
};

// Reads a PLY in three steps that must run in this order: header() collects the elements and
// leaves the position at the data, plan() gives properties their roles and sizes the arrays, and
// body() reads the values. The source, options and mesh are held by reference and must outlive the
// reader.
class PlyReader {
 public:
  PlyReader(Source& src, const GxModelImportOptions& opt, GxModelMesh& mesh)
      : _src(src), _opt(opt), _mesh(mesh) {}

  bool read() {
    if (!header() || !plan()) return false;
    // The data carry no markers between elements, so those the mesh does not use are read through
    // as well, in header order, to find where the next one begins.
    for (const PlyElem& e : _elems)
      if (!body(e)) return false;
    return _mesh.finish();
  }

 private:
  bool header() {
    std::string_view l, w;
    for (bool bFirst = true;; bFirst = false) {
      if (_src.atEnd()) return _src.failLine(_src.line(), "no end of the PLY header");
      const int line = _src.line();
      l = _src.restOfLine();
      // Unprintable bytes are refused at once, which stops the reader from running on into binary
      // data when the header has no end line.
      for (char c : l)
        if (c != ' ' && c != '\t' && !std::isprint(static_cast<unsigned char>(c)))
          return _src.failLine(line, "bad character in the PLY header");
      std::vector<std::string_view> tok;
      while (nextWord(l, w)) tok.push_back(w);
      if (bFirst) {
        if (tok.size() != 1 || tok[0] != "ply") return _src.failLine(line, "not a PLY file");
        continue;
      }
      if (tok.empty() || tok[0] == "comment" || tok[0] == "obj_info") continue;
      // restOfLine() has moved past this line's end, so the position is now at the first byte of
      // the data.
      if (tok[0] == "end_header" && tok.size() == 1) break;
      if (tok[0] == "format") {
        // _format starts at -1, so a value of 0 or more means that a format line has been seen.
        if (_format >= 0) return _src.failLine(line, "a second format line");
        if (tok.size() != 3 || tok[2] != "1.0") return _src.failLine(line, "bad PLY format line");
        if (tok[1] == "ascii")
          _format = 0;
        else if (tok[1] == "binary_little_endian")
          _format = 1;
        else if (tok[1] == "binary_big_endian")
          _format = 2;
        else
          return _src.failLine(line, "unknown PLY format '%.*s'",
                               int(std::min<std::size_t>(tok[1].size(), 40)), tok[1].data());
      } else if (tok[0] == "element") {
        if (_format < 0) return _src.failLine(line, "an element before the format line");
        if (tok.size() != 3)
          return _src.failLine(line, "bad element line (name and count expected)");
        if (!std::isalpha(static_cast<unsigned char>(tok[1][0])) && tok[1][0] != '_')
          return _src.failLine(line, "the element name '%.*s' does not begin with a letter",
                               int(std::min<std::size_t>(tok[1].size(), 40)), tok[1].data());
        // Names must be unique because plan() and body() pick out the vertex and face elements by
        // name and expect one of each at most.
        for (const PlyElem& e : _elems)
          if (e.name == tok[1]) return _src.failLine(line, "a second '%s' element", e.name.c_str());
        long long count = -1;
        // Eighteen digits stay below 10^18 and so within long long. parseInt() would let a leading
        // plus pass, so it is ruled out here.
        if (tok[2].size() > 18 || !parseInt(tok[2], count) || count < 0 || tok[2][0] == '+')
          return _src.failLine(line, "bad element count '%.*s'",
                               int(std::min<std::size_t>(tok[2].size(), 40)), tok[2].data());
        PlyElem e;
        e.name = std::string(tok[1]);
        e.count = std::uint64_t(count);
        e.line = line;
        _elems.push_back(std::move(e));
      } else if (tok[0] == "property") {
        // A property belongs to the element declared last, so there has to be one.
        if (_elems.empty()) return _src.failLine(line, "a property before any element");
        PlyProp p;
        if (tok.size() == 5 && tok[1] == "list") {
          p.countType = plyType(tok[2]);
          p.type = plyType(tok[3]);
          // The length of a list must be an integer type; its values may be of any known type, as
          // plan() later demands integers for the vertex numbers alone.
          if (p.countType == kNoType || !plyInteger(p.countType) || p.type == kNoType)
            return _src.failLine(line, "bad list property");
        } else if (tok.size() == 3) {
          p.type = plyType(tok[1]);
          if (p.type == kNoType)
            return _src.failLine(line, "unknown property type '%.*s'",
                                 int(std::min<std::size_t>(tok[1].size(), 40)), tok[1].data());
        } else {
          return _src.failLine(line, "bad property line");
        }
        p.name = std::string(tok.back());
        PlyElem& e = _elems.back();
        // With unique names no role can be given to two scalar properties, so a value of the mesh
        // is written once per vertex.
        if (e.find(p.name.c_str()))
          return _src.failLine(line, "a second property '%s' of element '%s'", p.name.c_str(),
                               e.name.c_str());
        e.props.push_back(std::move(p));
      } else {
        return _src.failLine(line, "bad PLY header line");
      }
    }
    // Reached only when the header declares no elements either, since an element ahead of the
    // format line has already failed.
    if (_format < 0) return _src.failLine(_src.line() - 1, "no format line in the PLY header");
    return true;
  }

  // Roles of the properties, the size checks and the vertex arrays.
  bool plan() {
    std::uint64_t need = 0;
    int iVertex = -1, iFace = -1;
    for (std::size_t i = 0; i < _elems.size(); ++i) {
      PlyElem& e = _elems[i];
      // The least an element can take: in text one character and a separator per property, in
      // binary the size of a scalar, or of the length alone for a list, which may be empty. Three
      // binary floats make 12 bytes, so 1000 such vertices need 12000.
      std::uint64_t minBytes = 0;
      for (const PlyProp& p : e.props)
        minBytes += _format == 0 ? 2 : kPlyTypeBytes[p.countType != kNoType ? p.countType : p.type];
      need = mulAdd(e.count, minBytes, need);
      // Compared after each element is added to the total, so the error names the first element
      // that no longer fits.
      if (need > _src.left())
        return _src.failLine(e.line,
                             "the PLY header declares %llu '%s' elements, more than the file holds",
                             (unsigned long long)e.count, e.name.c_str());
      if (e.name == "vertex") iVertex = int(i);
      if (e.name == "face") iFace = int(i);
    }
    if (iVertex >= 0) {
      PlyElem& e = _elems[std::size_t(iVertex)];
      // Listed in the order of PlyRole from kX on, so that position r here is the role kX + r.
      // Both lists have to change together.
      static const char* const kNames[] = {"x",  "y",   "z",     "nx",   "ny",
                                           "nz", "red", "green", "blue", "alpha"};
      for (PlyProp& p : e.props)
        for (int r = 0; r < 10; ++r)
          if (p.name == kNames[r] && p.countType == kNoType) p.role = PlyRole(kX + r);
      auto has = [&](PlyRole r) {
        for (const PlyProp& p : e.props)
          if (p.role == r) return true;
        return false;
      };
      // An element with a count of 0 needs no coordinates, so the check is made only when there
      // are vertices to read.
      if (e.count && !(has(kX) && has(kY) && has(kZ)))
        return _src.failLine(e.line, "the PLY vertices have no x, y and z");
      if (e.count > kMaxVertices)
        return _src.failLine(e.line, "%llu vertices, too many", (unsigned long long)e.count);
      _nVtx = e.count;
      // A normal is kept only if all three components are there; with one missing, the others are
      // read and dropped.
      _bNormals = _opt._bNormals && has(kNX) && has(kNY) && has(kNZ);
      // Alpha is not required: without it the vertices keep the 1 that setUpVertices() filled in.
      _bColors = _opt._bVertexColors && has(kRed) && has(kGreen) && has(kBlue);
    }
    std::uint64_t nFaces = 0;
    if (iFace >= 0) {
      PlyElem& e = _elems[std::size_t(iFace)];
      // The first list with either name is taken and the loop stops, so a face has one index list
      // even if the file gives both.
      for (PlyProp& p : e.props)
        if ((p.name == "vertex_indices" || p.name == "vertex_index") && p.countType != kNoType) {
          p.role = kIndices;
          if (!plyInteger(p.type))
            return _src.failLine(e.line, "the PLY vertex numbers are not integers");
          break;
        }
      bool bIdx = false;
      for (const PlyProp& p : e.props) bIdx = bIdx || p.role == kIndices;
      if (e.count && !bIdx) return _src.failLine(e.line, "the PLY faces have no vertex index list");
      // body() follows the file order, so faces placed first would be added while the coordinates
      // are still unread. Without a vertex element iVertex is -1 and passes here; any vertex
      // number then fails against _nVtx, which is 0.
      if (e.count && iVertex > iFace)
        return _src.failLine(e.line, "the face element comes before the vertex element");
      nFaces = e.count;
    }
    return setUpVertices(_src, _mesh, _nVtx, _bNormals, _bColors, 3 * nFaces, nFaces);
  }

  // One value of type t at the reading position.
  bool value(const PlyElem& e, std::uint64_t i, PlyType t, double& d) {
    // A double holds every value of the integer types exactly, since they have at most 32 bits, so
    // one output type serves all properties.
    if (_format == 0) {
      const int line = (_src.skipSpace(), _src.line());
      const std::string_view w = _src.word();
      if (w.empty())
        return _src.failLine(line, "the file ends in '%s' %llu of %llu", e.name.c_str(),
                             (unsigned long long)i, (unsigned long long)e.count);
      // A property declared as an integer must be written as one: "1.0" is refused.
      if (plyInteger(t)) {
        long long v = 0;
        if (!parseInt(w, v))
          return _src.failLine(line, "'%.*s' is not an integer",
                               int(std::min<std::size_t>(w.size(), 40)), w.data());
        d = double(v);
        return true;
      }
      const Num r = parseDouble(w, d);
      if (r == Num::Bad)
        return _src.failLine(line, "'%.*s' is not a number",
                             int(std::min<std::size_t>(w.size(), 40)), w.data());
      // Not an error yet, because the value may belong to a property the mesh ignores. body()
      // refuses the NaN where it would be used.
      if (r == Num::NonFinite) d = std::nan("");
      return true;
    }
    // t is a real type here: header() has refused unknown ones, and body() passes countType only
    // when it is set.
    const unsigned nb = kPlyTypeBytes[t];
    if (_src.left() < nb)
      return _src.failByte(_src.pos(), "the file ends in '%s' %llu of %llu", e.name.c_str(),
                           (unsigned long long)i, (unsigned long long)e.count);
    unsigned char b[8];
    const unsigned char* q = _src.data() + _src.pos();
    // Brings the bytes into little-endian order whatever the file has. The big-endian bytes 00 00
    // 01 00 become 00 01 00 00, which the loop below puts together as 256.
    for (unsigned k = 0; k < nb; ++k) b[k] = _format == 1 ? q[k] : q[nb - 1 - k];
    _src.setPos(_src.pos() + nb);
    std::uint64_t u = 0;
    for (unsigned k = 0; k < nb; ++k) u |= std::uint64_t(b[k]) << (8 * k);
    // The cast to the exact width gives the value its sign: the byte 0xFF is -1 as kI8 and 255 as
    // kU8.
    switch (t) {
      case kI8:
        d = double(std::int8_t(u));
        break;
      case kU8:
        d = double(std::uint8_t(u));
        break;
      case kI16:
        d = double(std::int16_t(u));
        break;
      case kU16:
        d = double(std::uint16_t(u));
        break;
      case kI32:
        d = double(std::int32_t(u));
        break;
      case kU32:
        d = double(std::uint32_t(u));
        break;
      case kF32: {
        float f;
        // Narrowed to 32 bits before the copy, so that the right four bytes are taken on a host of
        // either byte order.
        const std::uint32_t u32 = std::uint32_t(u);
        std::memcpy(&f, &u32, 4);
        d = f;
        break;
      }
      // kF64 is what remains.
      default:
        std::memcpy(&d, &u, 8);
        break;
    }
    return true;
  }

  // Where the reading position is, for the error texts.
  bool failHere(const char* what, ...) __attribute__((format(printf, 2, 3))) {
    // The text is formatted here, cut at 255 characters, and handed on as an argument of "%s", so
    // that a percent sign in it is not taken for a format.
    char text[256];
    va_list args;
    va_start(args, what);
    std::vsnprintf(text, sizeof text, what, args);
    va_end(args);
    return _format == 0 ? _src.failLine(_src.line(), "%s", text)
                        : _src.failByte(_src.pos(), "%s", text);
  }

  bool body(const PlyElem& e) {
    // An element without properties takes no bytes, however many there are.
    if (e.props.empty()) return true;
    // Element names are unique, so these single out the elements that plan() gave roles to.
    const bool bVertex = e.name == "vertex", bFace = e.name == "face";
    GxModelVertexArrays& va = _mesh.va;
    std::vector<int> idx;
    for (std::uint64_t i = 0; i < e.count; ++i) {
      for (const PlyProp& p : e.props) {
        double d = 0;
        if (p.countType != kNoType) {
          if (!value(e, i, p.countType, d)) return false;
          // Signed length types can hold a negative number, which has to be refused before the
          // cast to unsigned.
          if (d < 0) return failHere("a list of %.0f values", d);
          const std::uint64_t n = std::uint64_t(d);
          // Bounds n by the bytes left before the loop starts. Three text values need at least "1
          // 2 3", 5 characters against 3 * 2, hence the 1 added. In binary value() still checks
          // each read.
          if (mulAdd(n, _format == 0 ? 2 : kPlyTypeBytes[p.type], 0) > _src.left() + 1)
            return failHere("a list of %llu values, more than the file holds",
                            (unsigned long long)n);
          const bool bIdx = bFace && p.role == kIndices;
          if (bIdx) {
            if (n == 0) return failHere("a face of 0 corners");
            if (n > kMaxCorners)
              return failHere("a polygon of %llu corners (at most %u are read)",
                              (unsigned long long)n, kMaxCorners);
            idx.resize(std::size_t(n));
          }
          for (std::uint64_t k = 0; k < n; ++k) {
            if (!value(e, i, p.type, d)) return false;
            // Values of other lists are read just to move past them.
            if (!bIdx) continue;
            // plan() has made sure the numbers are integers, and _nVtx is at most kMaxVertices, so
            // a number that passes converts to int exactly.
            if (!(d >= 0 && d < double(_nVtx)))
              return failHere("vertex %.0f named, the file has %llu", d, (unsigned long long)_nVtx);
            idx[std::size_t(k)] = int(d);
          }
          if (bIdx && !addPrimitive(_mesh, idx.data(), unsigned(n))) return false;
          continue;
        }
        if (!value(e, i, p.type, d)) return false;
        // The value has been read by now, so skipping it leaves the position right for the next
        // property.
        if (!bVertex || p.role == kNone) continue;
        float f = float(d);
        // Worked out here but acted on per role, so a non-finite value in a normal or colour that
        // is not kept does no harm.
        const bool bFinite = std::isfinite(d) && std::fabs(d) <= double(FLT_MAX);
        // The comparisons rely on the order of PlyRole: coordinates, then normals, then colours.
        // kNone was skipped above, and kIndices is given to a face property only.
        if (p.role <= kZ) {
          if (!bFinite) return failHere("non-finite vertex coordinates");
          va.vfCoords[3 * i + (p.role - kX)] = f;
        } else if (p.role <= kNZ) {
          if (!_bNormals) continue;
          if (!bFinite) return failHere("non-finite vertex normal");
          va.vfNormals[3 * i + (p.role - kNX)] = f;
        } else {
          if (!_bColors) continue;
          if (!bFinite) return failHere("non-finite vertex colour");
          // Integer colours are scaled to 0-1 by their width: the byte 128 becomes 0.502, and
          // 65535 in 16 bits becomes 1. Floating-point colours are taken as they are.
          if (p.type == kU8 || p.type == kI8) f /= 255;
          if (p.type == kU16 || p.type == kI16) f /= 65535;
          va.vfColors[4 * i + (p.role - kRed)] = f;
        }
      }
    }
    return true;
  }

  Source& _src;
  const GxModelImportOptions& _opt;
  GxModelMesh& _mesh;
  int _format = -1;  // 0 text, 1 binary little-endian, 2 binary big-endian
  std::vector<PlyElem> _elems;
  // The vertex count from the header and the bound for the vertex numbers of the faces.
  std::uint64_t _nVtx = 0;
  bool _bNormals = false, _bColors = false;
};

}  // namespace

bool gxReadPlyModel(const char* path, const unsigned char* data, std::size_t size,
                    const GxModelImportOptions& options, GxModelMesh& mesh) {
  Source src(path, data, size);
  if (!mesh.open()) return false;
  return PlyReader(src, options, mesh).read();
}

// ------------------------------------------------------------------ OBJ

namespace {

// Statements that are accepted and skipped. A statement that is neither here nor handled by
// gxReadObjModel() ends the import, so support for skipping another one means adding it to this
// list.
bool objIgnored(std::string_view w) {
  static const char* const kIgnored[] = {
      "s",         "mg",    "vp",     "cstype", "deg",   "bmat",     "step",     "curv",
      "curv2",     "surf",  "parm",   "trim",   "hole",  "scrv",     "sp",       "end",
      "con",       "lod",   "usemap", "maplib", "bevel", "c_interp", "d_interp", "shadow_obj",
      "trace_obj", "ctech", "stech",  "call",   "csh"};
  for (const char* k : kIgnored)
    if (w == k) return true;
  return false;
}

// For names that take the rest of the line: blanks around the name go, blanks inside stay, so
// "usemtl dark red " names "dark red".
std::string_view trimmed(std::string_view l) {
  while (!l.empty() && isBlank(static_cast<unsigned char>(l.front()))) l.remove_prefix(1);
  while (!l.empty() && isBlank(static_cast<unsigned char>(l.back()))) l.remove_suffix(1);
  return l;
}

// A primitive as a range of corners: the entries iStart to iStart + n - 1 of cornerV and cornerN.
// iMat indexes the material list, or is -1 before the first usemtl.
struct ObjPrim {
  int iObj;  // the object ("o" or "g") it belongs to, counted from 0
  int iMat;
  int iStart;
  int n;
  char kind;  // 'f', 'l' or 'p'
};

// bColor is set by a Kd statement alone; a material that gives just an opacity has no colour to
// pass on.
struct ObjMaterial {
  std::string name;
  bool bColor = false;
  float rgba[4] = {1, 1, 1, 1};
};

// The colours of the materials of `mats` from the library at `lib`.
bool readMtl(const Source& obj, const std::string& lib, std::vector<ObjMaterial>& mats,
             std::uint64_t& bytesRead, std::uint64_t maxBytesRead) {
  // Checked before opening, since opening a pipe could block. A library that is missing or cannot
  // be read leaves its materials without colour and does not fail the import.
  struct stat st;
  if (::stat(lib.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;  // left out
  // Subtracting avoids a sum that could wrap, but requires bytesRead not to exceed maxBytesRead on
  // entry; passing this test keeps that true for the next library.
  if (std::uint64_t(st.st_size) > maxBytesRead - bytesRead)
    return gxModelFileError(
        kClass, kOp, GX_SEV_INTERNAL, obj.path(),
        "too large: it and the files it names make more than %llu bytes to read",
        (unsigned long long)maxBytesRead);
  std::string text(std::size_t(st.st_size), '\0');
  std::FILE* f = std::fopen(lib.c_str(), "rb");
  if (!f) return true;
  const bool ok = std::fread(text.data(), 1, text.size(), f) == text.size();
  std::fclose(f);
  if (!ok) return true;
  bytesRead += text.size();
  // Errors are filed under the OBJ's path, which is why the message further down names the library
  // itself. src points into `text`, which must stay unchanged while it is in use.
  Source src(obj.path(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // Points into mats, which is not resized in this function, so the pointer stays valid.
  ObjMaterial* cur = nullptr;
  while (!src.atEnd()) {
    const int line = src.line();
    std::string_view l = src.restOfLine(), w;
    const std::size_t hash = l.find('#');
    if (hash != std::string_view::npos) l = l.substr(0, hash);
    if (!nextWord(l, w)) continue;
    if (w == "newmtl") {
      const std::string name(trimmed(l));
      // A material the OBJ does not use is not in mats; cur then stays null and its statements are
      // skipped up to the next newmtl.
      cur = nullptr;
      for (ObjMaterial& m : mats)
        if (m.name == name) cur = &m;
      continue;
    }
    if (!cur || (w != "Kd" && w != "d" && w != "Tr")) continue;
    float v[3] = {0, 0, 0};
    int n = 0;
    std::string_view x;
    while (n < 3 && nextWord(l, x)) {
      if (parseFloat(x, v[n]) != Num::Ok)
        return src.failLine(line, "in the material library '%s': '%.*s' is not a finite number",
                            lib.c_str(), int(std::min<std::size_t>(x.size(), 40)), x.data());
      ++n;
    }
    // Copies three floats and leaves alpha alone, so Kd and the opacity may come in either order.
    // A Kd with fewer than three numbers changes nothing.
    if (w == "Kd" && n == 3) {
      cur->bColor = true;
      std::memcpy(cur->rgba, v, sizeof v);
    } else if (w == "d" && n >= 1) {
      cur->rgba[3] = v[0];
    } else if (w == "Tr" && n >= 1) {
      // Tr is the complement of d: "Tr 0.25" gives an alpha of 0.75. If both are present, the
      // later one stands.
      cur->rgba[3] = 1 - v[0];
    }
  }
  return true;
}

// The number of the vertex, texture coordinate or normal named by `t` among
// `count` defined so far (1-based, or negative counting back), 0-based into
// `out`.
bool objIndex(std::string_view t, std::uint64_t count, long long& out) {
  long long v = 0;
  if (!parseInt(t, v) || v == 0) return false;
  if (v > 0 && std::uint64_t(v) <= count) return out = v - 1, true;
  // With 8 defined, -1 gives 7 and -8 gives 0, while -9 is refused. Writing -(v + 1) avoids
  // negating the smallest long long, which would overflow.
  if (v < 0 && std::uint64_t(-(v + 1)) < count) return out = (long long)count + v, true;
  return false;
}

}  // namespace

// Works in two stages, because a part can be built only once all primitives of its object and
// material are known: the file is read into shared arrays of vertices, normals and corners, and
// these are then divided among the parts. Parts already added stay in `parts` if a later one
// fails.
bool gxReadObjModel(const char* path, const unsigned char* data, std::size_t size,
                    const GxModelImportOptions& opt, std::uint64_t maxBytesRead,
                    std::vector<GxModelObjPart>& parts) {
  Source src(path, data, size);
  GxVec<float> coords, colors, normals;
  bool bColors = false;
  // Texture coordinates are counted so that references to them can be checked; their values are
  // not kept.
  std::uint64_t nTex = 0;
  // Parallel arrays, one entry per corner of all primitives. An entry of cornerN is -1 where the
  // corner names no normal.
  GxVec<int> cornerV, cornerN;
  GxVec<ObjPrim> prims;
  std::vector<ObjMaterial> mats;
  std::vector<std::string> libs;
  int iMat = -1;
  int iObj = 0;
  std::string_view w, x;
  auto shown = [](std::string_view s) { return int(std::min<std::size_t>(s.size(), 40)); };
  while (!src.atEnd()) {
    const int line = src.line();
    std::string_view l = src.restOfLine();
    const std::size_t hash = l.find('#');
    if (hash != std::string_view::npos) l = l.substr(0, hash);
    if (!nextWord(l, w)) continue;
    if (w == "v" || w == "vn" || w == "vt") {
      float v[7];
      int n = 0;
      while (nextWord(l, x)) {
        if (n == 7) return src.failLine(line, "too many values for '%.*s'", shown(w), w.data());
        const Num r = parseFloat(x, v[n]);
        if (r == Num::Bad) return src.failLine(line, "'%.*s' is not a number", shown(x), x.data());
        // Matters only for values that are kept: coordinates fail, normals fail if the options
        // want them, and the rest is replaced by 0 and forgotten.
        if (r == Num::NonFinite) {
          if (w == "v") return src.failLine(line, "non-finite vertex coordinates");
          if (w == "vn" && opt._bNormals) return src.failLine(line, "non-finite vertex normal");
          v[n] = 0;
        }
        ++n;
      }
      if (w == "vt") {
        if (n < 1 || n > 3) return src.failLine(line, "%d values for a texture coordinate", n);
        ++nTex;
      } else if (w == "vn") {
        if (n != 3) return src.failLine(line, "%d values for a normal, 3 expected", n);
        if (!normals.append(v, 3)) return GxErrorState::rethrowError();
      } else {
        // Four values are a position and a weight, which is read and dropped; six are a position
        // and a colour.
        if (n != 3 && n != 4 && n != 6)
          return src.failLine(line, "%d values for a vertex (3, 4 or 6 expected)", n);
        if (coords.length() / 3 >= kMaxVertices) return src.failLine(line, "too many vertices");
        // The first coloured vertex turns colours on and gives the vertices before it white. After
        // 5 plain vertices that is 20 floats. It must come before the append to coords, or this
        // vertex would be counted here and added again below.
        if (n == 6 && opt._bVertexColors && !bColors) {
          bColors = true;
          if (!colors.setLength(4 * (coords.length() / 3), 1.0f))
            return GxErrorState::rethrowError();
        }
        if (!coords.append(v, 3)) return GxErrorState::rethrowError();
        if (bColors) {
          // Once colours are on, a vertex without one is white, so that the colour array keeps in
          // step with the coordinates.
          const float rgba[4] = {n == 6 ? v[3] : 1, n == 6 ? v[4] : 1, n == 6 ? v[5] : 1, 1};
          if (!colors.append(rgba, 4)) return GxErrorState::rethrowError();
        }
      }
    } else if (w == "f" || w == "l" || w == "p") {
      const int iStart = int(cornerV.length());
      int n = 0;
      while (nextWord(l, x)) {
        long long idx[3] = {-1, -1, -1};
        // The counts as of this corner: a number may name only what is already defined, and
        // negative numbers count back from here.
        const std::uint64_t counts[3] = {coords.length() / 3, nTex, normals.length() / 3};
        static const char* const kWhat[3] = {"vertex", "texture coordinate", "normal"};
        std::string_view rest = x;
        // Splits a corner at its slashes. "7//3" has an empty middle part, which is skipped, and
        // gives {6, -1, 2}; the vertex number may not be empty. A corner with a third slash, such
        // as "1/2/3/4", is refused.
        for (int k = 0; k < 3; ++k) {
          const std::size_t slash = rest.find('/');
          const std::string_view part = rest.substr(0, slash);
          if (!part.empty() || k == 0) {
            if (!objIndex(part, counts[k], idx[k]))
              return src.failLine(line, "%s '%.*s' named, %llu defined before it", kWhat[k],
                                  shown(part), part.data(), (unsigned long long)counts[k]);
          }
          if (slash == std::string_view::npos) break;
          rest.remove_prefix(slash + 1);
          if (k == 2) return src.failLine(line, "bad corner '%.*s'", shown(x), x.data());
        }
        if (!cornerV.append(int(idx[0])) || !cornerN.append(int(idx[2])))
          return GxErrorState::rethrowError();
        ++n;
      }
      const int nMin = w == "f" ? 3 : w == "l" ? 2 : 1;
      if (n < nMin) return src.failLine(line, "'%.*s' with %d corners", shown(w), w.data(), n);
      if (w == "f" && n > int(kMaxCorners))
        return src.failLine(line, "a polygon of %d corners (at most %u are read)", n, kMaxCorners);
      if (!prims.append(ObjPrim{iObj, iMat, iStart, n, w[0]})) return GxErrorState::rethrowError();
    } else if (w == "o" || w == "g") {
      // A new object: its primitives become shapes of their own.
      if (!prims.isEmpty() && prims.last().iObj == iObj) ++iObj;
    } else if (w == "usemtl") {
      const std::string name(trimmed(l));
      iMat = -1;
      for (std::size_t m = 0; m < mats.size(); ++m)
        if (mats[m].name == name) iMat = int(m);
      if (iMat < 0) {
        // Entered by name at first use, without a colour. The libraries are read after the whole
        // OBJ, so mtllib may stand before or after the usemtl lines.
        mats.push_back(ObjMaterial{name});
        iMat = int(mats.size()) - 1;
      }
    } else if (w == "mtllib") {
      const std::string_view name = trimmed(l);
      // The rest of the line is taken as one name, so that file names with blanks work.
      if (!name.empty()) libs.emplace_back(name);
    } else if (!objIgnored(w)) {
      return src.failLine(line, "unknown statement '%.*s'", shown(w), w.data());
    }
  }

  // The OBJ itself counts toward the limit shared with its libraries.
  std::uint64_t bytesRead = size;
  const std::string p(path);
  // Library names are relative to the OBJ's directory, kept here with its slash: "models/a.obj"
  // gives "models/". A path without a slash gives an empty prefix.
  const std::string dir =
      p.find('/') == std::string::npos ? std::string() : p.substr(0, p.rfind('/') + 1);
  for (const std::string& lib : libs)
    if (!readMtl(src, lib[0] == '/' ? lib : dir + lib, mats, bytesRead, maxBytesRead)) return false;

  const std::uint64_t nVtx = coords.length() / 3;
  // Decides whether vertices are shared. With normals, the same position may need a different
  // normal at each corner, so remap is left empty and not used.
  const bool bNormals = opt._bNormals && !normals.isEmpty();
  // One part per material (and one for faces without), each with the
  // vertices its primitives use; with normals kept, a vertex per corner.
  std::vector<int> remap(bNormals ? 0 : std::size_t(nVtx), -1);
  // The (object, material) pairs that have primitives, in file order of
  // objects, each with its primitives.
  std::map<std::pair<int, int>, std::vector<std::size_t>> groups;
  // The map sorts by object, then by material with -1 first; within a group the primitives stay in
  // file order.
  for (std::size_t k = 0; k < prims.length(); ++k)
    groups[{prims[k].iObj, prims[k].iMat}].push_back(k);
  // A file of vertices alone gets one group without primitives, so that its points still make a
  // part.
  if (prims.isEmpty()) groups[{0, -1}];
  for (const auto& [key, primIdx] : groups) {
    const int m = key.second;
    GxModelObjPart part;
    part.iObject = key.first;
    GxModelMesh& mesh = part.mesh;
    if (!mesh.open()) return false;
    GxModelVertexArrays& va = mesh.va;
    if (bNormals) va.eBinding |= GX_GEOMBIND_VTXNORMAL3;
    if (bColors) va.eBinding |= GX_GEOMBIND_VTXCOLOR4;
    auto addVertex = [&](int v, int nrm) {
      if (!va.vfCoords.append(coords.data() + 3 * std::size_t(v), 3)) return false;
      if (bColors && !va.vfColors.append(colors.data() + 4 * std::size_t(v), 4)) return false;
      if (bNormals) {
        // Stands in for the normal of a corner that names none, so that the normals keep the
        // length of the coordinates.
        static const float kNone[3] = {0, 0, 0};
        if (!va.vfNormals.append(nrm >= 0 ? normals.data() + 3 * std::size_t(nrm) : kNone, 3))
          return false;
      }
      // Raised last: the callers take nVtx before the call as the number of the vertex being
      // added.
      ++va.nVtx;
      return true;
    };
    std::vector<int> used, idx;
    if (prims.isEmpty()) {
      for (std::uint64_t v = 0; v < nVtx; ++v)
        if (!addVertex(int(v), -1)) return GxErrorState::rethrowError();
    }
    for (std::size_t k : primIdx) {
      const ObjPrim& pr = prims[k];
      idx.resize(std::size_t(pr.n));
      for (int c = 0; c < pr.n; ++c) {
        const int v = cornerV[std::size_t(pr.iStart + c)];
        if (bNormals) {
          idx[std::size_t(c)] = va.nVtx;
          if (!addVertex(v, cornerN[std::size_t(pr.iStart + c)]))
            return GxErrorState::rethrowError();
          continue;
        }
        // An entry of remap is the vertex's number in this part, or -1 if it is not there yet.
        // Triangles 10, 11, 12 and 12, 11, 13 become 0, 1, 2 and 2, 1, 3, with four vertices
        // stored.
        if (remap[std::size_t(v)] < 0) {
          remap[std::size_t(v)] = va.nVtx;
          used.push_back(v);
          if (!addVertex(v, -1)) return GxErrorState::rethrowError();
        }
        idx[std::size_t(c)] = remap[std::size_t(v)];
      }
      bool ok = true;
      if (pr.kind == 'f') {
        ok = mesh.addPolygon(idx.data(), unsigned(pr.n));
      } else if (pr.kind == 'l') {
        // A line of n corners makes n - 1 segments, and the corners in between are shared by two.
        for (int c = 0; c + 1 < pr.n && ok; ++c)
          ok = mesh.addSegment(idx[std::size_t(c)], idx[std::size_t(c + 1)]);
      } else {
        for (int c = 0; c < pr.n && ok; ++c) ok = mesh.addPoint(idx[std::size_t(c)]);
      }
      if (!ok) return false;
    }
    // Clears just the entries this part set, so that the next part starts with -1 throughout
    // without a pass over all vertices of the file.
    for (int v : used) remap[std::size_t(v)] = -1;
    // Happens only when the file has no vertices at all; it then succeeds without adding a part.
    if (va.nVtx == 0) continue;
    if (!mesh.finish()) return false;
    // Without a Kd colour, part.bColor is left as it was constructed.
    if (m >= 0 && mats[std::size_t(m)].bColor) {
      part.bColor = true;
      std::memcpy(part.afColor, mats[std::size_t(m)].rgba, sizeof part.afColor);
    }
    // `mesh` and `va` refer into part, so they must not be used after this move.
    parts.push_back(std::move(part));
  }
  return true;
}
