/*
 * Turns a list of model parts into an OBJ, STL, PLY or GLB file on a stdio stream that is already
 * open. The binary writers first count what they will emit, because their headers carry the
 * totals, and refuse a model that does not fit the format's fields. Bytes then pass through a
 * local buffer and on to fwrite; the first failure clears a running flag that skips all further
 * output, and success needs the closing flush. OBJ and GLB keep triangles, lines and points, STL
 * only triangles, PLY either triangles or points; colours reach GLB alone. OBJ and PLY renumber
 * vertices across the whole file, while GLB keeps each part's own numbering.
 */
#include "host/io/GxModelWriters.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>

#include "host/io/GxModelIoError.h"

namespace {

const char* const kClass = "GxModelExport";
const char* const kOp = "gxExportModel";

bool tooLarge(const GxModelFileOut& out, const char* format) {
  return gxModelFileError(kClass, kOp, 5, out.path, "too much geometry for one %s file", format);
}

// Output through a buffer that is flushed to the file as it fills.
class Sink {
 public:
  explicit Sink(const GxModelFileOut& out) : _out(out) {}
  bool put(const void* p, std::size_t n) {
    // Flushing before the size test below keeps the byte order: a block larger than the buffer
    // goes straight to the file, behind everything put earlier. A block of exactly 65536 bytes
    // still fits the emptied buffer.
    if (_n + n > sizeof _buf && !flush()) return false;
    if (n > sizeof _buf) return _out.write(p, n);
    std::memcpy(_buf + _n, p, n);
    _n += n;
    return true;
  }
  bool put(const char* s) { return put(s, std::strlen(s)); }
  bool put(const std::string& s) { return put(s.data(), s.size()); }
  // Shifting the bytes out one by one gives little-endian output on any host, which the three
  // binary formats written here need.
  bool putU32(std::uint32_t v) {
    const unsigned char b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                std::uint8_t(v >> 24)};
    return put(b, 4);
  }
  bool putU16(std::uint16_t v) {
    const unsigned char b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    return put(b, 2);
  }
  bool putU8(std::uint8_t v) { return put(&v, 1); }
  bool putF32(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return putU32(u);
  }
  // A float as the shortest text that reads back as the same float, with
  // no regard to the locale.
  bool putText(float f) {
    char b[32];
    const auto r = std::to_chars(b, b + sizeof b, f);
    return put(b, std::size_t(r.ptr - b));
  }
  // Integer arguments must already be long long: a size_t would convert equally well to float, and
  // the call would be ambiguous. 24 characters hold the longest value, 19 digits and a sign.
  bool putText(long long v) {
    char b[24];
    const auto r = std::to_chars(b, b + sizeof b, v);
    return put(b, std::size_t(r.ptr - b));
  }
  bool flush() {
    const bool ok = _out.write(_buf, _n);
    // The buffer is emptied even when the write failed, so those bytes cannot be retried; callers
    // stop at the first false.
    _n = 0;
    return ok;
  }

 private:
  const GxModelFileOut& _out;
  // 64 KiB inside the object, hence on the stack of each writer.
  char _buf[1 << 16];
  std::size_t _n = 0;
};

// Normalised cross product of the edges a-b and a-c, so counter-clockwise corners face the viewer:
// (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). Working in double keeps products of large float
// coordinates from overflowing. A triangle without area gets a zero normal instead of a division
// by zero.
void faceNormal(const float* a, const float* b, const float* c, float n[3]) {
  const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
  const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
  const double w[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                       u[0] * v[1] - u[1] * v[0]};
  const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  for (int k = 0; k < 3; ++k) n[k] = len > 0 && std::isfinite(len) ? float(w[k] / len) : 0.0f;
}

}  // namespace

// True means that stdio accepted the bytes; a later flush or close of the stream can still fail.
bool GxModelFileOut::write(const void* p, std::size_t n) const {
  if (n == 0 || std::fwrite(p, 1, n, pFile) == n) return true;
  return gxModelFileError(kClass, kOp, 5, path, "cannot be written (%s)", std::strerror(errno));
}

// ------------------------------------------------------------------ OBJ

