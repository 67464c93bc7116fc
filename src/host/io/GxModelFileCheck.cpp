#include "host/io/GxModelFileCheck.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/core/GxVec.h"
#include "host/io/GxModelIoError.h"

namespace {

const char* const kClass = "GxModelImport";
const char* const kOp = "gxImportModel";
constexpr std::uint64_t kSaturated = ~std::uint64_t(0);

// a*b + c without overflow (saturating).
std::uint64_t mulAdd(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  if (b && a > (kSaturated - c) / b) return kSaturated;
  return a * b + c;
}

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

// The file being checked: its size and ranged reads.
class CheckedFile {
 public:
  CheckedFile(const char* path, const GxModelImportOptions& opt) : _path(path), _opt(opt) {}
  ~CheckedFile() {
    if (_f) std::fclose(_f);
  }
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;

  bool open() {
    struct stat st;
    if (::stat(_path, &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return fail("not found");
      return fail("cannot be read (%s)", std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    _uSize = std::uint64_t(st.st_size);
    if (_uSize == 0) return fail("empty file");
    if (_uSize > _opt._uMaxFileBytes)
      return fail("too large: %llu bytes, the limit is %llu bytes", (unsigned long long)_uSize,
                  (unsigned long long)_opt._uMaxFileBytes);
    _f = std::fopen(_path, "rb");
    if (!_f) return fail("cannot be opened (%s)", std::strerror(errno));
    return true;
  }

  // Bytes [offset, offset+n) of the file into `out`.
  bool read(std::uint64_t offset, std::size_t n, GxVec<unsigned char>& out) {
    if (offset > _uSize || n > _uSize - offset) return corrupt("truncated");
    if (!out.setLength(n)) return GxErrorState::rethrowError();
    if (std::fseek(_f, long(offset), SEEK_SET) != 0 || std::fread(out.data(), 1, n, _f) != n)
      return fail("cannot be read (%s)", std::ferror(_f) ? std::strerror(errno) : "truncated");
    return true;
  }

  std::uint64_t size() const { return _uSize; }
  const GxModelImportOptions& options() const { return _opt; }

  bool fail(const char* fmt, ...) const __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, fmt);
    gxModelFileErrorV(kClass, kOp, 5, _path, nullptr, fmt, args);
    va_end(args);
    return false;
  }
  bool corrupt(const char* fmt, ...) const __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, fmt);
    gxModelFileErrorV(kClass, kOp, 5, _path, "corrupt: ", fmt, args);
    va_end(args);
    return false;
  }

 private:
  const char* _path;
  const GxModelImportOptions& _opt;
  std::FILE* _f = nullptr;
  std::uint64_t _uSize = 0;
};

// ------------------------------------------------------------------ PLY

// Bytes of a PLY scalar type; 0 for a name that is none.
std::uint64_t plyScalarBytes(const std::string& t) {
  if (t == "char" || t == "uchar" || t == "int8" || t == "uint8") return 1;
  if (t == "short" || t == "ushort" || t == "int16" || t == "uint16") return 2;
  if (t == "int" || t == "uint" || t == "float" || t == "int32" || t == "uint32" || t == "float32")
    return 4;
  if (t == "double" || t == "float64") return 8;
  return 0;
}
bool plyIntegerType(const std::string& t) {
  return plyScalarBytes(t) && t != "float" && t != "float32" && t != "double" && t != "float64";
}

