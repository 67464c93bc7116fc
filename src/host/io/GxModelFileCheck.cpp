/*
 * Examines a model file ahead of the reader and refuses, with an error record, input that the
 * reader cannot cope with or that exceeds the limits. gxCheckModelFile opens the file through
 * CheckedFile and picks the check by format: glTF text and the JSON of a GLB both end in
 * checkGltfJson, 3MF goes through its zip directory and XML parts, and other formats get only the
 * tests made on opening. In the glTF chain the nesting scan comes before parsing, and
 * checkGltfMeshes validates accessors before primitives rely on them. The first failure ends the
 * check.
 */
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
#include "host/io/GxModelZip.h"

namespace {

const char* const kClass = "GxModelImport";
const char* const kOp = "gxImportModel";
constexpr std::uint64_t kSaturated = ~std::uint64_t(0);

// a*b + c without overflow (saturating).
std::uint64_t mulAdd(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  // Dividing instead of multiplying keeps the test itself from overflowing. Since c counts too, a
  // sum already at kSaturated stays there, and mulAdd(1, x, y) serves as a saturating x + y.
  if (b && a > (kSaturated - c) / b) return kSaturated;
  return a * b + c;
}

// Assembled byte by byte, so it works at unaligned addresses and on hosts of either byte order.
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

  // Tests with stat before fopen, so a directory, pipe or device is refused without being opened,
  // and the size limit applies before any content is read. The size stored here bounds later
  // reads.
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
    // Written as a subtraction because offset + n could wrap; the first test keeps _uSize - offset
    // from going below zero.
    if (offset > _uSize || n > _uSize - offset) return corrupt("truncated");
    if (!out.setLength(n)) return GxErrorState::rethrowError();
    if (std::fseek(_f, long(offset), SEEK_SET) != 0 || std::fread(out.data(), 1, n, _f) != n)
      return fail("cannot be read (%s)", std::ferror(_f) ? std::strerror(errno) : "truncated");
    return true;
  }

  std::uint64_t size() const { return _uSize; }
  const char* path() const { return _path; }
  const GxModelImportOptions& options() const { return _opt; }

  // Always returns false, so a check can end with return f.fail(...). Used for limits and I/O
  // trouble, while corrupt marks malformed content by its prefix.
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

// ------------------------------------------------------------------ glTF

bool checkJsonNesting(CheckedFile& f, const unsigned char* p, std::size_t n) {
  // Scans the raw bytes, so the limit holds before a tree is built. Brackets inside strings do not
  // count: in {"a":"\"[["} the escaped quote keeps the string open and the depth peaks at 1.
  // Unbalanced brackets are left for the parser to reject.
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
  // glTF 2.0 names children by index; negative or fractional numbers are not unsigned and drop out
  // with those past the end.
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
    // A node's number is its position in the dictionary's iteration order, the same that
    // std::distance gives for a child's name below, so both sides agree.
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
  // Depth-first walk with its own stack, so a long chain of nodes cannot exhaust the call stack. A
  // node is finished after its children, when their depth and size are known. Example: node 0 has
  // children 1 and 2, and both have child 3; the sizes are 1 for node 3, 2 for nodes 1 and 2, and
  // 1 + 2 + 2 = 5 for node 0, whose depth is 3.
  const std::size_t n = children.size();
  std::vector<unsigned char> state(n, 0);  // 0 new, 1 on the walk, 2 done
  std::vector<std::uint64_t> depth(n, 0), size(n, 0);
  std::vector<std::pair<std::size_t, std::size_t>> stack;  // node, next child
  for (std::size_t root = 0; root < n; ++root) {
    // Starting from every unfinished node also reaches cycles that no root leads to.
    if (state[root]) continue;
    stack.emplace_back(root, 0);
    state[root] = 1;
    while (!stack.empty()) {
      auto& [v, k] = stack.back();
      if (k < children[v].size()) {
        // The index advances before the push: emplace_back may move the stack's storage, after
        // which v and k no longer refer to anything valid. The loop therefore fetches them anew.
        const std::size_t c = children[v][k++];
        // A child still on the walk is an ancestor of v, or v itself.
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
        // A chain in which each node lists the next one twice has sizes 1, 3, 7, 15 from the
        // bottom up, so few nodes can expand to a huge tree.
        s = s > kSaturated - size[c] ? kSaturated : s + size[c];
      }
      depth[v] = d + 1;
      size[v] = s;
      state[v] = 2;
      if (depth[v] > std::uint64_t(GxModelImportOptions::_cMaxHierarchyDepth))
        return f.fail("node hierarchy deeper than %d levels",
                      GxModelImportOptions::_cMaxHierarchyDepth);
      if (size[v] > GxModelImportOptions::_cMaxHierarchyNodes)
        return f.fail("node hierarchy expands to more than %llu nodes",
                      (unsigned long long)GxModelImportOptions::_cMaxHierarchyNodes);
      stack.pop_back();
    }
  }
  return true;
}

