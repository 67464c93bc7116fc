#include "host/io/GxModelExport.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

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
using M4 = GxSquareMatrix<double, 4>;

void addXform(GxNode& n, const M4& M) { ASSERT_TRUE(n.appendAttribute(new GxXform(M))); }

// A scene whose transforms and coordinates do not come out round: a
// rotated and translated root holding a box, the same box again under a
// mirroring transform, and a strip of tiny and huge coordinates (its odd
// triangles wind the other way in strip order).
Gx::SharedPtr<GxGroup> awkwardScene() {
  Gx::SharedPtr<GxGroup> root = new GxGroup();
  addXform(*root, M4::rotation({0.6, 0.0, 0.8}, 0.7) * M4::translation(0.1, -2.5, 1000.0));
  Gx::SharedPtr<GxBoxShape> box = new GxBoxShape({0.1f, 0.2f, 0.3f}, {1.0f / 3, 2.5f, 1e-3f});
  root->addChild(box.get());
  Gx::SharedPtr<GxGroup> mirrored = new GxGroup();
  addXform(*mirrored, M4::scaling(-1.0, 1.0, 1.0) * M4::translation(7.0, 0.0, 0.0));
  mirrored->addChild(box.get());
  root->addChild(mirrored.get());
  Gx::SharedPtr<GxTriStripSet> strip = new GxTriStripSet();
  GxTopoMesh* pTM = nullptr;
  strip->getTopoMesh(pTM);
  const float xyz[] = {1e-7f,     0, 0,      0.1f, 1, 0, 3.4e7f, 0, 1.0f / 3,
                       -1.0f / 3, 1, 2e-38f, 5,    0, 7, 5,      5, 7};
  const int starts[] = {0, 6};
  EXPECT_TRUE(pTM->addPrimitives(0, 1, starts, xyz));
  root->addChild(strip.get());
  return root;
}

// Distance in units of the last place between two floats of one sign.
long ulps(float a, float b) {
  std::int32_t ia, ib;
  std::memcpy(&ia, &a, 4);
  std::memcpy(&ib, &b, 4);
  return std::labs(long(ia) - long(ib));
}

// The coordinates of the "v" lines of an OBJ text, read with a correctly
// rounding parser.
std::vector<float> objVertexValues(const std::string& text) {
  std::vector<float> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("v ", 0) != 0) continue;
    const char* p = line.data() + 2;
    const char* e = line.data() + line.size();
    for (int k = 0; k < 3; ++k) {
      float f = 0;
      auto r = std::from_chars(p, e, f);
      EXPECT_EQ(r.ec, std::errc());
      out.push_back(f);
      p = r.ptr + (r.ptr < e ? 1 : 0);
    }
  }
  return out;
}

// The shapes of `node` written to `path` and read back.
Gx::SharedPtrVec<GxShape> roundTrip(const GxNode& node, const std::string& path) {
  EXPECT_TRUE(gxExportModel(node, path.c_str())) << GxErrorState::describe();
  Gx::SharedPtr<GxGroup> back;
  EXPECT_TRUE(gxImportModel(path.c_str(), back)) << GxErrorState::describe();
  return back ? gxtest::shapesBelow(*back) : Gx::SharedPtrVec<GxShape>();
}

class GxModelExport : public ::testing::Test {
 protected:
  void SetUp() override { GxErrorState::clearError(); }
  ScratchDir dir;
};

