// The outputs the commands add to a result: options, the report and preview
// of a sweep, and "triangles_out".
#include "ResultOutputs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "host/core/GxErrorState.h"
#include "svs/SvsTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The options are returned by shared pointer because the parser that fills them ends with this
// function. On a failed parse ok is false and the returned values are not meant to be used.
std::shared_ptr<gxcli::ResultOutputOptions> parse(std::vector<std::string> args, bool& ok) {
  auto o = std::make_shared<gxcli::ResultOutputOptions>();
  CLI::App app;
  CLI::App* sub = app.add_subcommand("sweep");
  gxcli::addPreviewOption(*sub, o);
  gxcli::addReportOption(*sub, o);
  args.insert(args.begin(), "sweep");
  // CLI11 takes a vector of arguments last one first, so the subcommand's name goes in front
  // before the order is turned round.
  std::reverse(args.begin(), args.end());
  try {
    app.parse(args);
    ok = true;
  } catch (const CLI::ParseError&) {
    ok = false;
  }
  return o;
}

TEST(ResultOutputsTest, OptionsParse) {
  bool ok = false;
  auto o = parse({"--preview", "p.png", "--preview-size", "64x48", "--report"}, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(o->preview, "p.png");
  EXPECT_EQ(o->previewSize, "64x48");
  EXPECT_TRUE(o->report);
  o = parse({}, ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(o->preview.empty());
  EXPECT_FALSE(o->report);
  // These are a missing height, a zero width, an empty height, no digits at all, and a third
  // number.
  for (const char* bad : {"64", "0x10", "64x", "axb", "64x48x2"}) {
    parse({"--preview-size", bad}, ok);
    EXPECT_FALSE(ok) << bad;
  }
}

TEST(ResultOutputsTest, SweepGetsItsReportPreviewAndTriangleCount) {
  GxErrorState::clearError();
  Gx::SharedPtr<Gx::SweptVolumeSimplifier> svs(new Gx::SweptVolumeSimplifier());
  auto cube = svstest::box({0.5f, 0.5f, 0.5f}, {1, 1, 1});
  auto path = svstest::translationPath(2, 0, 0);
  ASSERT_TRUE(svs->addGenerator(cube.get(), path.get()));
  svs->_fChordalTol = 0.01f;  // as a run leaves it
  // This box spans x from 0 to 3, just what the unit cube covers when moved by 2, so missed and
  // excess distances must be near zero.
  auto result = svstest::box({1.5f, 0.5f, 0.5f}, {3, 1, 1});

  gxcli::ResultOutputOptions o;
  o.report = true;
  o.preview = (fs::path(::testing::TempDir()) / "gxsimp_result_outputs.png").string();
  o.previewSize = "64x48";
  // A picture left by an earlier run would make the existence check below pass without anything
  // being written.
  fs::remove(o.preview);
  // The statistics start with a member of their own, to show that the outputs are added beside it
  // and do not replace it.
  nlohmann::json stats = {{"times", nlohmann::json::object()}};
  ASSERT_TRUE(gxcli::finishSweepResult(o, *svs, *result, &stats)) << GxErrorState::describe();
  EXPECT_EQ(stats["triangles_out"], 12);
  ASSERT_TRUE(stats.contains("report"));
  EXPECT_EQ(stats["report"]["closed"], true);
  // The tolerance was stored as a float, and 0.01f differs from 0.01 by about 2e-10, so the two
  // are not compared exactly.
  EXPECT_NEAR(stats["report"]["tolerance"].get<double>(), 0.01, 1e-7);
  EXPECT_LT(stats["report"]["missed_max"].get<double>(), 1e-4);
  EXPECT_LT(stats["report"]["excess_max"].get<double>(), 1e-4);
  EXPECT_TRUE(stats.contains("times"));
  EXPECT_TRUE(fs::exists(o.preview));
  fs::remove(o.preview);

  // Without options only the count is added, and a visibility result gets
  // the same.
  nlohmann::json plain = nlohmann::json::object();
  ASSERT_TRUE(gxcli::finishSweepResult(gxcli::ResultOutputOptions(), *svs, *result, &plain));
  EXPECT_EQ(plain.size(), 1u);
  nlohmann::json vis = nlohmann::json::object();
  ASSERT_TRUE(gxcli::finishResult(gxcli::ResultOutputOptions(), *result, &vis));
  EXPECT_EQ(vis["triangles_out"], 12);
}

}  // namespace