// The header must be well formed (the reader trusts it: a vertex element
// without coordinates, or a face element without its index list, is not
// survived), and every element it declares needs some bytes of the body: in
// binary files the sizes of its scalar properties and of the count of each
// list, in text files two characters (a digit and a separator) per property.
bool checkPly(CheckedFile& f) {
  constexpr std::size_t kMaxHeader = 64 * 1024;
  GxVec<unsigned char> head;
  const std::size_t n = std::size_t(std::min<std::uint64_t>(f.size(), kMaxHeader));
  if (!f.read(0, n, head)) return false;
  const std::string text(reinterpret_cast<const char*>(head.data()), n);

  struct Element {
    std::string name;
    std::uint64_t count = 0, minBytes = 0;
    std::vector<std::string> scalars, lists;
    bool has(const std::vector<std::string>& v, const char* s) const {
      return std::find(v.begin(), v.end(), s) != v.end();
    }
  };
  std::vector<Element> elems;
  int format = -1;  // 0 text, 1 binary
  std::size_t pos = 0, bodyStart = 0;
  for (int iLine = 0;; ++iLine) {
    const std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) return f.corrupt("no end of the PLY header within %zu bytes", kMaxHeader);
    // Words apart by blanks; the reader knows no other white space (a
    // vertical tab before "end_header" keeps it searching for good).
    std::vector<std::string> tok;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    for (std::size_t i = pos; i < eol; ++i)
      if (!blank(text[i]) && !std::isprint(static_cast<unsigned char>(text[i])))
        return f.corrupt("bad character in PLY header line %d", iLine + 1);
    for (std::size_t i = pos; i < eol;) {
      while (i < eol && blank(text[i])) ++i;
      std::size_t j = i;
      while (j < eol && !blank(text[j])) ++j;
      if (j > i) tok.emplace_back(text, i, j - i);
      i = j;
    }
    pos = eol + 1;
    if (iLine == 0) {
      if (tok.size() != 1 || (tok[0] != "ply" && tok[0] != "PLY")) return f.corrupt("not a PLY file");
      continue;
    }
    if (tok.empty()) continue;
    const std::string& key = tok[0];
    if (key == "comment" || key == "obj_info") continue;
    if (key == "end_header" && tok.size() == 1) {
      bodyStart = pos;
      break;
    }
    if (key == "format" && tok.size() == 3 &&
        (tok[1] == "ascii" || tok[1] == "binary_little_endian" || tok[1] == "binary_big_endian")) {
      format = tok[1] == "ascii" ? 0 : 1;
    } else if (key == "element" && tok.size() == 3) {
      const char* c = tok[2].c_str();
      char* e = nullptr;
      errno = 0;
      const unsigned long long v = std::strtoull(c, &e, 10);
      if (*c == '-' || e == c || *e) return f.corrupt("element count '%s' in the PLY header", c);
      Element el;
      el.name = tok[1];
      el.count = errno == ERANGE ? kSaturated : std::uint64_t(v);
      if (el.count > f.size())
        return f.corrupt("the PLY header declares %s %s elements, more than the file holds", c, tok[1].c_str());
      elems.push_back(el);
    } else if (key == "property" && !elems.empty() && format >= 0 &&
               ((tok.size() == 3 && plyScalarBytes(tok[1])) ||
                (tok.size() == 5 && tok[1] == "list" && plyIntegerType(tok[2]) && plyIntegerType(tok[3])))) {
      Element& el = elems.back();
      const bool bList = tok.size() == 5;
      el.minBytes += format == 0 ? 2 : plyScalarBytes(tok[bList ? 2 : 1]);
      (bList ? el.lists : el.scalars).push_back(tok.back());
    } else {
      return f.corrupt("bad PLY header line %d", iLine + 1);
    }
  }
  std::uint64_t need = 0;
  for (const Element& el : elems) {
    if (el.count && el.name == "vertex" &&
        !(el.has(el.scalars, "x") && el.has(el.scalars, "y") && el.has(el.scalars, "z")))
      return f.corrupt("the PLY vertices have no x, y and z");
    if (el.count && el.name == "face" && !el.has(el.lists, "vertex_indices") && !el.has(el.lists, "vertex_index"))
      return f.corrupt("the PLY faces have no vertex index list");
    need = mulAdd(el.count, std::max<std::uint64_t>(el.minBytes, 1), need);
  }
  if (need > f.size() - bodyStart) return f.corrupt("the PLY header declares more data than the file holds");
  return true;
}

// ------------------------------------------------------------------ OFF