// Exported and read back, every format gives the triangles of the scene in
// its root's parent frame: none lost, each with its winding, the positions
// those of the transforms applied in full float precision. Binary formats
// keep them bit for bit; the OBJ text holds them exactly, while the reader's
// number parser may be off by two units in the last place.
TEST_F(GxModelExport, RoundTripKeepsEveryTriangleWithItsWindingAndPosition) {
  Gx::SharedPtr<GxGroup> scene = awkwardScene();
  const std::vector<Tri> expected = worldTriangles(*scene);
  ASSERT_EQ(expected.size(), 28u);

  for (const char* ext : {"stl", "ply", "glb", "obj"}) {
    SCOPED_TRACE(ext);
    const std::string path = dir.path(std::string("scene.") + ext);
    ASSERT_TRUE(gxExportModel(*scene, path.c_str())) << GxErrorState::describe();
    Gx::SharedPtr<GxGroup> back;
    ASSERT_TRUE(gxImportModel(path.c_str(), back)) << GxErrorState::describe();
    const std::vector<Tri> got = worldTriangles(*back);
    ASSERT_EQ(got.size(), expected.size());
    if (std::string(ext) != "obj") {
      EXPECT_EQ(got, expected);
      continue;
    }
    // Every expected triangle has one read back within two units.
    std::vector<bool> used(got.size(), false);
    for (const Tri& t : expected) {
      bool found = false;
      for (std::size_t i = 0; i < got.size() && !found; ++i) {
        if (used[i]) continue;
        bool near = true;
        for (int k = 0; k < 9 && near; ++k) near = ulps(got[i][k], t[k]) <= 2;
        if (near) used[i] = found = true;
      }
      EXPECT_TRUE(found);
    }
    // The text itself holds each float exactly.
    std::vector<float> corners;
    for (const Tri& t : expected) corners.insert(corners.end(), t.begin(), t.end());
    const std::vector<float> values = objVertexValues(gxtest::readFile(path));
    for (std::size_t i = 0; i < values.size(); i += 3) {
      bool found = false;
      for (std::size_t j = 0; j < corners.size() && !found; j += 3)
        found = std::memcmp(&values[i], &corners[j], 3 * sizeof(float)) == 0;
      EXPECT_TRUE(found) << values[i] << " " << values[i + 1] << " " << values[i + 2];
    }
  }
}

// A mirroring transform would turn the triangles inside out if they were
// written as they stand.
TEST_F(GxModelExport, MirroredShapesStillFaceOutward) {
  Gx::SharedPtr<GxGroup> root = new GxGroup();
  addXform(*root, M4::scaling(1.0, -2.0, 1.0));
  root->addChild(new GxBoxShape({0, 0, 0}, {1, 2, 3}));
  const std::string path = dir.path("mirrored.stl");
  ASSERT_TRUE(gxExportModel(*root, path.c_str())) << GxErrorState::describe();
  Gx::SharedPtr<GxGroup> back;
  ASSERT_TRUE(gxImportModel(path.c_str(), back)) << GxErrorState::describe();
  EXPECT_DOUBLE_EQ(gxtest::signedVolume6(worldTriangles(*back)), 6.0 * 12.0);
}

TEST_F(GxModelExport, PolylinesAndPointsRoundTrip) {
  Gx::SharedPtr<GxGroup> root = new GxGroup();
  addXform(*root, M4::translation(0.0, 0.0, 10.0));
  Gx::SharedPtr<GxPolylineSet> lines = new GxPolylineSet();
  GxTopoMesh* pTM = nullptr;
  lines->getTopoMesh(pTM);
  const float lxyz[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 4, 4, 4, 5, 4, 4};
  const int lstarts[] = {0, 3, 5};
  ASSERT_TRUE(pTM->addPrimitives(0, 2, lstarts, lxyz));
  root->addChild(lines.get());
  Gx::SharedPtr<GxPointSet> points = new GxPointSet();
  points->getTopoMesh(pTM);
  const float pxyz[] = {0.5f, 0.25f, 2, -3, 1e-5f, 8};
  const int pstarts[] = {0, 1, 2};
  ASSERT_TRUE(pTM->addPrimitives(0, 2, pstarts, pxyz));
  root->addChild(points.get());

  struct Case {
    const char* ext;
    bool bLines;
  };
  for (const Case c : {Case{"obj", true}, Case{"glb", true}, Case{"ply", false}}) {
    SCOPED_TRACE(c.ext);
    const std::string path = dir.path(std::string("wire.") + c.ext);
    const Gx::SharedPtrVec<GxShape> shapes = roundTrip(*root, path);
    int nLineAtoms = 0, nPolylines = 0;
    std::vector<std::array<float, 3>> pts;
    for (const auto& sp : shapes) {
      GxTopoMesh* p = nullptr;
      sp->getTopoMesh(p);
      if (sp->isA(GxPolylineSet::classTypeID())) {
        nPolylines += p->numPrims();
        nLineAtoms += p->numAtoms();
      }
      if (!sp->isA(GxPointSet::classTypeID())) continue;
      for (int i = 0; i < p->numPrims(); ++i) {
        int n = 0;
        GxVec<float> xyz;
        ASSERT_TRUE(p->getPrimitive(i, n, &xyz));
        pts.push_back({xyz[0], xyz[1], xyz[2]});
      }
    }
    EXPECT_EQ(nPolylines, c.bLines ? 2 : 0);
    EXPECT_EQ(nLineAtoms, c.bLines ? 3 : 0);
    std::sort(pts.begin(), pts.end());
    const std::vector<std::array<float, 3>> want = {{-3, 1e-5f, 18}, {0.5f, 0.25f, 12}};
    EXPECT_EQ(pts, want);
  }
}