// The bytes of a glTF buffer: the GLB's binary chunk, a base64 data URI or
// a regular file beside the model (within the size limit); empty when none
// of these can be had (the reader then fails to load it as well).
std::string gltfBuffer(CheckedFile& f, const nlohmann::json& b, std::size_t i,
                       const std::string& bin) {
  auto uri = b.find("uri");
  // Only buffer 0 may do without a URI: it then stands for the GLB's binary chunk, which is empty
  // for a glTF text file.
  if (uri == b.end() || !uri->is_string()) return i == 0 ? bin : std::string();
  const std::string u = uri->get<std::string>();
  if (u.compare(0, 5, "data:") == 0) {
    const std::size_t comma = u.find(',');
    if (comma == std::string::npos || u.rfind(";base64", comma) == std::string::npos)
      return std::string();
    std::string out;
    // acc collects six bits per character and gives up a byte whenever eight are there; older bits
    // shift out at the top. "AQID" has the values 0, 16, 8, 3: after Q there are 12 bits and byte
    // 1 comes out, after I 10 bits and byte 2, after D 8 bits and byte 3.
    unsigned acc = 0;
    int nBits = 0;
    for (std::size_t k = comma + 1; k < u.size(); ++k) {
      const char c = u[k];
      int v = c >= 'A' && c <= 'Z'   ? c - 'A'
              : c >= 'a' && c <= 'z' ? c - 'a' + 26
              : c >= '0' && c <= '9' ? c - '0' + 52
              : c == '+'             ? 62
              : c == '/'             ? 63
                                     : -1;
      if (v < 0) continue;
      acc = (acc << 6) | unsigned(v);
      nBits += 6;
      if (nBits >= 8) {
        nBits -= 8;
        out.push_back(char((acc >> nBits) & 0xFF));
      }
    }
    return out;
  }
  std::string dir = f.path();
  // Keeps the slash: "models/a.gltf" gives "models/". A bare file name gives an empty directory,
  // so the URI is then relative to the working directory.
  const std::size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
  const std::string file = dir + u;
  struct stat st;
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      std::uint64_t(st.st_size) > f.options()._uMaxFileBytes)
    return std::string();
  std::FILE* fp = std::fopen(file.c_str(), "rb");
  if (!fp) return std::string();
  std::string out(std::size_t(st.st_size), '\0');
  const bool ok = std::fread(out.data(), 1, out.size(), fp) == out.size();
  std::fclose(fp);
  return ok ? out : std::string();
}

// "data:[type];base64,<base64>" with only the base64 alphabet, padding at
// the end and a length a multiple of 4. The reader keeps the offsets of the
// parts of a data URI in single signed bytes: its data must begin within
// the first 127 characters.
bool validBase64DataUri(const std::string& u) {
  const std::size_t comma = u.find(',');
  // 12 is the length of "data:;base64", the shortest prefix, and the test also keeps comma - 7
  // from wrapping. The last comma position accepted is 125, so the data starts at index 126 at the
  // latest.
  if (comma == std::string::npos || comma < 12 || comma >= 126 ||
      u.compare(comma - 7, 7, ";base64") != 0)
    return false;
  const std::size_t n = u.size() - comma - 1;
  if (n % 4 != 0) return false;
  for (std::size_t k = comma + 1; k < u.size(); ++k) {
    const char c = u[k];
    const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '/';
    if (alpha) continue;
    // An = may stand last, or second to last when another = follows: "AA==" passes, "A=A=" does
    // not.
    if (c == '=' && (k + 1 == u.size() || (k + 2 == u.size() && u[k + 1] == '='))) continue;
    return false;
  }
  return true;
}