// The header "[ST][C][N][4][n]OFF [dim] nVertices nFaces nEdges": every
// vertex takes at least five characters ("0 0 0") and a separator, every
// face at least two.
bool checkOff(CheckedFile& f) {
  GxVec<unsigned char> head;
  const std::size_t n = std::size_t(std::min<std::uint64_t>(f.size(), 4096));
  if (!f.read(0, n, head)) return false;
  const char* p = reinterpret_cast<const char*>(head.data());
  const char* e = p + n;
  auto nextToken = [&](std::string& t) {
    for (;;) {
      while (p < e && std::isspace(static_cast<unsigned char>(*p))) ++p;
      if (p < e && *p == '#') {
        while (p < e && *p != '\n') ++p;
        continue;
      }
      break;
    }
    const char* s = p;
    while (p < e && !std::isspace(static_cast<unsigned char>(*p)) && *p != '#') ++p;
    t.assign(s, p);
    return !t.empty();
  };
  std::string t;
  if (!nextToken(t) || t.size() < 3 || t.compare(t.size() - 3, 3, "OFF") != 0)
    return true;  // no header the reader would take either: it reports the file
  if (t.size() >= 4 && t[t.size() - 4] == 'n' && !nextToken(t)) return true;  // dimension
  std::uint64_t counts[2];
  for (std::uint64_t& c : counts) {
    if (!nextToken(t)) return true;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(t.c_str(), &end, 10);
    if (t[0] == '-' || *end) return true;
    c = errno == ERANGE ? kSaturated : std::uint64_t(v);
  }
  if (mulAdd(counts[0], 6, mulAdd(counts[1], 2, 0)) > f.size() + 1)
    return f.corrupt("the OFF header declares %llu vertices and %llu faces, more than the file holds",
                     (unsigned long long)counts[0], (unsigned long long)counts[1]);
  return true;
}

// ------------------------------------------------------------------ glTF