TEST_F(GxModelExport, GlbKeepsTheMaterialColour) {
  Gx::SharedPtr<GxBoxShape> box = new GxBoxShape({0, 0, 0}, {1, 1, 1});
  Gx::SharedPtr<GxMaterial> mat = new GxMaterial();
  mat->setDiffuseColor(0.2f, 0.4f, 0.6f, 0.5f);
  Gx::SharedPtr<GxGroup> root = new GxGroup();
  root->appendAttribute(mat.get());
  root->addChild(box.get());
  const std::string path = dir.path("coloured.glb");
  const Gx::SharedPtrVec<GxShape> shapes = roundTrip(*root, path);
  ASSERT_EQ(shapes.length(), 1u);
  ASSERT_EQ(shapes[0]->numAttributes(), 1u);
  ASSERT_TRUE(shapes[0]->attribute(0)->isA(GxMaterial::classTypeID()));
  const auto* pBack = static_cast<const GxMaterial*>(shapes[0]->attribute(0));
  EXPECT_EQ(pBack->diffuseColor(), mat->diffuseColor());
}

// Vertex colours of a shape's records go out as COLOR_0 (RGBA floats, an
// alpha of 1 added to RGB); shapes without them get none.
TEST_F(GxModelExport, GlbKeepsVertexColours) {
  Gx::SharedPtr<GxPointSet> coloured = new GxPointSet(0x12);
  GxTopoMesh* pTM = nullptr;
  coloured->getTopoMesh(pTM);
  const float xyz[] = {1, 2, 3, 4, 5, 6};
  const float rgb[] = {1, 0.5f, 0, 0, 0.25f, 1};
  const int starts[] = {0, 1, 2};
  ASSERT_TRUE(pTM->addPrimitives(0, 2, starts, xyz, nullptr, rgb));
  Gx::SharedPtr<GxBoxShape> box = new GxBoxShape({0, 0, 0}, {1, 1, 1});
  Gx::SharedPtr<GxGroup> root = new GxGroup();
  root->addChild(coloured.get());
  root->addChild(box.get());
  const std::string path = dir.path("vertex-coloured.glb");
  ASSERT_TRUE(gxExportModel(*root, path.c_str())) << GxErrorState::describe();

  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 20u);
  std::uint32_t jsonLen = 0;
  std::memcpy(&jsonLen, bytes.data() + 12, 4);
  const nlohmann::json doc = nlohmann::json::parse(bytes.substr(20, jsonLen));
  const std::size_t binStart = 20 + jsonLen + 8;
  ASSERT_EQ(doc["meshes"].size(), 2u);
  const nlohmann::json& attrs = doc["meshes"][0]["primitives"][0]["attributes"];
  ASSERT_TRUE(attrs.contains("COLOR_0"));
  EXPECT_FALSE(doc["meshes"][1]["primitives"][0]["attributes"].contains("COLOR_0"));
  const nlohmann::json& acc = doc["accessors"][attrs["COLOR_0"].get<int>()];
  EXPECT_EQ(acc["type"], "VEC4");
  EXPECT_EQ(acc["count"], 2);
  const nlohmann::json& view = doc["bufferViews"][acc["bufferView"].get<int>()];
  ASSERT_EQ(view["byteLength"], 32);
  std::vector<float> got(8);
  std::memcpy(got.data(), bytes.data() + binStart + view["byteOffset"].get<std::size_t>(), 32);
  EXPECT_EQ(got, (std::vector<float>{1, 0.5f, 0, 1, 0, 0.25f, 1, 1}));
}