// A missing key gives dflt; a value that is not an unsigned integer gives kSaturated, which
// callers can test for. A caller that must tell the two apart passes kSaturated - 1 as dflt.
std::uint64_t jsonUInt(const nlohmann::json& o, const char* key, std::uint64_t dflt) {
  auto it = o.find(key);
  if (it == o.end()) return dflt;
  return it->is_number_unsigned() ? it->get<std::uint64_t>() : kSaturated;
}

// What the reader trusts of meshes and accessors: primitive modes and
// component types within their enumerations, enough vertices for the mode,
// accessors within their buffer views and views within their buffers, and
// vertex numbers within the primitive's vertices.
bool checkGltfMeshes(CheckedFile& f, const nlohmann::json& doc, const std::string& bin) {
  static const nlohmann::json kEmpty = nlohmann::json::array();
  // A key that is absent or not an array reads as an empty list, so indices into it fail the range
  // tests.
  auto arr = [&](const char* key) -> const nlohmann::json& {
    auto it = doc.find(key);
    return it != doc.end() && it->is_array() ? *it : kEmpty;
  };
  const nlohmann::json& meshes = arr("meshes");
  const nlohmann::json& accessors = arr("accessors");
  const nlohmann::json& views = arr("bufferViews");
  const nlohmann::json& buffers = arr("buffers");
  // glTF 1.0 keeps these in dictionaries; its reader checks them itself.
  // Anything else is read as glTF 2.0.
  auto asset = doc.find("asset");
  if (meshes.empty() || (asset != doc.end() && asset->is_object() && asset->contains("version") &&
                         (*asset)["version"].is_string() &&
                         (*asset)["version"].get<std::string>().compare(0, 1, "1") == 0))
    return true;
  // Buffers are fetched on first use by an index accessor and kept, so a buffer shared by many
  // primitives is loaded once; loaded also remembers a fetch that gave nothing.
  std::vector<std::string> data(buffers.size());
  std::vector<bool> loaded(buffers.size(), false);
  // 0 stands for an unknown component type, as 0 does in typeComponents for an unknown type name;
  // the loop below refuses both.
  auto componentBytes = [](std::uint64_t t) -> unsigned {
    return t == 5120 || t == 5121 ? 1 : t == 5122 || t == 5123 ? 2 : t == 5125 || t == 5126 ? 4 : 0;
  };
  auto typeComponents = [](const std::string& t) -> unsigned {
    return t == "SCALAR" ? 1
           : t == "VEC2" ? 2
           : t == "VEC3" ? 3
           : t == "VEC4" ? 4
           : t == "MAT2" ? 4
           : t == "MAT3" ? 9
           : t == "MAT4" ? 16
                         : 0;
  };
  // Runs over all accessors before any primitive is looked at: the primitive loop indexes views
  // and buffers by these numbers without testing them all again.
  for (std::size_t a = 0; a < accessors.size(); ++a) {
    const nlohmann::json& acc = accessors[a];
    if (!acc.is_object()) return f.corrupt("accessor %zu is not an object", a);
    const std::uint64_t ct = jsonUInt(acc, "componentType", kSaturated);
    if (!componentBytes(ct))
      return f.corrupt("accessor %zu has component type %lld", a,
                       (long long)(ct == kSaturated ? -1 : ct));
    auto type = acc.find("type");
    if (type == acc.end() || !type->is_string() || !typeComponents(type->get<std::string>()))
      return f.corrupt("accessor %zu has no known type", a);
    if (acc.contains("sparse")) return f.corrupt("accessor %zu is sparse (not read)", a);
    const std::uint64_t count = jsonUInt(acc, "count", kSaturated);
    // For an accessor without a buffer view this is the only limit on its count, since the loop
    // moves on before the layout tests.
    if (count == kSaturated || count > f.options()._uMaxFileBytes)
      return f.corrupt("accessor %zu has a bad count", a);
    // Absent and malformed differ here: kSaturated - 1 means no buffer view, while a malformed
    // number gives kSaturated and fails the range test below.
    const std::uint64_t iView = jsonUInt(acc, "bufferView", kSaturated - 1);
    if (iView == kSaturated - 1) continue;  // zeros
    if (iView >= views.size() || !views[iView].is_object())
      return f.corrupt("accessor %zu names no buffer view", a);
    const nlohmann::json& view = views[iView];
    const std::uint64_t elem =
        std::uint64_t(componentBytes(ct)) * typeComponents(type->get<std::string>());
    const std::uint64_t stride = jsonUInt(view, "byteStride", elem),
                        viewLen = jsonUInt(view, "byteLength", kSaturated);
    const std::uint64_t accOff = jsonUInt(acc, "byteOffset", 0);
    // The last element needs only its own bytes, not a full stride: 3 elements of 12 bytes at
    // stride 16 and offset 4 need 2 * 16 + 4 + 12 = 48 bytes. A missing byteLength is refused, and
    // so is a stride below the element size, which would make elements overlap.
    if (stride == kSaturated || viewLen == kSaturated || accOff == kSaturated || stride < elem ||
        (count && mulAdd(count - 1, stride, mulAdd(1, accOff, elem)) > viewLen))
      return f.corrupt("accessor %zu exceeds its buffer view", a);
    const std::uint64_t iBuf = jsonUInt(view, "buffer", kSaturated),
                        viewOff = jsonUInt(view, "byteOffset", 0);
    if (iBuf >= buffers.size() || viewOff == kSaturated)
      return f.corrupt("buffer view %llu names no buffer", (unsigned long long)iView);
    const std::uint64_t bufLen = jsonUInt(buffers[iBuf], "byteLength", kSaturated);
    if (mulAdd(1, viewOff, viewLen) > bufLen)
      return f.corrupt("buffer view %llu exceeds its buffer", (unsigned long long)iView);
  }
  // Vertices a primitive of each mode needs at the least.
  const std::uint64_t kMinVertices[] = {1, 2, 2, 2, 3, 3, 3};
  const char* const kModes[] = {"points",    "lines",          "line loop",   "line strip",
                                "triangles", "triangle strip", "triangle fan"};
  for (std::size_t m = 0; m < meshes.size(); ++m) {
    auto prims = meshes[m].is_object() ? meshes[m].find("primitives") : meshes[m].end();
    if (!meshes[m].is_object() || prims == meshes[m].end() || !prims->is_array()) continue;
    for (std::size_t p = 0; p < prims->size(); ++p) {
      const nlohmann::json& prim = (*prims)[p];
      if (!prim.is_object()) return f.corrupt("primitive %zu of mesh %zu is not an object", p, m);
      std::uint64_t mode = 4;
      if (auto it = prim.find("mode"); it != prim.end()) {
        // Bounds the mode to 0 to 6, the range of kMinVertices and kModes. An unsigned value too
        // large for int64 turns negative in the conversion and is refused as well.
        if (!it->is_number_integer() || it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > 6)
          return f.corrupt("primitive %zu of mesh %zu has mode %s", p, m, it->dump().c_str());
        mode = it->get<std::uint64_t>();
      }
      auto attrs = prim.find("attributes");
      if (attrs == prim.end() || !attrs->is_object())
        return f.corrupt("primitive %zu of mesh %zu has no attributes", p, m);
      const std::uint64_t iPos = jsonUInt(*attrs, "POSITION", kSaturated);
      if (iPos >= accessors.size())
        return f.corrupt("primitive %zu of mesh %zu has no positions", p, m);
      const std::uint64_t nVtx = jsonUInt(accessors[iPos], "count", 0);
      // Every attribute, POSITION included, must have as many elements as there are positions,
      // because one vertex number addresses them all.
      for (auto it = attrs->begin(); it != attrs->end(); ++it) {
        const std::uint64_t ia = it->is_number_unsigned() ? it->get<std::uint64_t>() : kSaturated;
        if (ia >= accessors.size() || jsonUInt(accessors[ia], "count", 0) != nVtx)
          return f.corrupt("attribute %s of primitive %zu of mesh %zu does not match its positions",
                           it.key().c_str(), p, m);
      }
      const std::uint64_t iIdx = jsonUInt(prim, "indices", kSaturated - 1);
      // Vertices the primitive is built from: the index count when it is indexed, otherwise the
      // vertex count.
      std::uint64_t nUsed = nVtx;
      if (iIdx != kSaturated - 1) {
        if (iIdx >= accessors.size())
          return f.corrupt("primitive %zu of mesh %zu names no index accessor", p, m);
        const nlohmann::json& acc = accessors[iIdx];
        nUsed = jsonUInt(acc, "count", 0);
        const std::uint64_t ct = jsonUInt(acc, "componentType", 0);
        if ((ct != 5121 && ct != 5123 && ct != 5125) ||
            acc.value("type", std::string()) != "SCALAR")
          return f.corrupt("the indices of primitive %zu of mesh %zu are not unsigned integers", p,
                           m);
        const std::uint64_t iView = jsonUInt(acc, "bufferView", kSaturated);
        if (iView >= views.size())
          return f.corrupt("the indices of primitive %zu of mesh %zu have no buffer view", p, m);
        const nlohmann::json& view = views[iView];
        // In range: the accessor loop has tested the buffer number of each view that an accessor
        // names.
        const std::uint64_t iBuf = jsonUInt(view, "buffer", 0);
        if (!loaded[iBuf]) {
          data[iBuf] = gltfBuffer(f, buffers[iBuf], iBuf, bin);
          loaded[iBuf] = true;
        }
        const std::string& buf = data[iBuf];
        const unsigned cb = componentBytes(ct);
        const std::uint64_t stride = jsonUInt(view, "byteStride", cb);
        const std::uint64_t off = jsonUInt(view, "byteOffset", 0) + jsonUInt(acc, "byteOffset", 0);
        // Without the bytes the vertex numbers stay unread, and the file is not refused for that
        // here.
        if (!buf.empty()) {
          // Measured against the bytes actually loaded, which may be fewer than the buffer
          // declares. Three 16-bit indices packed at offset 0 need 2 * 2 + 2 = 6 bytes.
          if (nUsed && mulAdd(nUsed - 1, stride, off + cb) > buf.size())
            return f.corrupt("the indices of primitive %zu of mesh %zu exceed their buffer", p, m);
          for (std::uint64_t k = 0; k < nUsed; ++k) {
            const unsigned char* q =
                reinterpret_cast<const unsigned char*>(buf.data()) + off + k * stride;
            const std::uint64_t v = cb == 1 ? q[0] : cb == 2 ? le16(q) : le32(q);
            if (v >= nVtx)
              return f.corrupt("primitive %zu of mesh %zu names vertex %llu of %llu", p, m,
                               (unsigned long long)v, (unsigned long long)nVtx);
          }
        }
      }
      // For an indexed primitive the indices are counted, not the vertices: mode 4 with 2 indices
      // is refused even if there are 100 positions.
      if (nUsed < kMinVertices[mode])
        return f.corrupt("a %s (primitive %zu of mesh %zu) of %llu vertices", kModes[mode], p, m,
                         (unsigned long long)nUsed);
    }
  }
  return true;
}