bool gxWriteObj(const GxModelFileOut& out, const GxModelParts& parts) {
  Sink s(out);
  bool ok = s.put("# GxSimpOGL model export\n");
  // With 4 vertices in the first part, the second starts at base 5 and its local vertex 0 is
  // written as 5.
  long long base = 1;  // OBJ numbers vertices from 1 through the whole file
  for (std::size_t i = 0; ok && i < parts.length(); ++i) {
    const GxModelPart& p = parts[i];
    ok = s.put("o shape") && s.putText((long long)(i + 1)) && s.put("\n");
    for (int v = 0; ok && v < p.numVertices(); ++v) {
      const float* c = p.vfCoords.data() + 3 * v;
      ok = s.put("v ") && s.putText(c[0]) && s.put(" ") && s.putText(c[1]) && s.put(" ") &&
           s.putText(c[2]) && s.put("\n");
    }
    for (int t = 0; ok && t < p.numTriangles(); ++t) {
      const int* c = p.viTriangles.data() + 3 * t;
      ok = s.put("f ") && s.putText(base + c[0]) && s.put(" ") && s.putText(base + c[1]) &&
           s.put(" ") && s.putText(base + c[2]) && s.put("\n");
    }
    for (int l = 0; ok && l < p.numLines(); ++l) {
      ok = s.put("l");
      // Polyline l owns the entries from its start up to the next start, so the starts array needs
      // one entry more than there are lines.
      for (int k = p.viLineStarts[l]; ok && k < p.viLineStarts[l + 1]; ++k)
        ok = s.put(" ") && s.putText(base + p.viLineVtx[k]);
      ok = ok && s.put("\n");
    }
    for (int k = 0; ok && k < p.numPoints(); ++k)
      ok = s.put("p ") && s.putText(base + p.viPoints[k]) && s.put("\n");
    // Advances by every vertex written, whether or not a face, line or point uses it.
    base += p.numVertices();
  }
  return ok && s.flush();
}

// ------------------------------------------------------------------ STL

bool gxWriteStl(const GxModelFileOut& out, const GxModelParts& parts) {
  std::uint64_t nTris = 0;
  for (const GxModelPart& p : parts) nTris += std::uint64_t(p.numTriangles());
  if (nTris > 0xFFFFFFFFu) return tooLarge(out, "STL");
  // The header must not begin with "solid", which marks a text file.
  char header[80] = "GxSimpOGL binary STL";
  Sink s(out);
  bool ok = s.put(header, sizeof header) && s.putU32(std::uint32_t(nTris));
  // Each triangle takes 50 bytes: 12 for the normal, 36 for its own copy of three corners and 2
  // for a zero attribute count. The number of passes must match the count already written in the
  // header.
  for (const GxModelPart& p : parts)
    for (int t = 0; ok && t < p.numTriangles(); ++t) {
      const float* c[3];
      for (int k = 0; k < 3; ++k) c[k] = p.vfCoords.data() + 3 * p.viTriangles[3 * t + k];
      float n[3];
      faceNormal(c[0], c[1], c[2], n);
      for (int k = 0; ok && k < 3; ++k) ok = s.putF32(n[k]);
      for (int v = 0; ok && v < 3; ++v)
        for (int k = 0; ok && k < 3; ++k) ok = s.putF32(c[v][k]);
      ok = ok && s.putU16(0);
    }
  return ok && s.flush();
}

// ------------------------------------------------------------------ PLY

bool gxWritePly(const GxModelFileOut& out, const GxModelParts& parts) {
  bool bTriangles = false;
  for (const GxModelPart& p : parts) bTriangles = bTriangles || p.numTriangles() > 0;
  // The parts written: those with triangles, or without any those with
  // points.
  auto taken = [&](const GxModelPart& p) {
    return bTriangles ? p.numTriangles() > 0 : p.numPoints() > 0;
  };
  std::uint64_t nVtx = 0, nFaces = 0;
  for (const GxModelPart& p : parts)
    if (taken(p)) {
      nVtx += std::uint64_t(bTriangles ? p.numVertices() : p.numPoints());
      nFaces += std::uint64_t(p.numTriangles());
    }
  // Faces store their indices as signed 32-bit int, so the limit is 0x7FFFFFFF; it also keeps the
  // running base below from wrapping.
  if (nVtx > 0x7FFFFFFFu) return tooLarge(out, "PLY");
  std::string h = "ply\nformat binary_little_endian 1.0\ncomment GxSimpOGL model export\n";
  h += "element vertex " + std::to_string(nVtx) +
       "\nproperty float x\nproperty float y\nproperty float z\n";
  if (bTriangles)
    h += "element face " + std::to_string(nFaces) + "\nproperty list uchar int vertex_indices\n";
  h += "end_header\n";
  Sink s(out);
  bool ok = s.put(h);
  for (const GxModelPart& p : parts) {
    if (!taken(p)) continue;
    // With triangles, the whole vertex array is written so that local indices stay valid after
    // adding a base. Without them, only the vertices named in the point list are written, in list
    // order, and one named twice appears twice.
    if (bTriangles) {
      for (std::size_t k = 0; ok && k < p.vfCoords.length(); ++k) ok = s.putF32(p.vfCoords[k]);
    } else {
      for (int k = 0; ok && k < p.numPoints(); ++k)
        for (int c = 0; ok && c < 3; ++c)
          ok = s.putF32(p.vfCoords[3 * std::size_t(p.viPoints[k]) + c]);
    }
  }
  // Faces need a second pass over the parts because the header declares all vertices ahead of all
  // faces.
  std::uint32_t base = 0;
  for (const GxModelPart& p : parts) {
    if (!taken(p) || !bTriangles) continue;
    for (int t = 0; ok && t < p.numTriangles(); ++t) {
      ok = s.putU8(3);
      for (int k = 0; ok && k < 3; ++k)
        ok = s.putU32(base + std::uint32_t(p.viTriangles[3 * t + k]));
    }
    base += std::uint32_t(p.numVertices());
  }
  return ok && s.flush();
}