// A refused export writes nothing: a file already at the path stays as it
// was, and no temporary file is left behind.
TEST_F(GxModelExport, RefusalsLeaveTheTargetAsItWas) {
  Gx::SharedPtr<GxGroup> empty = new GxGroup();
  Gx::SharedPtr<GxGroup> onlyPoints = new GxGroup();
  {
    Gx::SharedPtr<GxPointSet> ps = new GxPointSet();
    GxTopoMesh* pTM = nullptr;
    ps->getTopoMesh(pTM);
    const float xyz[] = {1, 2, 3};
    const int starts[] = {0, 1};
    ASSERT_TRUE(pTM->addPrimitives(0, 1, starts, xyz));
    onlyPoints->addChild(ps.get());
  }
  Gx::SharedPtr<GxGroup> onlyLines = new GxGroup();
  {
    Gx::SharedPtr<GxPolylineSet> ls = new GxPolylineSet();
    GxTopoMesh* pTM = nullptr;
    ls->getTopoMesh(pTM);
    const float xyz[] = {1, 2, 3, 4, 5, 6};
    const int starts[] = {0, 2};
    ASSERT_TRUE(pTM->addPrimitives(0, 1, starts, xyz));
    onlyLines->addChild(ls.get());
  }
  Gx::SharedPtr<GxGroup> overflowing = new GxGroup();
  addXform(*overflowing, M4::scaling(1e30, 1.0, 1.0));
  overflowing->addChild(new GxBoxShape({1e10f, 0, 0}, {1, 1, 1}));

  struct Case {
    const GxGroup* node;
    const char* file;
    const char* format;
    int severity;
    const char* what;
  };
  const Case cases[] = {
      {empty.get(), "empty.obj", nullptr, 5, "no geometry"},
      {onlyPoints.get(), "points.stl", nullptr, 5, "no triangles"},
      {onlyLines.get(), "lines.ply", nullptr, 5, "no triangles or points"},
      {overflowing.get(), "huge.glb", nullptr, 5, "non-finite"},
      {onlyPoints.get(), "points.3mf", nullptr, 1, "unknown export format"},
      {onlyPoints.get(), "points.obj", "fbx", 1, "unknown export format 'fbx'"},
      {onlyPoints.get(), "no/such/dir/points.obj", nullptr, 5, "cannot be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.path(c.file);
    const bool bDirExists = std::filesystem::exists(std::filesystem::path(path).parent_path());
    if (bDirExists) gxtest::writeFile(path, "keep");
    GxErrorState::clearError();
    EXPECT_FALSE(gxExportModel(*c.node, path.c_str(), c.format));
    EXPECT_TRUE(failedWith("GxModelExport", path, c.what, c.severity));
    if (bDirExists) {
      EXPECT_EQ(gxtest::readFile(path), "keep");
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
  }
  // Written completely, then refused at the rename: a directory is in the
  // way.
  const std::string taken = dir.path("taken.stl");
  std::filesystem::create_directories(taken + "/inside");
  EXPECT_FALSE(gxExportModel(*overflowing->child(0), taken.c_str()));
  EXPECT_TRUE(failedWith("GxModelExport", taken, "cannot be written", 5));
  EXPECT_TRUE(std::filesystem::is_directory(taken + "/inside"));
  EXPECT_FALSE(std::filesystem::exists(taken + ".part"));

  EXPECT_FALSE(gxExportModel(*empty, nullptr));
  EXPECT_EQ(GxErrorState::lastError().severity, 1);
}

// A group that tells when it is deleted.
class WatchedGroup : public GxGroup {
 public:
  explicit WatchedGroup(bool& bDeleted) : _bDeleted(bDeleted) {}
  ~WatchedGroup() override { _bDeleted = true; }

 private:
  bool& _bDeleted;
};

// The format argument wins over the extension, and a node that nobody
// holds yet (reference count 0) survives the export.
TEST_F(GxModelExport, FormatArgumentOverridesTheExtensionAndAnUnheldNodeSurvives) {
  bool bDeleted = false;
  GxGroup* pRoot = new WatchedGroup(bDeleted);
  pRoot->addChild(new GxBoxShape({0, 0, 0}, {1, 1, 1}));
  ASSERT_EQ(pRoot->refCount(), 0);
  const std::string path = dir.path("box.dat");
  ASSERT_TRUE(gxExportModel(*pRoot, path.c_str(), "STL")) << GxErrorState::describe();
  ASSERT_FALSE(bDeleted);
  EXPECT_EQ(pRoot->refCount(), 0);
  Gx::SharedPtr<GxGroup> hold = pRoot;  // deleted with `hold`

  const std::string stl = dir.path("box.stl");
  std::filesystem::rename(path, stl);
  Gx::SharedPtr<GxGroup> back;
  ASSERT_TRUE(gxImportModel(stl.c_str(), back)) << GxErrorState::describe();
  EXPECT_EQ(worldTriangles(*back), worldTriangles(*hold));
}

}  // namespace