// The order matters: nesting is bounded before parsing, and the declared buffer sizes and data
// URIs are tested before checkGltfMeshes loads or decodes any buffer. bin is the GLB's binary
// chunk, empty for a text file. A document without nodes passes without the graph walk.
bool checkGltfJson(CheckedFile& f, const unsigned char* p, std::size_t n, const std::string& bin) {
  if (!checkJsonNesting(f, p, n)) return false;
  // With exceptions switched off, a syntax error gives a discarded value instead of a throw.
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
      // Written as !(d >= 0) so that NaN is caught too. Out-of-range values never reach the cast,
      // where converting them to an integer would be undefined; a saturated sum stays saturated
      // through later buffers.
      if (!(d >= 0) || d > double(f.options()._uMaxFileBytes))
        bufferBytes = kSaturated;
      else
        bufferBytes = mulAdd(1, std::uint64_t(d), bufferBytes);
    }
  if (bufferBytes > f.options()._uMaxFileBytes)
    return f.fail("too large: its buffers declare more than %llu bytes",
                  (unsigned long long)f.options()._uMaxFileBytes);
  // Data URIs of buffers and images: the reader loses what it holds on a
  // base64 text it cannot decode.
  for (const char* key : {"buffers", "images"}) {
    auto arr = doc.find(key);
    if (arr == doc.end() || !(arr->is_array() || arr->is_object())) continue;
    for (const auto& item : *arr) {
      if (!item.is_object()) continue;
      auto uri = item.find("uri");
      if (uri == item.end() || !uri->is_string()) continue;
      const std::string& u = uri->get_ref<const std::string&>();
      if (u.compare(0, 5, "data:") != 0) continue;
      if (!validBase64DataUri(u))
        return f.corrupt("a data URI of the %s is not base64 data the reader can decode", key);
    }
  }
  if (!checkGltfMeshes(f, doc, bin)) return false;
  auto nodes = doc.find("nodes");
  if (nodes == doc.end()) return true;
  std::vector<std::vector<std::size_t>> children;
  nodeChildren(*nodes, children);
  return checkNodeGraph(f, children);
}