// ------------------------------------------------------------------ GLB

bool gxWriteGlb(const GxModelFileOut& out, const GxModelParts& parts) {
  using nlohmann::json;
  constexpr int kFloat = 5126, kUInt = 5125;
  constexpr int kArrayBuffer = 34962, kElementArrayBuffer = 34963;
  constexpr int kPoints = 0, kLines = 1, kTriangles = 4;

  // Binary chunk: the positions and index lists of all parts, each a buffer
  // view of its own; every item is 4 bytes, so all views stay aligned.
  std::uint64_t nWords = 0;
  // A polyline of n vertices, n at least 1, becomes n - 1 segments of two indices: polylines of 3
  // and 4 vertices need 2 * (7 - 2) = 10 words.
  for (const GxModelPart& p : parts)
    nWords += p.vfCoords.length() + p.vfVtxColors.length() + p.viTriangles.length() +
              p.viPoints.length() +
              2 * std::uint64_t(std::max(0, int(p.viLineVtx.length()) - p.numLines()));
  // Leaves 16 MiB of the 32-bit file length for the JSON text and chunk headers; the exact total
  // is tested again once the text exists.
  if (nWords > (0xFFFFFFFFu - (1u << 24)) / 4) return tooLarge(out, "GLB");
  GxVec<std::uint32_t> bin;
  // The one allocation for the binary chunk. The appends to it below go unchecked and rely on this
  // reservation, so any new kind of data must be added to nWords too.
  if (!bin.reserve(std::size_t(nWords))) return GxErrorState::rethrowError();

  json accessors = json::array(), views = json::array(), meshes = json::array(),
       nodes = json::array();
  json materials = json::array(), sceneNodes = json::array();
  // Parts with exactly equal colours share one material.
  std::map<std::tuple<float, float, float, float>, int> materialOf;
  // Covers everything from firstWord to the current end of bin, so call it right after appending
  // the data and before anything else is appended. From word 12 with 18 words in bin, the view has
  // offset 48 and length 24.
  auto addView = [&](std::size_t firstWord, int target) {
    views.push_back({{"buffer", 0},
                     {"byteOffset", firstWord * 4},
                     {"byteLength", (bin.length() - firstWord) * 4},
                     {"target", target}});
    return int(views.size()) - 1;
  };
  // Indices are stored without a base, since each part's primitives refer to that part's own
  // position accessor.
  auto addIndices = [&](const int* idx, std::size_t n) {
    const std::size_t first = bin.length();
    for (std::size_t k = 0; k < n; ++k) bin.append(std::uint32_t(idx[k]));
    accessors.push_back({{"bufferView", addView(first, kElementArrayBuffer)},
                         {"componentType", kUInt},
                         {"count", n},
                         {"type", "SCALAR"}});
    return int(accessors.size()) - 1;
  };

  for (const GxModelPart& p : parts) {
    const std::size_t first = bin.length();
    // glTF requires the bounds of a position accessor. The first vertex sets both, so the zeros
    // remain only for a part without vertices.
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (int v = 0; v < p.numVertices(); ++v)
      for (int k = 0; k < 3; ++k) {
        const float c = p.vfCoords[3 * std::size_t(v) + k];
        if (v == 0 || c < lo[k]) lo[k] = c;
        if (v == 0 || c > hi[k]) hi[k] = c;
        std::uint32_t u;
        std::memcpy(&u, &c, 4);
        bin.append(u);
      }
    accessors.push_back({{"bufferView", addView(first, kArrayBuffer)},
                         {"componentType", kFloat},
                         {"count", p.numVertices()},
                         {"type", "VEC3"},
                         {"min", {lo[0], lo[1], lo[2]}},
                         {"max", {hi[0], hi[1], hi[2]}}});
    const int iPos = int(accessors.size()) - 1;

    // Template copied for the triangle, line and point primitives, which thereby share one set of
    // vertices and one material.
    json prim = {{"attributes", {{"POSITION", iPos}}}};
    // Vertex colours, when the shape's vertices carry them.
    if (!p.vfVtxColors.isEmpty() && p.vfVtxColors.length() == 4 * std::size_t(p.numVertices())) {
      const std::size_t firstColour = bin.length();
      for (float c : p.vfVtxColors) {
        std::uint32_t u;
        std::memcpy(&u, &c, 4);
        bin.append(u);
      }
      accessors.push_back({{"bufferView", addView(firstColour, kArrayBuffer)},
                           {"componentType", kFloat},
                           {"count", p.numVertices()},
                           {"type", "VEC4"}});
      prim["attributes"]["COLOR_0"] = int(accessors.size()) - 1;
    }
    if (p.bColor) {
      const auto key = std::make_tuple(p.afColor[0], p.afColor[1], p.afColor[2], p.afColor[3]);
      auto it = materialOf.find(key);
      if (it == materialOf.end()) {
        // The metallic factor is set because glTF defaults it to 1, which would make plain colours
        // look like metal.
        json m = {{"pbrMetallicRoughness",
                   {{"baseColorFactor", {p.afColor[0], p.afColor[1], p.afColor[2], p.afColor[3]}},
                    {"metallicFactor", 0},
                    {"roughnessFactor", 1}}}};
        // Without this the default opaque mode would ignore the alpha value.
        if (p.afColor[3] < 1) m["alphaMode"] = "BLEND";
        materials.push_back(m);
        it = materialOf.emplace(key, int(materials.size()) - 1).first;
      }
      prim["material"] = it->second;
    }
    json prims = json::array();
    if (p.numTriangles()) {
      json t = prim;
      t["indices"] = addIndices(p.viTriangles.data(), p.viTriangles.length());
      t["mode"] = kTriangles;
      prims.push_back(t);
    }
    if (p.numLines()) {
      // A polyline 5, 6, 7 becomes 5, 6, 6, 7. One with a single vertex yields nothing, and the
      // emptiness test below then avoids an accessor with no elements.
      GxVec<int> seg;  // polylines as segment pairs
      for (int l = 0; l < p.numLines(); ++l)
        for (int k = p.viLineStarts[l]; k + 1 < p.viLineStarts[l + 1]; ++k)
          if (!seg.append(p.viLineVtx[k]) || !seg.append(p.viLineVtx[k + 1]))
            return GxErrorState::rethrowError();
      if (!seg.isEmpty()) {
        json t = prim;
        t["indices"] = addIndices(seg.data(), seg.length());
        t["mode"] = kLines;
        prims.push_back(t);
      }
    }
    if (p.numPoints()) {
      json t = prim;
      t["indices"] = addIndices(p.viPoints.data(), p.viPoints.length());
      t["mode"] = kPoints;
      prims.push_back(t);
    }
    meshes.push_back({{"primitives", prims}});
    // Taken before the node is pushed, so the size is the new node's index.
    sceneNodes.push_back(int(nodes.size()));
    nodes.push_back({{"mesh", int(meshes.size()) - 1}});
  }

  // The explicit json::array calls are needed: nested braces alone could be read as an object
  // instead of a one-element array.
  json doc = {{"asset", {{"version", "2.0"}, {"generator", "GxSimpOGL"}}},
              {"scene", 0},
              {"scenes", json::array({{{"nodes", sceneNodes}}})},
              {"nodes", nodes},
              {"meshes", meshes},
              {"accessors", accessors},
              {"bufferViews", views},
              {"buffers", json::array({{{"byteLength", bin.length() * 4}}})}};
  if (!materials.empty()) doc["materials"] = materials;
  std::string text = doc.dump();
  // Chunks must end on a 4-byte boundary, and JSON may be padded only with blanks: 101 bytes
  // become 104, while 104 stay as they are. This must come before the total is computed.
  text.append((4 - text.size() % 4) % 4, ' ');
  // File header, then a chunk header before each of the two chunks. 104 bytes of text and 18 words
  // give 12 + 8 + 104 + 8 + 72 = 204.
  const std::uint64_t total = 12 + 8 + text.size() + 8 + std::uint64_t(bin.length()) * 4;
  if (total > 0xFFFFFFFFu) return tooLarge(out, "GLB");

  Sink s(out);
  // Each chunk is its length, its type and its data; the length leaves out the 8 header bytes but
  // includes the padding.
  bool ok = s.put("glTF", 4) && s.putU32(2) && s.putU32(std::uint32_t(total)) &&
            s.putU32(std::uint32_t(text.size())) && s.putU32(0x4E4F534Au) && s.put(text) &&
            s.putU32(std::uint32_t(bin.length() * 4)) && s.putU32(0x004E4942u);
  for (std::size_t k = 0; ok && k < bin.length(); ++k) ok = s.putU32(bin[k]);
  return ok && s.flush();
}
