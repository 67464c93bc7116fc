// gxsimp resume: a saved grid taken through the later stages with the
// progress bar (so the callback must be in place before the load), a file
// that cannot be read, a cancelled run, and (once the grid-to-surface stages
// are in) a saved sweep finished into a model.
#include "Commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "host/core/GxErrorState.h"
#include "host/scene/GxBoxShape.h"
#include "svs/SweptVolumeSimplifier.h"
#include "sweep/KeyFrameSweepPath.h"

namespace {

using Gx::SweptVolumeSimplifier;
namespace fs = std::filesystem;

struct Outcome {
  int code;
  std::string out, err;
};

Outcome runResume(std::vector<std::string> args) {
  CLI::App app{"gxsimp"};
  gxcli::CommandRun run = gxcli::addResumeCommand(app);
  args.insert(args.begin(), {"gxsimp", "resume"});
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  app.parse(int(argv.size()), argv.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = run();
  Outcome o{code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  return o;
}

class ResumeCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    GxErrorState::clearError();
    dir = fs::temp_directory_path() / ("gxsimp_resume_cli_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    gxcli::g_cancelRequested.store(false);
    fs::remove_all(dir);
  }
  // A small grid without crossings, saved as a state file.
  std::string savedEmptyGrid() {
    SweptVolumeSimplifier s;
    s._viGridSize = {6, 6, 6};
    s._xRawBbox = GxBox3<float>({1, 1, 1}, {4, 4, 4});
    s._xGridBbox = GxBox3<float>({0, 0, 0}, {5, 5, 5});
    EXPECT_TRUE(s._allocateWSG()) << GxErrorState::describe();
    const std::string name = (dir / "grid.svs").string();
    EXPECT_TRUE(s._serialize(name.c_str())) << GxErrorState::describe();
    return name;
  }
  fs::path dir;
};

TEST_F(ResumeCommand, ReportsEveryPhaseFromClassificationOn) {
  const std::string grid = savedEmptyGrid();
  const Outcome o = runResume({grid, "-o", (dir / "out.obj").string()});
  // Whether an empty grid gives a model to write is the later stages' affair;
  // the run itself went through every phase to the end.
  EXPECT_EQ(o.err.find("setProgressCB"), std::string::npos) << o.err;
  for (const char* phase : {"Classifying Workspace Grid", "Triangulating Workspace Grid",
                            "Simplifying Final Model", "Simplification Complete"})
    EXPECT_NE(o.err.find(phase), std::string::npos) << phase << "\n" << o.err;
  EXPECT_EQ(o.err.find("Postprocessing"), std::string::npos) << o.err;
}

TEST_F(ResumeCommand, AFileThatCannotBeReadFails) {
  const std::string missing = (dir / "missing.svs").string();
  const Outcome o = runResume({missing, "-o", (dir / "out.obj").string()});
  EXPECT_EQ(o.code, gxcli::kExitFailure);
  EXPECT_NE(o.err.find("gxsimp: error:"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(dir / "out.obj"));
}

TEST_F(ResumeCommand, ACancelledRunStopsAndWritesNothing) {
  const std::string grid = savedEmptyGrid();
  gxcli::g_cancelRequested.store(true);
  const Outcome o = runResume({grid, "-o", (dir / "out.obj").string()});
  EXPECT_EQ(o.code, gxcli::kExitCancelled);
  EXPECT_NE(o.err.find("cancelled"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(dir / "out.obj"));
}

// A box swept along a translation, saved after post-processing and resumed
// from the file.
TEST_F(ResumeCommand, FinishesASavedSweepIntoAModel) {
  const std::string grid = (dir / "sweep.svs").string();
  {
    SweptVolumeSimplifier first;
    Gx::SharedPtr<GxBoxShape> spBox(new GxBoxShape({0, 0, 0}, {1, 2, 3}));
    Gx::SharedPtr<Gx::KeyFrameSweepPath> spPath(new Gx::KeyFrameSweepPath());
    GxVec<GxSquareMatrix<float, 4>> frames;
    frames.append(GxSquareMatrix<float, 4>());
    frames.append(GxSquareMatrix<float, 4>::translation(4, 0, 0));
    ASSERT_TRUE(spPath->setKeyFrames(frames));
    ASSERT_TRUE(first.addGenerator(spBox.get(), spPath.get()));
    ASSERT_TRUE(first.setMaxChordalError(-0.15f));
    ASSERT_TRUE(first._beginNewProgressPhase(SweptVolumeSimplifier::kPhaseNone, {0, 0, 0, 0}));
    ASSERT_TRUE(first._simplifyInitialModel() && first._setupAndTessSweepPaths() &&
                first._createRuledSurfaces() && first._postprocessWorkSpaceGrid())
        << GxErrorState::describe();
    ASSERT_TRUE(first._serialize(grid.c_str())) << GxErrorState::describe();
    EXPECT_TRUE(first._cleanUp());
  }
  const fs::path out = dir / "swept.stl";
  const Outcome o = runResume({grid, "-o", out.string(), "--stats", "--threads", "2"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(fs::exists(out));
  const nlohmann::json stats = nlohmann::json::parse(o.out);
  EXPECT_GT(stats["counts"]["surfacePts"].get<long long>(), 0);
  EXPECT_GT(stats["result"]["triangles"].get<long long>(), 0);
}

}  // namespace
