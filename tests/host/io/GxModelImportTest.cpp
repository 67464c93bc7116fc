/*
 * Builds small model files in the formats under test, runs gxImportModel on them and inspects the
 * scene or the error record that results. A typical test writes text or bytes into the fixture's
 * scratch directory, or takes a bundled data file, imports it into a Gx::SharedPtr<GxGroup>, and
 * compares world-space triangles, shapes, vertex counts or materials with values worked out by
 * hand. The refusal tests check the message and severity left in GxErrorState, which outlives a
 * single import and is therefore cleared between cases. The memory test changes the budget of the
 * shared platform object and has to put it back before other tests run.
 */
#include "host/io/GxModelImport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "host/core/GxPlatform.h"
#include "host/io/ModelTestSupport.h"
#include "host/scene/GxGroup.h"
#include "host/scene/GxMaterial.h"
#include "host/scene/GxPointSet.h"
#include "host/scene/GxPolylineSet.h"
#include "host/scene/GxTriStripSet.h"

namespace {

using gxtest::failedWith;
using gxtest::ScratchDir;
using gxtest::Tri;
using gxtest::worldTriangles;
using gxtest::writeFile;

// A tetrahedron over (0,0,0), (1,0,0), (0,1,0), (0,0,1), every face
// counter-clockwise seen from outside.
const float kTetra[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// Corner numbers are zero-based. Face {0, 2, 1} has edges (0,1,0) and (1,0,0) from corner 0, whose
// cross product is (0,0,-1), so it looks down and away from the solid.
const int kTetraFaces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};

// The expected result for a tetrahedron moved by (dx, dy, dz). Triangles are compared as whole
// vectors, so each one is put in canonical form and the list is sorted; the order in which an
// importer emits them then has no influence.
std::vector<Tri> tetraTriangles(float dx = 0, float dy = 0, float dz = 0) {
  std::vector<Tri> out;
  for (const auto& f : kTetraFaces) {
    Tri t;
    for (int c = 0; c < 3; ++c) {
      // A Tri is nine floats in a row, corner c at 3c to 3c + 2. The offsets used here are small
      // whole numbers, so the sums are exact and can be compared with ==.
      t[3 * c] = kTetra[f[c]][0] + dx;
      t[3 * c + 1] = kTetra[f[c]][1] + dy;
      t[3 * c + 2] = kTetra[f[c]][2] + dz;
    }
    out.push_back(gxtest::canonical(t));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// OBJ counts vertices from 1, so "f 1 3 2" is face {0, 2, 1} of kTetraFaces. The eight lines of 8
// bytes make 64 bytes, a size the file limit test depends on.
const char* kTetraObj =
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
    "f 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";

// STL has no shared vertices: the four faces write twelve corners, which the importer must weld
// back to four. The normals are zero, so the winding can come only from the corner order.
std::string tetraStlText() {
  std::string s = "solid tetra\n";
  for (const auto& f : kTetraFaces) {
    s += "facet normal 0 0 0\nouter loop\n";
    for (int c : f)
      s += "vertex " + std::to_string(kTetra[c][0]) + " " + std::to_string(kTetra[c][1]) + " " +
           std::to_string(kTetra[c][2]) + "\n";
    s += "endloop\nendfacet\n";
  }
  return s + "endsolid tetra\n";
}

// Each face line starts with its corner count, then zero-based vertex numbers. The bad-character
// case also searches this text for "end_header", so that word must stay in it.
const char* kTetraPly =
    "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float "
    "z\n"
    "element face 4\nproperty list uchar int vertex_indices\nend_header\n"
    "0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n";

// The counts line gives vertices, faces and edges, here 4, 4 and 0. The faces use the same
// zero-based numbering as kTetraFaces.
const char* kTetraOff =
    "OFF\n4 4 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n";

// A glTF document whose buffer (embedded) holds the tetrahedron: positions,
// then unsigned-int indices. `nodes` and `sceneNodes` give the hierarchy;
// nodes name mesh 0.
std::string tetraGltf(const nlohmann::json& nodes, const nlohmann::json& sceneNodes) {
  // Both arrays go in as raw memory: 4 x 3 floats are 48 bytes and 4 x 3 ints another 48, which is
  // where the byte offsets and lengths below come from. glTF buffers are little-endian, so this
  // needs a little-endian host.
  std::string bin(reinterpret_cast<const char*>(kTetra), sizeof kTetra);
  bin.append(reinterpret_cast<const char*>(kTetraFaces), sizeof kTetraFaces);
  // The number of braces matters: nlohmann::json turns a list made up of string-keyed pairs into
  // an object and other lists into arrays. The extra pair around "scenes", "meshes" and the like
  // gives an array holding one object.
  nlohmann::json doc = {
      {"asset", {{"version", "2.0"}}},
      {"scene", 0},
      {"scenes", {{{"nodes", sceneNodes}}}},
      {"nodes", nodes},
      {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"indices", 1}}}}}}},
      {"accessors",
       {{{"bufferView", 0},
         {"componentType", 5126},
         {"count", 4},
         {"type", "VEC3"},
         {"min", {0, 0, 0}},
         {"max", {1, 1, 1}}},
        {{"bufferView", 1}, {"componentType", 5125}, {"count", 12}, {"type", "SCALAR"}}}},
      {"bufferViews",
       {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 48}},
        {{"buffer", 0}, {"byteOffset", 48}, {"byteLength", 48}}}},
      {"buffers",
       {{{"byteLength", bin.size()},
         {"uri", "data:application/octet-stream;base64," + gxtest::base64(bin)}}}}};
  return doc.dump();
}

