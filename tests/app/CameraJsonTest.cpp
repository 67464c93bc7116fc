// Culling cameras as JSON: what reads back, and the refusals with the camera
// and problem they name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "CameraJson.h"
#include "host/core/GxErrorState.h"

namespace {

using gxcli::CameraRecord;
namespace CJ = gxcli::CameraJson;

// Checks that culling cameras survive a trip through a JSON file unchanged, and that bad input is
// refused with a message naming the problem. The first test writes random cameras, reads them back
// and compares them exactly; the second feeds the reader one fault at a time. Both go through
// CameraRecord lists and read failures from GxErrorState.
TEST(CameraJsonTest, WrittenCamerasReadBackBitForBit) {
  // The fixed seed gives the same cameras on every run, so a failure can be repeated.
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(-100.0f, 100.0f);
  std::vector<CameraRecord> cams(20);
  for (auto& c : cams) {
    for (int k = 0; k < 3; ++k) {
      c.eye[k] = u(gen);
      // Targets stay within 0.1 of zero while eyes reach 100, so the written digits must hold
      // floats of quite different sizes.
      c.target[k] = u(gen) * 1e-3f;
      c.up[k] = u(gen) + 0.5f;
    }
    // Gives 1 to 101 degrees, inside the open range of 0 to 180 that the reader accepts.
    c.fov = 1.0f + std::abs(u(gen));
  }
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("gxsimp_cams_" + std::to_string(getpid()) + ".json"))
                               .string();
  ASSERT_TRUE(CJ::writeFile(path.c_str(), cams)) << GxErrorState::describe();
  std::vector<CameraRecord> back;
  ASSERT_TRUE(CJ::readFile(path.c_str(), back)) << GxErrorState::describe();
  // Removed before the comparisons, so a mismatch leaves no file behind.
  std::filesystem::remove(path);
  ASSERT_EQ(back.size(), cams.size());
  for (std::size_t i = 0; i < cams.size(); ++i) {
    EXPECT_EQ(back[i].eye, cams[i].eye);
    EXPECT_EQ(back[i].target, cams[i].target);
    EXPECT_EQ(back[i].up, cams[i].up);
    EXPECT_EQ(back[i].fov, cams[i].fov);
  }
  // Other members are ignored.
  ASSERT_TRUE(CJ::readString(
      R"({"note": [1, {"a": 2}], "cameras": [{"eye": [0, 0, 5], "target": [0, 0, 0], "up": [0, 1, 0], "fov": 30, "x": 1}]})",
      back));
  // The list still held the 20 cameras read before; a size of 1 shows that reading replaces the
  // content instead of adding to it.
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].eye[2], 5.0f);
}

TEST(CameraJsonTest, RefusalsNameTheCameraAndTheProblem) {
  const std::string ok = R"({"eye": [0, 0, 5], "target": [0, 0, 0], "up": [0, 1, 0], "fov": 30})";
  struct Case {
    std::string text;
    const char* problem;
  };
  // 1e39 is a valid JSON number but lies beyond the largest float, about 3.4e38, so it counts as
  // not finite. A "fov" of exactly 180 is refused because the bounds are excluded.
  const Case cases[] = {
      {"{\"cameras\": [", "Invalid JSON"},
      {"[1, 2]", "not an object with a \"cameras\" array"},
      {"{\"camera\": []}", "no \"cameras\" array"},
      {"{\"cameras\": []}", "\"cameras\" is empty"},
      {"{\"cameras\": [" + ok + ", 3]}", "Camera 1 is not an object"},
      {R"({"cameras": [{"target": [0, 0, 0], "up": [0, 1, 0], "fov": 30}]})",
       "Camera 0 has no \"eye\""},
      {R"({"cameras": [{"eye": [0, 0], "target": [0, 0, 0], "up": [0, 1, 0], "fov": 30}]})",
       "Camera 0: \"eye\" is not an array of 3 numbers"},
      {R"({"cameras": [{"eye": [0, 0, 1e39], "target": [0, 0, 0], "up": [0, 1, 0], "fov": 30}]})",
       "\"eye\" element 2 is not a finite number"},
      {R"({"cameras": [{"eye": [0, 0, 5], "target": [0, "x", 0], "up": [0, 1, 0], "fov": 30}]})",
       "\"target\" element 1 is not a finite number"},
      {R"({"cameras": [{"eye": [0, 0, 5], "target": [0, 0, 0], "up": [0, 1, 0]}]})",
       "\"fov\" is not a number"},
      {R"({"cameras": [{"eye": [0, 0, 5], "target": [0, 0, 0], "up": [0, 1, 0], "fov": 180}]})",
       "between 0 and 180"},
      {R"({"cameras": [{"eye": [1, 2, 3], "target": [1, 2, 3], "up": [0, 1, 0], "fov": 30}]})",
       "\"eye\" and \"target\" are the same point"},
      {R"({"cameras": [{"eye": [0, 0, 5], "target": [0, 0, 0], "up": [0, 0, 0], "fov": 30}]})",
       "\"up\" is zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts with two entries so that a refusal which cleared or partly filled the list would
    // show.
    std::vector<CameraRecord> out(2);
    GxErrorState::clearError();
    EXPECT_FALSE(CJ::readString(c.text, out));
    EXPECT_EQ(out.size(), 2u);  // unchanged
    EXPECT_NE(GxErrorState::lastError().text.find(c.problem), std::string::npos)
        << GxErrorState::describe();
    EXPECT_EQ(GxErrorState::lastError().severity, GX_SEV_ARGUMENT);
  }
  std::vector<CameraRecord> out;
  EXPECT_FALSE(CJ::readFile("/nonexistent/cams.json", out));
  // A file that cannot be read is reported as an internal error, while bad content above is an
  // argument error.
  EXPECT_EQ(GxErrorState::lastError().severity, GX_SEV_INTERNAL);
}

}  // namespace
