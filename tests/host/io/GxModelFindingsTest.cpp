// Files that once broke the import, and the fuzzing seeds: each is refused
// with a record naming the file, or imported. Run in the sanitizer build
// with leak detection, this replays them all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/core/GxErrorState.h"
#include "host/io/GxModelImport.h"
#include "KeyFrameJson.h"
#include "host/io/ModelTestSupport.h"
#include "host/scene/GxGroup.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/KeyFrameSweepPath.h"

namespace {

std::string sourceDir(const char* sub) { return std::string(GXSIMP_SOURCE_DIR) + "/" + sub; }

// Lists the regular files below dir, at any depth. A directory that cannot be opened sets ec and
// gives an empty list instead of an exception, so callers must check that they got files.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) out.push_back(e.path().string());
  // Directory iteration has no fixed order; sorting makes every run visit the files in the same
  // one.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(GxModelFindings, EachIsRefusedWithItsProblemOrImported) {
  struct Case {
    const char* file;
    const char* what;  // null: imported
  };
  const Case cases[] = {
      {"ply_duplicate_vertex_element.ply", "line 7: a second 'vertex' element"},
      {"ply_duplicate_face_element.ply", "line 9: a second 'face' element"},
      {"off_face_count_underflow.off", "line 6: a face of 0 corners"},
      {"off_headerless_count.off", "line 1: not an OFF file"},
      {"off_glued_count.off", "line 1: not an OFF file"},
      {"off_count_trailing_junk.off", "line 2: bad OFF counts: '1x'"},
      {"ply_list_count_ascii.ply",
       "line 13: a list of 1000000000 values, more than the file holds"},
      {"ply_list_count_binary.ply", "a list of 1000000000 values, more than the file holds"},
      {"ply_cr_before_end_header_hang.ply", nullptr},  // "\r" is a line end: three points
      {"ply_digit_element_name.ply",
       "line 7: the element name '1000000000extra' does not begin with a letter"},
      {"glb_line_loop_null.glb", "names vertex"},
      {"glb_triangle_strip_underflow.glb", "strip"},
      {"stl_utf32_bom_overread.stl", "not an STL file"},
      {"glb_invalid_enum.glb", "mode 8"},
      {"leak_stl_ascii_parse_error.stl", "line 5: 'x' is not a number"},
      {"leak_obj_bad_index.obj", "line 6"},
      {"leak_ply_parse_error.ply", "line 9: 'x' is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = sourceDir("tests/host/io/data/findings/") + c.file;
    // A record left by the previous file could otherwise pass for this one's.
    GxErrorState::clearError();
    Gx::SharedPtr<GxGroup> sp;
    const bool ok = gxImportModel(path.c_str(), sp);
    if (!c.what) {
      EXPECT_TRUE(ok) << GxErrorState::describe();
      // Success alone is not enough: a file that is accepted must also yield at least one shape.
      EXPECT_FALSE(gxtest::shapesBelow(*sp).isEmpty());
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(gxtest::failedWith("GxModelImport", path, c.what, GX_SEV_INTERNAL))
        << GxErrorState::describe();
    // A refused import must leave the pointer empty, so that no half-built scene reaches the
    // caller.
    EXPECT_FALSE(sp);
  }
}

// Every file of the findings and of the fuzzing seeds (fuzz/corpus/<harness>/)
// through the reader of its harness: no crash, no leak, and a result or a
// record naming the file.
TEST(GxModelFindings, EveryFindingAndSeedIsReadOrRefused) {
  std::vector<std::string> files = filesIn(sourceDir("tests/host/io/data/findings"));
  const std::vector<std::string> seeds = filesIn(sourceDir("fuzz/corpus"));
  files.insert(files.end(), seeds.begin(), seeds.end());
  // The table of the test above names 17 findings, so with seeds there must be more. A wrong
  // source directory gives an empty list and fails here, where the loop below would have passed
  // without reading anything.
  ASSERT_GT(files.size(), 17u);
  int nRead = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    GxErrorState::clearError();
    bool ok;
    // The folder name in the path picks the reader, so a seed has to lie in the folder of its
    // harness. Findings and all other seeds go to the model import. This reader takes the file's
    // content, the others its path.
    if (path.find("/keyframe_json/") != std::string::npos) {
      Gx::KeyFrameSweepPath kf;
      ok = Gx::KeyFrameJson::readString(gxtest::readFile(path), kf);
    } else if (path.find("/keyframe_file/") != std::string::npos) {
      Gx::KeyFrameSweepPath kf;
      ok = kf._deserialize(path.c_str());
    } else if (path.find("/state_file/") != std::string::npos) {
      Gx::SweptVolumeSimplifier s;
      ok = s._deserialize(path.c_str());
      // The flag must agree with the result: set after a successful read, and not set after a
      // refused one.
      EXPECT_EQ(ok, s._bGridReady);
    } else {
      Gx::SharedPtr<GxGroup> sp;
      ok = gxImportModel(path.c_str(), sp);
      EXPECT_EQ(ok, bool(sp));
      // Only the model import is held to a record that names the file; for the other readers the
      // check after the branches just asks that some record is set.
      if (!ok) {
        const GxErrorRecord& e = GxErrorState::lastError();
        EXPECT_EQ(e.className, "GxModelImport");
        EXPECT_NE(e.text.find(path), std::string::npos) << e.text;
      }
    }
    // Counts every file that was read, findings included; refused findings are no failure, so the
    // total is only compared with the number of seeds as a lower bound.
    if (ok) ++nRead;
    EXPECT_TRUE(ok || GxErrorState::lastError().isSet);
  }
  // The seeds are valid files.
  EXPECT_GE(nRead, int(seeds.size()));
}

}  // namespace