// Bundled files are read where they lie in the source tree. Tests that need a damaged package load
// its bytes and write the changed copy to the scratch directory, leaving the original as it is.
std::string dataFile(const char* name) {
  return std::string(GXSIMP_SOURCE_DIR) + "/tests/host/io/data/" + name;
}

// Returns the first material among the node's attributes, or null when there is none, which the
// material test takes as "no colour given". The isA test has to come before the static_cast, which
// checks nothing itself.
GxMaterial* materialOf(const GxNode& n) {
  for (unsigned a = 0; a < n.numAttributes(); ++a)
    if (n.attribute(a)->isA(GxMaterial::classTypeID()))
      return static_cast<GxMaterial*>(n.attribute(a));
  return nullptr;
}

// GoogleTest constructs a new fixture object for each test, so a test has its own ScratchDir and
// starts with an empty error record.
class GxModelImport : public ::testing::Test {
 protected:
  void SetUp() override { GxErrorState::clearError(); }
  ScratchDir dir;
};

// Every format gives the same tetrahedron: the same triangles with their
// winding, in one strip shape whose vertices are welded (STL and OBJ store
// a vertex per corner), and the file's transform applied.
TEST_F(GxModelImport, EveryFormatGivesTheTetrahedronWithWindingAndWeldedVertices) {
  struct Case {
    const char* file;
    std::string content;  // empty: a bundled data file
    float dx, dy, dz;
  };
  // One node that carries mesh 0 and a translation. The corner (1,0,0) must therefore arrive at
  // (11,20,30).
  const nlohmann::json translated = {{{"mesh", 0}, {"translation", {10, 20, 30}}}};
  const Case cases[] = {
      {"tetra.obj", kTetraObj, 0, 0, 0},
      {"tetra.stl", tetraStlText(), 0, 0, 0},
      {"tetra.ply", kTetraPly, 0, 0, 0},
      {"tetra.off", kTetraOff, 0, 0, 0},
      {"tetra.gltf", tetraGltf(translated, {0}), 10, 20, 30},
      {"tetra.3mf", "", 10, 20, 30},  // placed by its build item's transform
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = c.content.empty() ? dataFile(c.file) : dir.path(c.file);
    if (!c.content.empty()) writeFile(path, c.content);
    Gx::SharedPtr<GxGroup> sp;
    // A failed ASSERT returns from the whole test, so later formats are then not tried; the trace
    // above tells which file was being read.
    ASSERT_TRUE(gxImportModel(path.c_str(), sp)) << GxErrorState::describe();
    ASSERT_TRUE(sp);
    // The comparison is made in world space, so it holds whether the importer keeps the offset in
    // a transform or puts it into the vertices.
    EXPECT_EQ(worldTriangles(*sp), tetraTriangles(c.dx, c.dy, c.dz));
    const Gx::SharedPtrVec<GxShape> shapes = gxtest::shapesBelow(*sp);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_TRUE(shapes[0]->isA(GxTriStripSet::classTypeID()));
    GxTopoMesh* pTM = nullptr;
    shapes[0]->getTopoMesh(pTM);
    ASSERT_TRUE(pTM);
    // The four faces have twelve corners between them, and a count above four would mean that some
    // equal corners were not merged.
    EXPECT_EQ(pTM->numVtxRecs(), 4);
  }
}

