// The strict readers of STL, PLY and OFF, through gxImportModel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/GxPlatform.h"
#include "host/io/GxModelExport.h"
#include "host/io/GxModelImport.h"
#include "host/io/ModelTestSupport.h"
#include "host/scene/GxBoxShape.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxMaterial.h"
#include "host/scene/GxPointSet.h"
#include "host/scene/GxPolylineSet.h"
#include "host/scene/GxTriStripSet.h"
#include "host/scene/GxXform.h"

namespace {

using gxtest::failedWith;
using gxtest::ScratchDir;
using gxtest::Tri;
using gxtest::worldTriangles;

// Nine significant digits are enough to bring any finite float back to the same bits, which the
// exact comparison in the round-trip test needs. Widening to double loses nothing.
std::string num(float f) {
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", double(f));
  return b;
}

// The triangles written as one vertex per corner in the text and binary
// forms the writers of the project do not make.
std::string textStl(const std::vector<Tri>& tris) {
  // The normals are written as zero, so the facing that comes back depends on the corner order
  // alone. The indentation also makes the reader skip leading blanks.
  std::string s = "solid round\n";
  for (const Tri& t : tris) {
    s += "  facet normal 0 0 0\n    outer loop\n";
    for (int c = 0; c < 3; ++c)
      s += "      vertex " + num(t[3 * c]) + " " + num(t[3 * c + 1]) + " " + num(t[3 * c + 2]) +
           "\n";
    s += "    endloop\n  endfacet\n";
  }
  return s + "endsolid round\n";
}

// Shared by the text and big-endian forms, which differ in the format word alone. In binary,
// "uchar int" means a one-byte corner count followed by four-byte vertex numbers.
std::string plyHeader(const char* format, std::size_t nVtx, std::size_t nFaces) {
  return std::string("ply\nformat ") + format + " 1.0\nelement vertex " + std::to_string(nVtx) +
         "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
         std::to_string(nFaces) + "\nproperty list uchar int vertex_indices\nend_header\n";
}

// No vertex is shared: triangle i uses vertices 3i, 3i + 1 and 3i + 2. The twelve triangles of the
// box thus list 36 vertices, and merging them is left to the importer.
std::string textPly(const std::vector<Tri>& tris) {
  std::string s = plyHeader("ascii", 3 * tris.size(), tris.size());
  for (const Tri& t : tris)
    for (int c = 0; c < 3; ++c)
      s += num(t[3 * c]) + " " + num(t[3 * c + 1]) + " " + num(t[3 * c + 2]) + "\n";
  for (std::size_t i = 0; i < tris.size(); ++i)
    s += "3 " + std::to_string(3 * i) + " " + std::to_string(3 * i + 1) + " " +
         std::to_string(3 * i + 2) + "\n";
  return s;
}

// Writes the most significant byte first: 0x01020304 becomes 01 02 03 04. Shifting makes the
// result independent of the host's byte order.
void putBig32(std::string& s, std::uint32_t u) {
  for (int k = 3; k >= 0; --k) s.push_back(char((u >> (8 * k)) & 0xFF));
}

std::string bigEndianPly(const std::vector<Tri>& tris) {
  std::string s = plyHeader("binary_big_endian", 3 * tris.size(), tris.size());
  for (const Tri& t : tris)
    for (float f : t) {
      std::uint32_t u;
      // Takes the float's bit pattern without converting its value; 1.0f is 0x3F800000 and is
      // written as 3F 80 00 00.
      std::memcpy(&u, &f, 4);
      putBig32(s, u);
    }
  for (std::size_t i = 0; i < tris.size(); ++i) {
    // The count is a single byte and needs no swapping. With three four-byte numbers, a face takes
    // 13 bytes.
    s.push_back(3);
    for (int c = 0; c < 3; ++c) putBig32(s, std::uint32_t(3 * i + c));
  }
  return s;
}

// The third number of the counts line is the edge count, written as 0. Vertices are listed per
// corner, as in textPly.
std::string off(const std::vector<Tri>& tris) {
  std::string s =
      "OFF\n" + std::to_string(3 * tris.size()) + " " + std::to_string(tris.size()) + " 0\n";
  for (const Tri& t : tris)
    for (int c = 0; c < 3; ++c)
      s += num(t[3 * c]) + " " + num(t[3 * c + 1]) + " " + num(t[3 * c + 2]) + "\n";
  for (std::size_t i = 0; i < tris.size(); ++i)
    s += "3 " + std::to_string(3 * i) + " " + std::to_string(3 * i + 1) + " " +
         std::to_string(3 * i + 2) + "\n";
  return s;
}

// For text forms only: in a binary file a byte equal to '\n' may be part of a number, and
// replacing it would shift everything after it.
std::string withLineEnds(std::string s, const char* eol) {
  std::string out;
  for (char c : s)
    if (c == '\n')
      out += eol;
    else
      out.push_back(c);
  return out;
}

class GxModelReaders : public ::testing::Test {
 protected:
  void SetUp() override { GxErrorState::clearError(); }
  // Lifts the allocation limit after each test, so that a limit set in one test cannot make the
  // next fail.
  void TearDown() override { g_pInstanceGxPlatform->setAllocationLimit(0); }
  ScratchDir dir;
};

// A scene of boxes, one turned and moved so that no coordinate is round,
// written by the exporters (binary STL, little-endian PLY) and in the forms
// they do not write (text STL, text and big-endian PLY, OFF, with each kind
// of line end), reads back with every triangle, its winding and its
// coordinates bit for bit.
TEST_F(GxModelReaders, EveryFormAndByteOrderRoundTrips) {
  Gx::SharedPtr<GxGroup> scene = new GxGroup();
  // The axis (0.6, 0, 0.8) has length 1, since 0.36 + 0.64 = 1. With row vectors the left factor
  // acts first, so the box is turned and then moved.
  ASSERT_TRUE(scene->appendAttribute(
      new GxXform(GxSquareMatrix<double, 4>::rotation({0.6, 0.0, 0.8}, 0.7) *
                  GxSquareMatrix<double, 4>::translation(0.1, -2.5, 1000.0))));
  Gx::SharedPtr<GxBoxShape> box = new GxBoxShape({0.1f, 0.2f, 0.3f}, {1.0f / 3, 2.5f, 1e-3f});
  scene->addChild(box.get());
  // The reference is taken from the scene itself in world space, because the files store
  // transformed corners. A box has six sides of two triangles each, hence 12.
  const std::vector<Tri> expected = worldTriangles(*scene);
  ASSERT_EQ(expected.size(), 12u);

  struct Case {
    const char* file;
    std::string content;  // empty: written by gxExportModel
  };
  // The hand-made contents come from `expected` and do not pass through the exporter, so a mistake
  // shared by exporter and reader would still show in them.
  const Case cases[] = {
      {"export.stl", ""},
      {"export.ply", ""},
      {"text.stl", textStl(expected)},
      {"text_crlf.stl", withLineEnds(textStl(expected), "\r\n")},
      {"text.ply", textPly(expected)},
      {"text_cr.ply", withLineEnds(textPly(expected), "\r")},
      {"text_crlf.ply", withLineEnds(textPly(expected), "\r\n")},
      {"big.ply", bigEndianPly(expected)},
      {"text.off", off(expected)},
      {"text_cr.off", withLineEnds(off(expected), "\r")},
      {"text_crlf.off", withLineEnds(off(expected), "\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.path(c.file);
    // Only the two "export" cases go through gxExportModel; the file extension tells it which
    // format to write.
    if (c.content.empty())
      ASSERT_TRUE(gxExportModel(*scene, path.c_str())) << GxErrorState::describe();
    else
      gxtest::writeFile(path, c.content);
    Gx::SharedPtr<GxGroup> back;
    ASSERT_TRUE(gxImportModel(path.c_str(), back)) << GxErrorState::describe();
    // There is no tolerance: a coordinate that loses its last bit in printing, parsing or byte
    // swapping fails the case.
    EXPECT_EQ(worldTriangles(*back), expected);
    const Gx::SharedPtrVec<GxShape> shapes = gxtest::shapesBelow(*back);
    ASSERT_EQ(shapes.size(), 1u);
    GxTopoMesh* pTM = nullptr;
    shapes[0]->getTopoMesh(pTM);
    // The files hold 36 corners for 8 box corners. Equal corners were written from identical
    // floats, so exact matching is enough to merge them.
    EXPECT_EQ(pTM->numVtxRecs(), 8) << "corners of the box welded";
  }
}

// Elements the reader does not use are read over; polygons, segments and
// single vertices of PLY and OFF faces become strips, polylines and points.
TEST_F(GxModelReaders, UnusedElementsAreSkippedAndFacesSortedByKind) {
  // The face lines begin with `kind`, which must not be taken for the corner count: "2 2 0 2" is
  // kind 2 with two corners, 0 and 2, and "3 1 4" is kind 3 with the single corner 4. The material
  // line "0.5 3 1 2 3" is one float and a list of three, so skipping it means reading the list's
  // length.
  const std::string ply =
      "ply\nformat ascii 1.0\ncomment unused elements before and after\n"
      "element material 2\nproperty float shine\nproperty list uchar float tint\n"
      "element vertex 5\nproperty float x\nproperty float y\nproperty float z\nproperty int flags\n"
      "element face 3\nproperty uchar kind\nproperty list uint int vertex_index\n"
      "element edge 1\nproperty int vertex1\nproperty int vertex2\nend_header\n"
      "0.5 3 1 2 3\n1 0\n"
      "0 0 0 7\n1 0 0 7\n1 1 0 7\n0 1 0 7\n5 5 5 7\n"
      "1 4 0 1 2 3\n2 2 0 2\n3 1 4\n"
      "0 1\n";
  // The same faces as in the PLY text. The first has three numbers after its four corners, a
  // colour that must be passed over.
  const std::string offText =
      "OFF\n5 3 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n5 5 5\n4 0 1 2 3 255 0 0\n2 0 2\n1 4\n";
  for (const auto& [file, text] : {std::pair{"kinds.ply", ply}, std::pair{"kinds.off", offText}}) {
    SCOPED_TRACE(file);
    const std::string path = dir.path(file);
    gxtest::writeFile(path, text);
    Gx::SharedPtr<GxGroup> sp;
    ASSERT_TRUE(gxImportModel(path.c_str(), sp)) << GxErrorState::describe();
    // The quad is the only face with an area, and it gives two triangles.
    EXPECT_EQ(worldTriangles(*sp).size(), 2u);
    int nKinds = 0;
    for (const auto& s : gxtest::shapesBelow(*sp)) {
      GxTopoMesh* pTM = nullptr;
      s->getTopoMesh(pTM);
      // The segment and the lone vertex must each end up in a shape of their own with a single
      // primitive. The strip shape goes by uncounted.
      if (s->isA(GxPolylineSet::classTypeID()) || s->isA(GxPointSet::classTypeID())) {
        EXPECT_EQ(pTM->numPrims(), 1);
        ++nKinds;
      }
    }
    EXPECT_EQ(nKinds, 2);
  }
}

// Copies the host's own bytes, so the result is little-endian on a little-endian host only, unlike
// putBig32.
std::string le32(std::uint32_t u) { return std::string(reinterpret_cast<const char*>(&u), 4); }
// Keeps the bit patterns as they are, so a NaN passes through into the file.
std::string leFloats(std::initializer_list<float> v) {
  std::string s;
  for (float f : v) s.append(reinterpret_cast<const char*>(&f), 4);
  return s;
}

// OBJ faces are gathered by material, each part with the colour and opacity
// of its material; corners may name texture coordinates and normals, and
// count back from the last vertex.
TEST_F(GxModelReaders, ObjFacesAreGatheredByObjectAndMaterial) {
  // The line ends change from LF to CRLF partway, so a stray carriage return must not become part
  // of a name or number. "Tr" is transparency, the opposite of "d".
  gxtest::writeFile(dir.path("two.mtl"),
                    "newmtl red\nKd 1 0 0\nd 0.5\nnewmtl blue\r\nKd 0 0 1\r\nTr 0.25\r\n");
  const std::string path = dir.path("two.obj");
  // With four vertices defined, "f -4 -1 -2" means 1, 4 and 3. "g b" opens a new group just as "o
  // a" does, and the last face uses a material that two.mtl does not define.
  gxtest::writeFile(path,
                    "mtllib two.mtl\no a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvt 0 0\nvn 0 0 1\n"
                    "usemtl red\nf 1/1/1 3/1/1 2/1/1\ng b\nusemtl blue\nf 1//1 2//1 4//1\nusemtl "
                    "red\nf -4 -1 -2\n"
                    "usemtl none\nf 2 3 4\n");
  Gx::SharedPtr<GxGroup> sp;
  ASSERT_TRUE(gxImportModel(path.c_str(), sp)) << GxErrorState::describe();
  EXPECT_EQ(worldTriangles(*sp).size(), 4u);
  std::vector<std::array<float, 4>> colours;
  int nPlain = 0;
  for (const auto& s : gxtest::shapesBelow(*sp)) {
    const GxMaterial* pMat = nullptr;
    for (unsigned a = 0; a < s->numAttributes(); ++a)
      if (s->attribute(a)->isA(GxMaterial::classTypeID()))
        pMat = static_cast<GxMaterial*>(s->attribute(a));
    if (!pMat) {
      ++nPlain;
      continue;
    }
    const auto& c = pMat->diffuseColor();
    colours.push_back({c[0], c[1], c[2], c[3]});
  }
  EXPECT_EQ(nPlain, 1) << "a material the library does not define gives no colour";
  // Objects a and b are a group each; b's faces are gathered by material.
  EXPECT_EQ(sp->numChildren(), 2u);
  // Red counts twice, once under a and once under b, because faces are not gathered across the
  // two.
  ASSERT_EQ(colours.size(), 3u);
  // Makes the check independent of the order of the shapes. Arrays compare element by element, so
  // blue, with a red component of 0, comes first.
  std::sort(colours.begin(), colours.end());
  // "Tr 0.25" gives an opacity of 1 - 0.25 = 0.75.
  EXPECT_EQ(colours[0], (std::array<float, 4>{0, 0, 1, 0.75f}));
  EXPECT_EQ(colours[1], (std::array<float, 4>{1, 0, 0, 0.5f}));
  EXPECT_EQ(colours[2], (std::array<float, 4>{1, 0, 0, 0.5f}));
}

// Each refusal names the file, where in it (line or byte) and the problem.
TEST_F(GxModelReaders, FaultsAreRefusedWithTheirPlace) {
  const std::string vtx3 =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float "
      "z\n";
  const std::string face1 = "element face 1\nproperty list uchar int vertex_indices\n";
  const std::string tri = "0 0 0\n1 0 0\n0 1 0\n";
  // The facet starts at byte 84 with its normal, and each vertex takes 12 bytes. The third vertex,
  // the one with the NaN, is at 84 + 3 x 12 = 120, the byte named in the message.
  std::string nanStl =
      std::string(80, ' ') + le32(1) + leFloats({0, 0, 1, 0, 0, 0, 1, 0, 0, NAN, 1, 0}) + "xx";
  // The second face's list holds one vertex number, of which 3 bytes are there.
  std::string shortPly =
      "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
      "property float y\nproperty float z\nelement face 2\n"
      "property list uchar int vertex_indices\nend_header\n" +
      leFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}) + "\3" + le32(0) + le32(1) + le32(2) + "\1" +
      std::string(3, '\0');
  struct Case {
    const char* file;
    std::string content;
    const char* what;
  };
  // In "short.ply" the header takes 169 bytes, the vertices 36, the first face 13 and the second
  // face's count 1, so the incomplete number starts at byte 219. Text cases give the line of the
  // fault, and "unended.stl", which just stops, names the line after its last. "index.ply" names
  // vertex 3 of 3, the first number out of range when counting from 0.
  const Case cases[] = {
      {"short.stl", std::string(80, ' ') + le32(4) + std::string(100, '\0'),
       "byte 80: a binary STL of 4 triangles takes 284 bytes, the file has 184"},
      {"nan.stl", nanStl, "byte 120: non-finite vertex coordinates"},
      {"segment.stl",
       "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 "
       "0\nendloop\nendfacet\nendsolid\n",
       "line 6: a facet of 2 corners"},
      {"unended.stl",
       "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 "
       "0\nendloop\nendfacet\n",
       "line 9: the file ends before 'endsolid'"},
      {"huge.stl", "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1e39 0 0\n",
       "line 5: non-finite vertex coordinates"},
      {"index.ply", vtx3 + face1 + "end_header\n" + tri + "3 0 1 3\n",
       "line 13: vertex 3 named, the file has 3"},
      {"negative.ply", vtx3 + face1 + "end_header\n" + tri + "3 0 -1 2\n",
       "line 13: vertex -1 named"},
      {"nan.ply", vtx3 + "end_header\n0 0 0\n1 nan 0\n0 1 0\n",
       "line 9: non-finite vertex coordinates"},
      {"twice.ply", vtx3 + "property float y\nend_header\n" + tri,
       "line 7: a second property 'y' of element 'vertex'"},
      {"order.ply",
       "ply\nformat ascii 1.0\n" + face1 +
           "element vertex 3\nproperty float x\nproperty float y\nproperty float z\nend_header\n3 "
           "0 1 2\n" +
           tri,
       "line 3: the face element comes before the vertex element"},
      {"short.ply", shortPly, "byte 219: the file ends in 'face' 1 of 2"},
      {"short_text.ply", vtx3 + "end_header\n0 0 0\n1 0 0\n0 1          \n",
       "the file ends in 'vertex' 2 of 3"},
      {"noformat.ply", "ply\nelement vertex 3\n", "line 2: an element before the format line"},
      {"noxyz.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header\n0\n",
       "line 3: the PLY vertices have no x, y and z"},
      {"index.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",
       "line 6: vertex 3 named, the file has 3"},
      {"inf.off", "OFF\n3 1 0\n0 0 0\n1 0 inf\n0 1 0\n3 0 1 2\n",
       "line 4: non-finite vertex coordinates"},
      {"short.off", "OFF\n4 1 0\n0 0 0\n1 0 0\n0 1 0\n# ##########\n",
       "the file ends after 3 of 4 vertices"},
      {"extra.off", "OFF\n3 1 0\n0 0 0 1\n1 0 0\n0 1 0\n3 0 1 2\n",
       "line 3: 4 values for a vertex, 3 expected"},
      {"dims.off", "4OFF\n1 0 0\n0 0 0 0\n",
       "line 1: OFF files of other than 3 dimensions are not read"},
      {"statement.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nfo 1 2 3\n", "line 4: unknown statement 'fo'"},
      {"twovalues.obj", "v 0 0 0\nv 1 0\n", "line 2: 2 values for a vertex (3, 4 or 6 expected)"},
      {"texture.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n",
       "line 5: texture coordinate '2' named, 1 defined before it"},
      {"back.obj", "v 0 0 0\nv 1 0 0\nf -1 -2 -3\n",
       "line 3: vertex '-3' named, 2 defined before it"},
      {"twocorners.obj", "v 0 0 0\nv 1 0 0\nf 1 2\n", "line 3: 'f' with 2 corners"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.path(c.file);
    gxtest::writeFile(path, c.content);
    Gx::SharedPtr<GxGroup> sentinel = new GxGroup();
    // `sp` and `sentinel` share one group, so their equality after the refusal shows that the
    // output was left alone.
    Gx::SharedPtr<GxGroup> sp = sentinel;
    GxErrorState::clearError();
    EXPECT_FALSE(gxImportModel(path.c_str(), sp));
    EXPECT_TRUE(failedWith("GxModelImport", path, c.what, GX_SEV_INTERNAL));
    EXPECT_EQ(sp, sentinel);
  }
}

// Counts that claim more than the file holds are refused before anything
// is reserved for them: with no more than the file's own bytes allowed to be
// allocated, the refusal is still that of the count.
TEST_F(GxModelReaders, ForgedCountsAreRefusedBeforeAllocating) {
  // The list count is a four-byte uint here, so it can claim 500000000 values, 2 GB of numbers,
  // while 12 bytes follow.
  std::string listPly =
      "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nelement face 1\nproperty list uint int vertex_indices\nend_header\n" +
      leFloats({0, 0, 0, 1, 0, 0, 0, 1, 0}) + le32(500000000) + le32(0) + le32(1) + le32(2);
  struct Case {
    const char* file;
    std::string content;
    const char* what;
  };
  // The STL count stands for 84 + 50 x 10^9 bytes, more than 32 bits can express, so the size has
  // to be worked out in a wider type.
  const Case cases[] = {
      {"billion.off", "OFF\n1000000000 1 0\n0 0 0\n",
       "declares 1000000000 vertices and 1 faces, more than the file holds"},
      {"billion.ply",
       "ply\nformat ascii 1.0\nelement vertex 1000000000\nproperty float x\nend_header\n0\n",
       "the PLY header declares 1000000000 'vertex' elements, more than the file holds"},
      {"list.ply", listPly, "a list of 500000000 values, more than the file holds"},
      {"billion.stl", std::string(80, ' ') + le32(1000000000) + std::string(50, '\0'),
       "a binary STL of 1000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Keeps the files tiny, so that the few thousand bytes allowed below are ample for reading
    // them but hopeless for what they claim.
    ASSERT_LT(c.content.size(), 250u);
    const std::string path = dir.path(c.file);
    gxtest::writeFile(path, c.content);
    GxErrorState::clearError();
    // Measured from the memory now in use, so earlier allocations do not matter. A reader that
    // reserved space first would run into the limit and report that instead of the count.
    g_pInstanceGxPlatform->setAllocationLimit(g_pInstanceGxPlatform->memoryInUse() + 4096);
    Gx::SharedPtr<GxGroup> sp;
    const bool ok = gxImportModel(path.c_str(), sp);
    // Lifted before any check, so that the checks themselves do not run under the limit.
    g_pInstanceGxPlatform->setAllocationLimit(0);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(failedWith("GxModelImport", path, c.what, GX_SEV_INTERNAL));
  }
}

// The densest files (one-byte coordinates and vertex numbers, and faces of
// a single vertex) import with no more than GxModelImportOptions::
// _cMaxBytesPerFileByte times their size allocated; a budget smaller than
// the model is a memory refusal.
TEST_F(GxModelReaders, AnImportStaysWithinItsMultipleOfTheFileSize) {
  // A vertex takes 6 bytes, and a face one byte for its count plus one per corner. A lone-vertex
  // face is thus 2 bytes, and 20000 of them with 256 vertices are about 41.5 KB.
  auto densePly = [](int corners, int nFaces) {
    std::string s =
        "ply\nformat binary_little_endian 1.0\nelement vertex 256\nproperty uchar x\nproperty "
        "uchar y\n"
        "property uchar z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
        "element face " +
        std::to_string(nFaces) + "\nproperty list uchar uchar vertex_indices\nend_header\n";
    // For x the factor is 3 x 37 = 111, which is odd, so the 256 values of v give 256 different x
    // bytes. No two vertices coincide, and none can be merged away.
    for (int v = 0; v < 256; ++v)
      for (int k = 0; k < 6; ++k) s.push_back(char((v * (k + 3) * 37) & 0xFF));
    for (int f = 0; f < nFaces; ++f) {
      s.push_back(char(corners));
      // The step between corners grows by one every 256 faces: face 0 uses 0, 1, 2 and face 256
      // uses 0, 2, 4. It stays at or below 79, so the three corners of a face are always
      // different.
      for (int c = 0; c < corners; ++c) s.push_back(char((f + c * (1 + f / 256)) & 0xFF));
    }
    return s;
  };
  const std::string files[][2] = {{"points.ply", densePly(1, 20000)},
                                  {"triangles.ply", densePly(3, 20000)},
                                  {"cloud.ply", densePly(3, 0)}};
  for (const auto& f : files) {
    SCOPED_TRACE(f[0]);
    const std::string path = dir.path(f[0]);
    gxtest::writeFile(path, f[1]);
    GxErrorState::clearError();
    Gx::SharedPtr<GxGroup> sp;
    // The allowance grows with the file, so a failure here means that the importer, its temporary
    // storage included, needs more per byte than the constant promises.
    g_pInstanceGxPlatform->setAllocationLimit(g_pInstanceGxPlatform->memoryInUse() +
                                              GxModelImportOptions::_cMaxBytesPerFileByte *
                                                  f[1].size());
    const bool ok = gxImportModel(path.c_str(), sp);
    g_pInstanceGxPlatform->setAllocationLimit(0);
    EXPECT_TRUE(ok) << GxErrorState::describe();
    // Releases the imported model first, so that the budget below is measured without it and the
    // output is empty again.
    sp = nullptr;

    const std::uint64_t oldBudget = g_pInstanceGxPlatform->memoryBudget();
    // Leaves room for about the file's own bytes and a little more, which is too small for the
    // model built from them.
    g_pInstanceGxPlatform->setMemoryBudget(g_pInstanceGxPlatform->memoryInUse() + f[1].size() +
                                           1024);
    EXPECT_FALSE(gxImportModel(path.c_str(), sp));
    // Put back before the check and the next file, whose import must not run under the small
    // budget.
    g_pInstanceGxPlatform->setMemoryBudget(oldBudget);
    EXPECT_TRUE(failedWith("GxModelImport", path, "not enough memory", GX_SEV_MEMORY));
  }
}

}  // namespace