bool checkGltf(CheckedFile& f) {
  GxVec<unsigned char> text;
  return f.read(0, std::size_t(f.size()), text) &&
         checkGltfJson(f, text.data(), text.length(), std::string());
}

// A GLB container: a 12-byte header (magic, version, total length) and
// chunks of 8-byte headers (length, type); version 1 has a 20-byte header
// with the length of its JSON content instead.
bool checkGlb(CheckedFile& f) {
  GxVec<unsigned char> hdr;
  // 20 bytes cover the 12-byte header and the first chunk's 8-byte header, or the whole version 1
  // header; the JSON begins at offset 20 in either case.
  if (f.size() < 20) return f.corrupt("truncated GLB header");
  if (!f.read(0, 20, hdr)) return false;
  if (std::memcmp(hdr.data(), "glTF", 4) != 0) return f.corrupt("not a GLB file");
  const std::uint32_t version = le32(hdr.data() + 4), length = le32(hdr.data() + 8);
  if (length != f.size())
    return f.corrupt("the GLB header gives a length of %u bytes, the file has %llu", length,
                     (unsigned long long)f.size());
  std::uint64_t jsonOffset, jsonLength;
  std::string bin;
  if (version == 1) {
    jsonOffset = 20;
    jsonLength = le32(hdr.data() + 12);
    if (jsonLength > f.size() - jsonOffset) return f.corrupt("the GLB content exceeds the file");
  } else {
    jsonOffset = 20;
    // Not yet compared with the file size: the walk below begins again at this first chunk and
    // does that.
    jsonLength = le32(hdr.data() + 12);
    if (le32(hdr.data() + 16) != 0x4E4F534Au) return f.corrupt("the first GLB chunk is not JSON");
    // Walk all chunks: each must lie within the file.
    std::uint64_t off = 12;
    GxVec<unsigned char> ch;
    for (int iChunk = 0; off < f.size(); ++iChunk) {
      if (f.size() - off < 8) return f.corrupt("truncated GLB chunk header");
      if (!f.read(off, 8, ch)) return false;
      const std::uint64_t len = le32(ch.data());
      if (len > f.size() - off - 8) return f.corrupt("a GLB chunk exceeds the file");
      // Only a binary chunk in second place is kept; others are merely tested for size.
      if (iChunk == 1 && le32(ch.data() + 4) == 0x004E4942u) {
        GxVec<unsigned char> b;
        if (!f.read(off + 8, std::size_t(len), b)) return false;
        bin.assign(reinterpret_cast<const char*>(b.data()), b.length());
      }
      off += 8 + len;
    }
  }
  GxVec<unsigned char> json;
  return f.read(jsonOffset, std::size_t(jsonLength), json) &&
         checkGltfJson(f, json.data(), json.length(), bin);
}