bool checkJsonNesting(CheckedFile& f, const unsigned char* p, std::size_t n) {
  int depth = 0;
  bool bString = false, bEscape = false;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    if (bString) {
      if (bEscape)
        bEscape = false;
      else if (c == '\\')
        bEscape = true;
      else if (c == '"')
        bString = false;
    } else if (c == '"') {
      bString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > g_cGxModelMaxJsonNesting)
        return f.corrupt("JSON nested deeper than %d levels", g_cGxModelMaxJsonNesting);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

// The children of every node, from a glTF 2.0 node array or a glTF 1.0 node
// dictionary. Children that name no node are left out (the reader reports
// them).
bool nodeChildren(const nlohmann::json& nodes, std::vector<std::vector<std::size_t>>& children) {
  if (nodes.is_array()) {
    children.resize(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      auto it = nodes[i].is_object() ? nodes[i].find("children") : nodes[i].end();
      if (!nodes[i].is_object() || it == nodes[i].end() || !it->is_array()) continue;
      for (const auto& c : *it)
        if (c.is_number_unsigned() && c.get<std::uint64_t>() < nodes.size())
          children[i].push_back(std::size_t(c.get<std::uint64_t>()));
    }
    return true;
  }
  if (nodes.is_object()) {
    std::vector<std::string> names;
    for (auto it = nodes.begin(); it != nodes.end(); ++it) names.push_back(it.key());
    children.resize(names.size());
    std::size_t i = 0;
    for (auto it = nodes.begin(); it != nodes.end(); ++it, ++i) {
      if (!it->is_object()) continue;
      auto ch = it->find("children");
      if (ch == it->end() || !ch->is_array()) continue;
      for (const auto& c : *ch) {
        if (!c.is_string()) continue;
        auto k = nodes.find(c.get<std::string>());
        if (k != nodes.end()) children[i].push_back(std::size_t(std::distance(nodes.begin(), k)));
      }
    }
  }
  return true;
}

// Depth and expanded size of the node graph, found without recursion: the
// reader builds one node per path, so a node shared by several parents
// counts once for each.
bool checkNodeGraph(CheckedFile& f, const std::vector<std::vector<std::size_t>>& children) {
  const std::size_t n = children.size();
  std::vector<unsigned char> state(n, 0);  // 0 new, 1 on the walk, 2 done
  std::vector<std::uint64_t> depth(n, 0), size(n, 0);
  std::vector<std::pair<std::size_t, std::size_t>> stack;  // node, next child
  for (std::size_t root = 0; root < n; ++root) {
    if (state[root]) continue;
    stack.emplace_back(root, 0);
    state[root] = 1;
    while (!stack.empty()) {
      auto& [v, k] = stack.back();
      if (k < children[v].size()) {
        const std::size_t c = children[v][k++];
        if (state[c] == 1) return f.corrupt("the node hierarchy has a cycle");
        if (state[c] == 0) {
          state[c] = 1;
          stack.emplace_back(c, 0);
        }
        continue;
      }
      std::uint64_t d = 0, s = 1;
      for (std::size_t c : children[v]) {
        d = std::max(d, depth[c]);
        s = s > kSaturated - size[c] ? kSaturated : s + size[c];
      }
      depth[v] = d + 1;
      size[v] = s;
      state[v] = 2;
      if (depth[v] > std::uint64_t(GxModelImportOptions::_cMaxHierarchyDepth))
        return f.fail("node hierarchy deeper than %d levels", GxModelImportOptions::_cMaxHierarchyDepth);
      if (size[v] > GxModelImportOptions::_cMaxHierarchyNodes)
        return f.fail("node hierarchy expands to more than %llu nodes",
                      (unsigned long long)GxModelImportOptions::_cMaxHierarchyNodes);
      stack.pop_back();
    }
  }
  return true;
}

bool checkGltfJson(CheckedFile& f, const unsigned char* p, std::size_t n) {
  if (!checkJsonNesting(f, p, n)) return false;
  const nlohmann::json doc = nlohmann::json::parse(p, p + n, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return f.corrupt("invalid glTF JSON");
  std::uint64_t bufferBytes = 0;
  auto buffers = doc.find("buffers");
  if (buffers != doc.end() && (buffers->is_array() || buffers->is_object()))
    for (const auto& b : *buffers) {
      if (!b.is_object()) continue;
      auto len = b.find("byteLength");
      if (len == b.end() || !len->is_number()) continue;
      const double d = len->get<double>();
      if (!(d >= 0) || d > double(f.options()._uMaxFileBytes))
        bufferBytes = kSaturated;
      else
        bufferBytes = mulAdd(1, std::uint64_t(d), bufferBytes);
    }
  if (bufferBytes > f.options()._uMaxFileBytes)
    return f.fail("too large: its buffers declare more than %llu bytes",
                  (unsigned long long)f.options()._uMaxFileBytes);
  auto nodes = doc.find("nodes");
  if (nodes == doc.end()) return true;
  std::vector<std::vector<std::size_t>> children;
  nodeChildren(*nodes, children);
  return checkNodeGraph(f, children);
}

bool checkGltf(CheckedFile& f) {
  GxVec<unsigned char> text;
  return f.read(0, std::size_t(f.size()), text) && checkGltfJson(f, text.data(), text.length());
}

// A GLB container: a 12-byte header (magic, version, total length) and
// chunks of 8-byte headers (length, type); version 1 has a 20-byte header
// with the length of its JSON content instead.
bool checkGlb(CheckedFile& f) {
  GxVec<unsigned char> hdr;
  if (f.size() < 20) return f.corrupt("truncated GLB header");
  if (!f.read(0, 20, hdr)) return false;
  if (std::memcmp(hdr.data(), "glTF", 4) != 0) return f.corrupt("not a GLB file");
  const std::uint32_t version = le32(hdr.data() + 4), length = le32(hdr.data() + 8);
  if (length != f.size())
    return f.corrupt("the GLB header gives a length of %u bytes, the file has %llu", length,
                     (unsigned long long)f.size());
  std::uint64_t jsonOffset, jsonLength;
  if (version == 1) {
    jsonOffset = 20;
    jsonLength = le32(hdr.data() + 12);
    if (jsonLength > f.size() - jsonOffset) return f.corrupt("the GLB content exceeds the file");
  } else {
    jsonOffset = 20;
    jsonLength = le32(hdr.data() + 12);
    if (le32(hdr.data() + 16) != 0x4E4F534Au) return f.corrupt("the first GLB chunk is not JSON");
    // Walk all chunks: each must lie within the file.
    std::uint64_t off = 12;
    GxVec<unsigned char> ch;
    while (off < f.size()) {
      if (f.size() - off < 8) return f.corrupt("truncated GLB chunk header");
      if (!f.read(off, 8, ch)) return false;
      const std::uint64_t len = le32(ch.data());
      if (len > f.size() - off - 8) return f.corrupt("a GLB chunk exceeds the file");
      off += 8 + len;
    }
  }
  GxVec<unsigned char> json;
  return f.read(jsonOffset, std::size_t(jsonLength), json) &&
         checkGltfJson(f, json.data(), json.length());
}

// ------------------------------------------------------------------ 3MF

// A 3MF file is a zip package; the reader unpacks each part into memory at
// the size the zip directory gives, so the sizes are summed from there. The
// package must hold its relationships and a model part.
bool check3mf(CheckedFile& f) {
  constexpr std::size_t kEocd = 22;
  if (f.size() < kEocd) return f.corrupt("not a zip package");
  const std::size_t nTail = std::size_t(std::min<std::uint64_t>(f.size(), 0xFFFF + kEocd));
  GxVec<unsigned char> tail;
  if (!f.read(f.size() - nTail, nTail, tail)) return false;
  std::size_t e = nTail - kEocd + 1;
  while (e-- > 0)
    if (le32(tail.data() + e) == 0x06054B50u) break;
  if (e == std::size_t(-1)) return f.corrupt("not a zip package");
  const unsigned char* eocd = tail.data() + e;
  const std::uint64_t nEntries = le16(eocd + 10), cdSize = le32(eocd + 12), cdOffset = le32(eocd + 16);
  if (nEntries == 0xFFFF || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu)
    return f.fail("too large: zip64 packages are not read");
  if (cdOffset > f.size() || cdSize > f.size() - cdOffset)
    return f.corrupt("the zip directory exceeds the file");
  GxVec<unsigned char> cd;
  if (!f.read(cdOffset, std::size_t(cdSize), cd)) return false;
  std::uint64_t unpacked = 0;
  bool bRels = false, bModel = false;
  std::size_t p = 0;
  for (std::uint64_t i = 0; i < nEntries; ++i) {
    if (cdSize - p < 46 || le32(cd.data() + p) != 0x02014B50u) return f.corrupt("bad zip directory");
    const std::uint32_t usize = le32(cd.data() + p + 24);
    if (usize == 0xFFFFFFFFu) return f.fail("too large: zip64 packages are not read");
    unpacked += usize;
    const std::size_t nameLen = le16(cd.data() + p + 28);
    const std::size_t next = p + 46 + nameLen + le16(cd.data() + p + 30) + le16(cd.data() + p + 32);
    if (next > cdSize) return f.corrupt("bad zip directory");
    const std::string name(reinterpret_cast<const char*>(cd.data() + p + 46), nameLen);
    bRels = bRels || name == "_rels/.rels";
    bModel = bModel || (name.size() > 6 && name.compare(name.size() - 6, 6, ".model") == 0);
    p = next;
  }
  // The reader fails an internal check on a package without its model.
  if (!bRels || !bModel) return f.corrupt("the 3MF package has no model part");
  if (unpacked > f.options()._uMaxFileBytes)
    return f.fail("too large: its parts unpack to %llu bytes, the limit is %llu bytes",
                  (unsigned long long)unpacked, (unsigned long long)f.options()._uMaxFileBytes);
  return true;
}

}  // namespace

bool gxCheckModelFile(const char* path, GxModelFormat format, const GxModelImportOptions& options) {
  CheckedFile f(path, options);
  if (!f.open()) return false;
  try {
    switch (format) {
      case GxModelFormat::Ply:
        return checkPly(f);
      case GxModelFormat::Off:
        return checkOff(f);
      case GxModelFormat::Gltf:
        return checkGltf(f);
      case GxModelFormat::Glb:
        return checkGlb(f);
      case GxModelFormat::ThreeMf:
        return check3mf(f);
      default:
        return true;
    }
  } catch (const std::bad_alloc&) {
    return gxModelFileError(kClass, kOp, 20, path, "out of memory while checking the file");
  } catch (const std::exception& ex) {
    return f.corrupt("%s", ex.what());
  }
}