TEST_F(GxModelImport, PolygonsAreTriangulatedFacingOutward) {
  // A unit cube of six quads, counter-clockwise seen from outside.
  const std::string path = dir.path("cube.obj");
  // The first face, 1 4 3 2, runs (0,0,0), (0,1,0), (1,1,0), (1,0,0) and so faces -z, away from
  // the cube.
  writeFile(path,
            "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
            "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
  Gx::SharedPtr<GxGroup> sp;
  ASSERT_TRUE(gxImportModel(path.c_str(), sp)) << GxErrorState::describe();
  const std::vector<Tri> tris = worldTriangles(*sp);
  // Each of the six quads splits into two triangles, 6 x 2 = 12.
  EXPECT_EQ(tris.size(), 12u);
  // Six times the signed volume is 6 for a cube of side 1. With every triangle turned inward it
  // would be -6, so the sign checks the winding as well as the shape.
  EXPECT_DOUBLE_EQ(gxtest::signedVolume6(tris), 6.0);
  const Gx::SharedPtrVec<GxShape> shapes = gxtest::shapesBelow(*sp);
  ASSERT_EQ(shapes.size(), 1u);
  GxTopoMesh* pTM = nullptr;
  shapes[0]->getTopoMesh(pTM);
  // Each cube corner is used by three quads but must be stored once.
  EXPECT_EQ(pTM->numVtxRecs(), 8);
}

// The reader's matrices act on column vectors: a rotation that is not
// transposed turns the wrong way, a translation not moved to row 3 is lost.
// A mesh placed by two nodes gives one shape with two parents.
TEST_F(GxModelImport, HierarchyBecomesGroupsWithRowVectorTransformsAndSharedShapes) {
  // glTF gives rotations as quaternions x, y, z, w holding the sine and cosine of half the angle.
  // For 90 degrees both are sqrt(0.5), about 0.7071.
  const float s = std::sqrt(0.5f);
  // Only node 0 is listed in the scene; nodes 1 and 2 are reached through it and inherit its
  // translation.
  const nlohmann::json nodes = {{{"translation", {1, 2, 3}}, {"children", {1, 2}}},
                                {{"mesh", 0}, {"scale", {2, 2, 2}}},
                                {{"mesh", 0}, {"rotation", {0, 0, s, s}}}};  // +90 degrees about z
  const std::string path = dir.path("tree.gltf");
  writeFile(path, tetraGltf(nodes, {0}));
  Gx::SharedPtr<GxGroup> sp;
  ASSERT_TRUE(gxImportModel(path.c_str(), sp)) << GxErrorState::describe();

  const Gx::SharedPtrVec<GxShape> shapes = gxtest::shapesBelow(*sp);
  ASSERT_EQ(shapes.size(), 2u);
  // The list has an entry for each place where a shape occurs, so the same pointer shows up twice
  // when the mesh has been converted once and shared.
  EXPECT_EQ(shapes[0], shapes[1]);
  EXPECT_EQ(shapes[0]->numParents(), 2u);

  // Where (1,0,0) of the mesh ends up under each node.
  std::vector<std::array<float, 3>> corners;
  for (const Tri& t : worldTriangles(*sp))
    for (int c = 0; c < 3; ++c) corners.push_back({t[3 * c], t[3 * c + 1], t[3 * c + 2]});
  // The tolerance is needed because sqrt(0.5) is rounded, so turned corners miss whole numbers by
  // a few units in the last place. It is far smaller than the distance between the corners being
  // told apart.
  auto has = [&](float x, float y, float z) {
    for (const auto& p : corners)
      if (std::fabs(p[0] - x) < 1e-5f && std::fabs(p[1] - y) < 1e-5f && std::fabs(p[2] - z) < 1e-5f)
        return true;
    return false;
  };
  // Traced for (1,0,0): scaling gives (2,0,0), and adding (1,2,3) gives (3,2,3). The rotation
  // gives (0,1,0) and then (1,3,3), whereas its transpose would give (0,-1,0) and then (1,1,3), a
  // point no other corner reaches.
  EXPECT_TRUE(has(3, 2, 3)) << "scaled by 2, then translated";
  EXPECT_TRUE(has(1, 3, 3)) << "x turned to +y, then translated";
  EXPECT_FALSE(has(1, 1, 3)) << "rotation applied transposed";
}

TEST_F(GxModelImport, SegmentsJoinIntoPolylinesAndPointsBecomeAPointSet) {
  const std::string path = dir.path("wire.obj");
  writeFile(path, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 5 5 5\nv 7 7 7\nl 1 2 3\nl 4 5\np 4\n");
  Gx::SharedPtr<GxGroup> sp;
  ASSERT_TRUE(gxImportModel(path.c_str(), sp)) << GxErrorState::describe();
  const Gx::SharedPtrVec<GxShape> shapes = gxtest::shapesBelow(*sp);
  // These stay null if no shape of the kind is found, which the assertion after the loop catches
  // before either is used.
  GxTopoMesh* pLines = nullptr;
  GxTopoMesh* pPoints = nullptr;
  for (const auto& p : shapes) {
    if (p->isA(GxPolylineSet::classTypeID())) p->getTopoMesh(pLines);
    if (p->isA(GxPointSet::classTypeID())) p->getTopoMesh(pPoints);
  }
  ASSERT_TRUE(pLines && pPoints);
  ASSERT_EQ(pLines->numPrims(), 2) << "1-2-3 joined, 4-5 apart";
  int nVtx = 0;
  GxVec<float> xyz;
  ASSERT_TRUE(pLines->getPrimitive(0, nVtx, &xyz));
  EXPECT_EQ(nVtx, 3);
  // The joined line contributes two segments and the separate one a single segment, 2 + 1 = 3.
  EXPECT_EQ(pLines->numAtoms(), 3);
  ASSERT_EQ(pPoints->numPrims(), 1);
  ASSERT_TRUE(pPoints->getPrimitive(0, nVtx, &xyz));
  ASSERT_EQ(nVtx, 1);
  // "p 4" counts from 1 and so means the fourth vertex, (5,5,5).
  EXPECT_EQ(xyz[0], 5.0f);
  EXPECT_EQ(xyz[2], 5.0f);
}

TEST_F(GxModelImport, MaterialsGiveTheDiffuseColourWithTheOpacityAsAlpha) {
  // The library is written next to the model because "mtllib" gives a bare file name. "d" is
  // opacity, so 0.25 becomes the alpha unchanged.
  writeFile(dir.path("red.mtl"), "newmtl red\nKd 1 0.5 0\nd 0.25\n");
  writeFile(dir.path("red.obj"), std::string("mtllib red.mtl\nusemtl red\n") + kTetraObj);
  writeFile(dir.path("plain.obj"), kTetraObj);
  writeFile(dir.path("plain.stl"), tetraStlText());
  struct Case {
    std::string path;
    bool bMaterial;
    float rgba[4];
  };
  // In the 3MF colour the last byte, hex 80, is the alpha: 128 / 255, about 0.502. The two files
  // without a material leave rgba at zero, and those values are not compared.
  const Case cases[] = {
      {dir.path("red.obj"), true, {1, 0.5f, 0, 0.25f}},
      {dataFile("tetra.3mf"), true, {1, 0, 0, 128 / 255.0f}},  // colour #FF000080
      {dir.path("plain.obj"), false, {}},                      // the reader's placeholder only
      {dir.path("plain.stl"), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Gx::SharedPtr<GxGroup> sp;
    ASSERT_TRUE(gxImportModel(c.path.c_str(), sp)) << GxErrorState::describe();
    const Gx::SharedPtrVec<GxShape> shapes = gxtest::shapesBelow(*sp);
    ASSERT_EQ(shapes.size(), 1u);
    const GxMaterial* pMat = materialOf(*shapes[0]);
    // Checks presence in both directions: a material that appears where the file defines none is
    // as much a failure as a missing one.
    ASSERT_EQ(pMat != nullptr, c.bMaterial);
    if (!pMat) continue;
    EXPECT_TRUE(pMat->diffuseEnable());
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(pMat->diffuseColor()[k], c.rgba[k], 1e-6f) << k;
  }
}

// The standard fixes the output of std::mt19937 for a given seed, so a failing case can be
// repeated with the same bytes. Each byte is the low eight bits of one draw.
std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& ch : s) ch = char(rng());
  return s;
}

// Bad files are refused with a record naming the file, and the output keeps
// what it held.
TEST_F(GxModelImport, BadFilesAreRefusedAndTheOutputKept) {
  const nlohmann::json one = {{{"mesh", 0}}};
  // A chain of 300 nodes, deeper than accepted.
  nlohmann::json chain = nlohmann::json::array();
  // Node i names node i + 1 as its child and node 299 holds the mesh, so the chain is 300 levels
  // deep against the 256 named in the expected message.
  for (int i = 0; i < 299; ++i) chain.push_back({{"children", {i + 1}}});
  chain.push_back({{"mesh", 0}});
  // 24 nodes, each naming the next twice: 2^24 nodes once expanded.
  nlohmann::json doubling = nlohmann::json::array();
  // The levels hold 1, 2, 4 and so on up to 2^23 nodes when expanded, though the file lists just
  // 24. A check of the listed node count would let it through.
  for (int i = 0; i < 23; ++i) doubling.push_back({{"children", {i + 1, i + 1}}});
  doubling.push_back({{"mesh", 0}});
  nlohmann::json hugeBuffer = nlohmann::json::parse(tetraGltf(one, {0}));
  // The buffer embedded in the document really holds 96 bytes.
  hugeBuffer["buffers"][0]["byteLength"] = 1e12;

  // A binary STL is an 80-byte header, a 4-byte count and 50 bytes per triangle. Four triangles
  // need 84 + 200 = 284 bytes, and this file ends at 184.
  std::string stl(80, '\0');  // binary STL that claims 4 triangles and holds 2
  const std::uint32_t four = 4;
  stl.append(reinterpret_cast<const char*>(&four), 4);
  stl.append(100, '\0');

  std::string glb = "glTF";  // GLB header claiming 1000 bytes
  // After the magic come the version, the total length, and the length and type of the first
  // chunk. The file is really 4 + 16 + 2 = 22 bytes long.
  const std::uint32_t hdr[4] = {2, 1000, 2, 0x4E4F534Au};
  glb.append(reinterpret_cast<const char*>(hdr), sizeof hdr);
  glb += "{}";

  // The 3MF package with the unpacked size of its first part raised to 2 GB.
  std::string bomb = gxtest::readFile(dataFile("tetra.3mf"));
  // Finds the first central directory record of the ZIP by its signature. The unpacked size sits
  // 24 bytes into that record; the compressed data stays untouched.
  const std::size_t cd = bomb.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(cd, std::string::npos);
  const std::uint32_t big = 0x7FFFFFFFu;
  std::memcpy(&bomb[cd + 24], &big, 4);

  // The package's model part renamed.
  std::string noModel = gxtest::readFile(dataFile("tetra.3mf"));
  // Both names have 16 characters, so the offsets stored in the ZIP remain right. The loop ends
  // because the new name does not contain the old one.
  for (std::size_t at; (at = noModel.find("3D/3dmodel.model")) != std::string::npos;)
    noModel.replace(at, 16, "3D/3dmodel.other");

  // The points lie on a unit circle from 0 to just under 5 radians, less than a full turn, so none
  // repeats. The face line is appended after all vertices, since it names them by number.
  std::string bigPolygon, bigFace = "f";
  for (int i = 0; i < 5000; ++i) {
    bigPolygon += "v " + std::to_string(std::cos(i * 1e-3)) + " " +
                  std::to_string(std::sin(i * 1e-3)) + " 0\n";
    bigFace += " " + std::to_string(i + 1);
  }
  bigPolygon += bigFace + "\n";

  struct Case {
    const char* file;
    std::string content;
    int severity;
    const char* what;
  };
  // "model.fbx" is the one case of severity 1: it is turned down as a format, not for its content.
  // 1e39 is a valid decimal number but beyond the largest float, about 3.4e38, so it counts as
  // non-finite. In "cycle.gltf" node 0 has child 1 and node 1 has child 0. The vertical tab in
  // "vtab.ply" goes in just before "end_header".
  const Case cases[] = {
      {"missing.obj", "", 5, "not found"},
      {"empty.obj", "", 5, "empty file"},
      {"model.fbx", "whatever", 1, "unknown format"},
      {"nan.obj", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 5, "non-finite vertex coordinates"},
      {"inf.obj", "v 0 0 0\nv 1e39 0 0\nv 0 1 0\nf 1 2 3\n", 5, "non-finite vertex coordinates"},
      {"nan.stl",
       "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 nan 0\n"
       "endloop\nendfacet\nendsolid x\n",
       5, "non-finite vertex coordinates"},
      // Its first two vertices weld into one: the triangle is degenerate.
      {"degenerate.obj", "v 0 0 0\nv 0 0 0\nv 1 0 0\nf 1 2 3\n", 5, "no geometry"},
      {"badindex.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", 5, "cannot be read"},
      {"truncated.stl", stl, 5, "cannot be read"},
      {"truncated.glb", glb, 5, "corrupt"},
      {"lie.ply",
       "ply\nformat binary_little_endian 1.0\nelement vertex 2000000000\nproperty float x\n"
       "property float y\nproperty float z\nend_header\n0000000000",
       5, "more than the file holds"},
      {"bigpolygon.obj", bigPolygon, 5, "a polygon of 5000 corners"},
      {"vtab.ply",
       std::string(kTetraPly).replace(std::string(kTetraPly).find("end_header"), 0, "\v"), 5,
       "bad character"},
      {"lie.off", "OFF\n1000000000 1000000000 0\n0 0 0\n", 5, "more than the file holds"},
      {"deep.gltf", tetraGltf(chain, {0}), 5, "deeper than 256 levels"},
      {"doubling.gltf", tetraGltf(doubling, {0}), 5, "expands to more than"},
      {"nested.gltf", "{\"asset\":" + std::string(100, '[') + std::string(100, ']') + "}", 5,
       "nested deeper"},
      {"cycle.gltf", tetraGltf({{{"mesh", 0}, {"children", {1}}}, {{"children", {0}}}}, {0}), 5,
       "cycle"},
      {"hugebuffer.gltf", hugeBuffer.dump(), 5, "buffers declare"},
      {"bomb.3mf", bomb, 5, "unpack"},
      {"nomodel.3mf", noModel, 5, "no model part"},
      {"random.obj", randomBytes(3000, 1), 5, ""},
      {"random.stl", randomBytes(3000, 2), 5, ""},
      {"random.ply", randomBytes(3000, 3), 5, ""},
      {"random.off", randomBytes(3000, 4), 5, ""},
      {"random.glb", randomBytes(3000, 5), 5, ""},
      {"random.gltf", randomBytes(3000, 6), 5, ""},
      {"random.3mf", randomBytes(3000, 7), 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.path(c.file);
    // "missing.obj" and "empty.obj" both have no content, so the name decides: the first must not
    // exist, the second must exist with zero bytes.
    if (std::string(c.file) != "missing.obj") writeFile(path, c.content);
    // The output starts out holding a known group. Comparing the pointers afterwards shows that a
    // failed import neither cleared nor replaced it.
    Gx::SharedPtr<GxGroup> sentinel = new GxGroup();
    Gx::SharedPtr<GxGroup> sp = sentinel;
    // Without this, the record of the preceding case could still be there and hide an import that
    // fails without reporting.
    GxErrorState::clearError();
    EXPECT_FALSE(gxImportModel(path.c_str(), sp));
    EXPECT_TRUE(failedWith("GxModelImport", path, c.what, c.severity));
    EXPECT_EQ(sp, sentinel);
  }
}

// A package whose relationship names a model part that is not there would
// fail an internal check of the reader, which loses its package reader on
// that path; it is refused before the reader sees it (leak checking stays
// on), and so is a package whose model part does not unpack.
TEST_F(GxModelImport, PackagesTheReaderCannotOpenAreRefusedBeforeIt) {
  std::string badDeflate = gxtest::readFile(dataFile("tetra.3mf"));
  // The first byte of the model part's data: its local header follows the
  // part's name.
  const std::size_t at = badDeflate.find("3D/3dmodel.model");
  ASSERT_NE(at, std::string::npos);
  // In a deflate stream bits 1 and 2 of the first byte give the block type, and 0xFF sets both.
  // The name is 16 characters long, so at + 16 is the first data byte as long as the local header
  // has no extra field.
  badDeflate[at + 16] = char(0xFF);  // block type 3, which does not exist
  const std::string corrupt = dir.path("baddeflate.3mf");
  writeFile(corrupt, badDeflate);
  struct Case {
    std::string path;
    const char* what;
  };
  // The first package is bundled with its wrong relationship; the second is the damaged copy just
  // written.
  for (const Case& c : {Case{dataFile("wrongtarget.3mf"), "no model part '3D/missing.model'"},
                        Case{corrupt, "is not a valid deflate stream"}}) {
    SCOPED_TRACE(c.path);
    Gx::SharedPtr<GxGroup> sp;
    EXPECT_FALSE(gxImportModel(c.path.c_str(), sp));
    EXPECT_TRUE(failedWith("GxModelImport", c.path, c.what, 5));
    EXPECT_FALSE(sp);
  }
}

TEST_F(GxModelImport, DirectoriesAndFilesOverTheSizeLimitAreRefused) {
  // The directory carries a model extension, so the refusal must come from what it is and not from
  // an unknown format.
  const std::string sub = dir.path("folder.obj");
  std::filesystem::create_directory(sub);
  Gx::SharedPtr<GxGroup> sp;
  EXPECT_FALSE(gxImportModel(sub.c_str(), sp));
  EXPECT_TRUE(failedWith("GxModelImport", sub, "not a regular file", 5));

  const std::string path = dir.path("tetra.obj");
  writeFile(path, kTetraObj);
  GxModelImportOptions opt;
  // One byte below the file's size, which tests the limit at its edge.
  opt._uMaxFileBytes = 63;  // the file has 64 bytes
  EXPECT_FALSE(gxImportModel(path.c_str(), opt, sp));
  EXPECT_TRUE(failedWith("GxModelImport", path, "too large", 5));
  opt._uMaxFileBytes = 4096;
  EXPECT_TRUE(gxImportModel(path.c_str(), opt, sp)) << GxErrorState::describe();

  // With no path there is no file to name in the record, so just the severity is compared.
  EXPECT_FALSE(gxImportModel(nullptr, sp));
  EXPECT_EQ(GxErrorState::lastError().severity, 1);
}

// Files that a model names are read only when they are regular files (a
// named pipe would block the reader for good), and all reading for one
// import stops at twice the size limit.
TEST_F(GxModelImport, NamedFilesAreReadOnlyWhenRegularAndWithinTheLimit) {
  // The pipe has no writer, so opening it for plain reading would block and the test would hang
  // instead of failing.
  const std::string fifo = dir.path("pipe.mtl");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string viaPipe = dir.path("pipe.obj");
  writeFile(viaPipe, std::string("mtllib pipe.mtl\n") + kTetraObj);
  Gx::SharedPtr<GxGroup> sp;
  // A material library that cannot be used does not fail the import; the geometry still comes in.
  EXPECT_TRUE(gxImportModel(viaPipe.c_str(), sp))
      << GxErrorState::describe();  // without its materials

  writeFile(dir.path("big.mtl"), "newmtl red\nKd 1 0 0\n" + std::string(300, '#') + "\n");
  const std::string again = dir.path("again.obj");
  writeFile(again, std::string("mtllib big.mtl\nmtllib big.mtl\nmtllib big.mtl\n") + kTetraObj);
  GxModelImportOptions opt;
  // Both files are under 400 bytes, so only the total of 800 can refuse them. The model takes 109
  // bytes and the library 321: two readings reach 751, the third would reach 1072. Each mention of
  // the library therefore has to count.
  opt._uMaxFileBytes = 400;
  Gx::SharedPtr<GxGroup> none;
  EXPECT_FALSE(gxImportModel(again.c_str(), opt, none));
  EXPECT_TRUE(failedWith("GxModelImport", again, "too large", 5));
  EXPECT_FALSE(none);
}

TEST_F(GxModelImport, AModelBeyondTheMemoryBudgetIsRefused) {
  const std::string path = dir.path("tetra.obj");
  writeFile(path, kTetraObj);
  const std::uint64_t oldBudget = g_pInstanceGxPlatform->memoryBudget();
  // The budget is set relative to the present use, so memory held from elsewhere makes no
  // difference. Sixteen bytes more cannot hold the model.
  g_pInstanceGxPlatform->setMemoryBudget(g_pInstanceGxPlatform->memoryInUse() + 16);
  Gx::SharedPtr<GxGroup> sp;
  const bool ok = gxImportModel(path.c_str(), sp);
  // Restored before the checks, so that they and later tests run under the normal budget whatever
  // the import returned.
  g_pInstanceGxPlatform->setMemoryBudget(oldBudget);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(failedWith("GxModelImport", path, "not enough memory", 20));
  EXPECT_FALSE(sp);
}

TEST_F(GxModelImport, NormalsAndColoursAreKeptAsAsked) {
  const std::string path = dir.path("coloured.ply");
  // Each corner has its own pure colour and the normals all point to +z, so a colour attached to
  // the wrong vertex shows up.
  writeFile(path,
            "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty "
            "float z\n"
            "property float nx\nproperty float ny\nproperty float nz\n"
            "property uchar red\nproperty uchar green\nproperty uchar blue\n"
            "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
            "0 0 0 0 0 1 255 0 0\n1 0 0 0 0 1 0 255 0\n0 1 0 0 0 1 0 0 255\n3 0 1 2\n");
  struct Case {
    bool bNormals, bColors;
  };
  for (const Case c : {Case{false, true}, Case{true, false}, Case{true, true}}) {
    GxModelImportOptions opt;
    opt._bNormals = c.bNormals;
    opt._bVertexColors = c.bColors;
    Gx::SharedPtr<GxGroup> sp;
    ASSERT_TRUE(gxImportModel(path.c_str(), opt, sp)) << GxErrorState::describe();
    const Gx::SharedPtrVec<GxShape> shapes = gxtest::shapesBelow(*sp);
    ASSERT_EQ(shapes.size(), 1u);
    GxUInt64 binding = 0;
    ASSERT_TRUE(static_cast<GxVertexShape*>(shapes[0].get())->getBindings(binding));
    // The file holds both normals and colours in every case, so a missing bit means the option
    // dropped the data, not that it was absent.
    EXPECT_EQ((binding & GX_GEOMBIND_VTXNORMAL3) != 0, c.bNormals);
    EXPECT_EQ((binding & GX_GEOMBIND_VTXCOLOR4) != 0, c.bColors);
    if (!c.bColors) continue;
    GxTopoMesh* pTM = nullptr;
    shapes[0]->getTopoMesh(pTM);
    GxVec<float> xyz, rgba;
    int n = 0;
    // Positions come as three floats per vertex and colours as four, in the same vertex order.
    // That order may differ from the file's, so the loop finds corners by position.
    ASSERT_TRUE(pTM->getPrimitive(0, n, &xyz, nullptr, &rgba));
    for (int v = 0; v < n; ++v) {  // the corner at the origin red, the one at x = 1 green
      const float r = rgba[4 * v], g = rgba[4 * v + 1];
      // Both x and y are tested because the blue corner (0,1,0) also has x = 0. The byte 255 must
      // become exactly 1.0.
      if (xyz[3 * v] == 0 && xyz[3 * v + 1] == 0) {
        EXPECT_EQ(r, 1.0f);
      }
      if (xyz[3 * v] == 1) {
        EXPECT_EQ(g, 1.0f);
      }
    }
  }
}

}  // namespace