// ------------------------------------------------------------------ 3MF

// A 3MF file is a zip package. The reader loses what it has allocated when
// its package reader fails (an entry that does not unpack, a relationship
// naming a part that is not there), so the whole package is read here
// first: a well-formed directory without zip64 or repeated names, the
// unpacked sizes within the limit, every entry unpacking to its size and
// CRC-32, the root relationship (the first of the 3D model type in
// _rels/.rels) naming a part of the package, and that part and the
// relationships plain well-formed XML.
bool check3mf(CheckedFile& f) {
  GxVec<unsigned char> bytes;
  if (!f.read(0, std::size_t(f.size()), bytes)) return false;
  std::vector<GxZipEntry> entries;
  std::string why;
  if (!gxZipDirectory(bytes.data(), bytes.length(), entries, why)) {
    if (why.find("zip64") != std::string::npos) return f.fail("too large: %s", why.c_str());
    return f.corrupt("%s", why.c_str());
  }
  std::uint64_t unpacked = 0;
  for (const GxZipEntry& z : entries) unpacked += z.size;
  if (unpacked > f.options()._uMaxFileBytes)
    return f.fail("too large: its parts unpack to %llu bytes, the limit is %llu bytes",
                  (unsigned long long)unpacked, (unsigned long long)f.options()._uMaxFileBytes);
  const GxZipEntry* pRels = nullptr;
  for (const GxZipEntry& z : entries) {
    if (z.name == "_rels/.rels") pRels = &z;
    // The content is thrown away; extracting shows whether the entry unpacks. The parts that are
    // needed later are extracted again.
    std::string content;
    if (!gxZipExtract(bytes.data(), bytes.length(), z, f.options()._uMaxFileBytes, content, why))
      return f.corrupt("%s", why.c_str());
  }
  if (!pRels) return f.corrupt("the 3MF package has no model part (no _rels/.rels)");
  std::string rels, model;
  std::vector<GxXmlElement> elements;
  if (!gxZipExtract(bytes.data(), bytes.length(), *pRels, f.options()._uMaxFileBytes, rels, why) ||
      !gxPlainXml(rels, &elements, why))
    return f.corrupt("_rels/.rels: %s", why.c_str());
  const std::string* pTarget = nullptr;
  if (elements.empty() || elements[0].name != "Relationships")
    return f.corrupt("_rels/.rels holds no relationships");
  // Stops at the first 3D model relationship; an incomplete one ahead of it is refused, one after
  // it is not looked at.
  for (const GxXmlElement& e : elements) {
    if (e.name != "Relationship") continue;
    const std::string *id = e.attribute("Id"), *type = e.attribute("Type"),
                      *target = e.attribute("Target");
    if (!id || !type || !target || id->empty() || target->empty())
      return f.corrupt("_rels/.rels holds an incomplete relationship");
    if (*type == "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel") {
      pTarget = target;
      break;
    }
  }
  if (!pTarget) return f.corrupt("the 3MF package has no model part (no 3D model relationship)");
  std::string name = *pTarget;
  // A target may begin with a slash that the zip entry's name lacks: "/3D/a.model" becomes
  // "3D/a.model". At most two slashes go.
  for (int k = 0; k < 2 && !name.empty() && name[0] == '/'; ++k) name.erase(0, 1);
  const GxZipEntry* pModel = nullptr;
  for (const GxZipEntry& z : entries)
    if (z.name == name) pModel = &z;
  if (!pModel || name.find('\\') != std::string::npos)
    return f.corrupt("the 3MF package has no model part '%s', which its relationship names",
                     name.c_str());
  if (!gxZipExtract(bytes.data(), bytes.length(), *pModel, f.options()._uMaxFileBytes, model,
                    why) ||
      !gxPlainXml(model, nullptr, why))
    return f.corrupt("%s: %s", name.c_str(), why.c_str());
  return true;
}

}  // namespace

bool gxCheckModelFile(const char* path, GxModelFormat format, const GxModelImportOptions& options) {
  CheckedFile f(path, options);
  if (!f.open()) return false;
  // The JSON library, strings and vectors report failure by exceptions, which end here as error
  // records. bad_alloc is caught first because it is itself a std::exception, and it gets its own
  // severity.
  try {
    switch (format) {
      case GxModelFormat::Gltf:
        return checkGltf(f);
      case GxModelFormat::Glb:
        return checkGlb(f);
      case GxModelFormat::ThreeMf:
        return check3mf(f);
      default:
        // Other formats pass on the strength of open alone: present, regular, not empty and within
        // the size limit.
        return true;
    }
  } catch (const std::bad_alloc&) {
    return gxModelFileError(kClass, kOp, 20, path, "out of memory while checking the file");
  } catch (const std::exception& ex) {
    return f.corrupt("%s", ex.what());
  }
}
