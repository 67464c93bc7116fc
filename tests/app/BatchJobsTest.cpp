// Batch runs: the job file's checks, and the machinery of running jobs as
// child processes (here /usr/bin/env running small system programs in place
// of gxsimp's commands, so that jobs succeed and fail on purpose).
#include "BatchJobs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CliSupport.h"
#include "host/core/GxErrorState.h"

namespace {

namespace fs = std::filesystem;

// Checks how job files are read and how their jobs run as child processes. Each fixture test works
// in a folder of its own, where it writes a job file or fills a BatchJobFile by hand, then judges
// the outcome by the results, the error text and the files that the jobs leave behind. Where
// /usr/bin/env is the program, the first word of a job is the system tool to run. The error state
// and the cancel flag outlive a test, so the tests clear or reset them around their use.
class BatchJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GxErrorState::clearError();
    dir = fs::path(::testing::TempDir()) /
          ("gxsimp_batch_" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Files left by an earlier run of the same test would satisfy the checks that a job created
    // its file, so the folder starts empty.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the caller gets the path.
    std::ofstream(p) << text;
    return p.string();
  }
  fs::path dir;
  // The command names readJobFile is told to accept. "batch" is not among them, which is why a
  // batch inside a batch is refused as an unknown command.
  const std::vector<std::string> commands = {"sweep", "visibility"};
};

TEST_F(BatchJobsTest, BadJobFilesAreRefusedWithTheReason) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
    const char* reason;
  };
  const Case cases[] = {
      {"missing", nullptr, "cannot be read"},
      {"not JSON", "{\"jobs\": [[\"sweep\"", "not valid JSON"},
      {"no jobs member", "{\"work\": []}", "\"jobs\""},
      {"jobs not a list", "{\"jobs\": {\"a\": 1}}", "\"jobs\""},
      {"top level a list", "[[\"sweep\", \"a.obj\"]]", "\"jobs\""},
      {"no jobs", "{\"jobs\": []}", "lists no jobs"},
      {"job not a list", "{\"jobs\": [[\"sweep\", \"a.obj\"], \"visibility b.obj\"]}",
       "job 1 is not"},
      {"empty job", "{\"jobs\": [[]]}", "job 0 is not"},
      {"number argument", "{\"jobs\": [[\"sweep\", \"a.obj\", \"--tolerance\", 0.1]]}",
       "job 0 is not"},
      {"unknown command", "{\"jobs\": [[\"sweep\", \"a.obj\"], [\"rm\", \"-rf\", \"x\"]]}",
       "job 1: unknown command 'rm'"},
      {"batch in a batch", "{\"jobs\": [[\"batch\", \"other.json\"]]}", "unknown command 'batch'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GxErrorState::clearError();
    // A null text takes a name that is never written; the other cases overwrite the same jobs.json
    // in turn.
    const std::string path =
        c.text ? write("jobs.json", c.text) : (dir / "no-such-jobs.json").string();
    gxcli::BatchJobFile f;
    EXPECT_FALSE(gxcli::readJobFile(path, commands, f));
    const std::string text = GxErrorState::lastError().text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_NE(text.find(path), std::string::npos) << text;
    // A refusal leaves no partial list: in the "unknown command" case job 0 is good, yet it must
    // not remain after job 1 is refused.
    EXPECT_TRUE(f.jobs.empty());
  }
}

TEST_F(BatchJobsTest, GoodJobFileKeepsItsArgumentsAndFolder) {
  const std::string path =
      write("jobs.json",
            "{\"jobs\": [[\"sweep\", \"m.obj\", \"--path\", \"p.json\", \"-o\", \"out;rm x.obj\"],"
            " [\"visibility\", \"$(HOME)/a b.obj\"]], \"note\": 1}");
  gxcli::BatchJobFile f;
  ASSERT_TRUE(gxcli::readJobFile(path, commands, f)) << GxErrorState::describe();
  ASSERT_EQ(f.jobs.size(), 2u);
  EXPECT_EQ(f.jobs[0],
            (std::vector<std::string>{"sweep", "m.obj", "--path", "p.json", "-o", "out;rm x.obj"}));
  // Neither the $(...) nor the space is expanded or split: the argument arrives as one string,
  // just as written.
  EXPECT_EQ(f.jobs[1][1], "$(HOME)/a b.obj");
  EXPECT_EQ(fs::path(f.folder), fs::absolute(dir));
}

TEST_F(BatchJobsTest, FailedJobIsReportedWhileTheOthersFinish) {
  if (access("/usr/bin/env", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/env";
  gxcli::BatchJobFile f;
  // No file is written under this name; it only gives the default log folder, so jobs.json leads
  // to jobs.logs.
  f.path = (dir / "jobs.json").string();
  f.folder = dir.string();
  // Relative paths are the job folder's; shell syntax in an argument is
  // passed on as it is.
  f.jobs = {{"touch", "a.txt"},
            {"ls", "no-such-file"},
            {"touch", "b;c.txt"},
            {"echo", "{\"triangles_out\": 42}"}};
  gxcli::BatchOptions o;
  o.program = "/usr/bin/env";
  o.parallel = 2;
  o.progress = false;
  std::vector<gxcli::BatchJobResult> rs;
  std::string logDir;
  ASSERT_TRUE(gxcli::runBatch(f, o, rs, &logDir)) << GxErrorState::describe();
  // Results stand in the order of the jobs, not in the order in which they end, so the indexes
  // below hold with two jobs running side by side.
  ASSERT_EQ(rs.size(), 4u);
  EXPECT_EQ(fs::path(logDir), dir / "jobs.logs");
  EXPECT_TRUE(rs[0].ok);
  EXPECT_FALSE(rs[1].ok);
  EXPECT_TRUE(rs[2].ok);
  EXPECT_TRUE(rs[3].ok);
  EXPECT_TRUE(fs::exists(dir / "a.txt"));
  EXPECT_TRUE(fs::exists(dir / "b;c.txt"));
  // The exit code of ls for a missing file differs between systems, so only zero is ruled out.
  EXPECT_NE(rs[1].exitCode, 0);
  EXPECT_NE(rs[1].error.find("no-such-file"), std::string::npos) << rs[1].error;
  // The count comes from the JSON line that echo printed; touch prints nothing, and -1 stands for
  // no count.
  EXPECT_EQ(rs[3].triangles, 42);
  EXPECT_EQ(rs[0].triangles, -1);
  for (const auto& r : rs) {
    EXPECT_TRUE(r.started);
    EXPECT_GT(r.peakKiB, 0);
    EXPECT_TRUE(fs::exists(r.stdoutPath) && fs::exists(r.stderrPath));
  }
  const std::string summary = gxcli::formatBatchSummary(rs);
  EXPECT_NE(summary.find("3 of 4 jobs ok, 1 failed"), std::string::npos) << summary;
  EXPECT_NE(summary.find("FAILED"), std::string::npos) << summary;
  EXPECT_NE(summary.find("42"), std::string::npos) << summary;
}

TEST_F(BatchJobsTest, OnlyRunsExactlyTheJobNamed) {
  if (access("/usr/bin/env", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/env";
  gxcli::BatchJobFile f;
  f.path = (dir / "jobs.json").string();
  f.folder = dir.string();
  f.jobs = {{"touch", "job0"}, {"touch", "job1"}, {"touch", "job2"}};
  gxcli::BatchOptions o;
  o.program = "/usr/bin/env";
  o.only = 1;
  o.logDir = (dir / "logs").string();
  o.progress = false;
  std::vector<gxcli::BatchJobResult> rs;
  ASSERT_TRUE(gxcli::runBatch(f, o, rs)) << GxErrorState::describe();
  ASSERT_EQ(rs.size(), 1u);
  // The single result sits at position 0 but keeps the job's number in the file, 1, as does its
  // log name, job-1.out.
  EXPECT_EQ(rs[0].index, 1);
  EXPECT_TRUE(rs[0].ok);
  EXPECT_FALSE(fs::exists(dir / "job0"));
  EXPECT_TRUE(fs::exists(dir / "job1"));
  EXPECT_FALSE(fs::exists(dir / "job2"));
  EXPECT_TRUE(fs::exists(dir / "logs" / "job-1.out"));
  EXPECT_FALSE(fs::exists(dir / "logs" / "job-0.out"));

  // With three jobs, 3 is the first number past the end; the run is refused and the message gives
  // the valid range.
  o.only = 3;
  EXPECT_FALSE(gxcli::runBatch(f, o, rs));
  EXPECT_NE(GxErrorState::lastError().text.find("jobs 0 to 2"), std::string::npos);
}

TEST_F(BatchJobsTest, ProgramThatCannotStartFailsItsJobs) {
  gxcli::BatchJobFile f;
  f.path = (dir / "jobs.json").string();
  f.folder = dir.string();
  f.jobs = {{"sweep"}};
  gxcli::BatchOptions o;
  o.program = (dir / "no-such-program").string();
  o.progress = false;
  std::vector<gxcli::BatchJobResult> rs;
  // A job that cannot start does not make runBatch itself fail; the failure shows only in that
  // job's result.
  ASSERT_TRUE(gxcli::runBatch(f, o, rs));
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_FALSE(rs[0].ok);
  // 127 is also the code by which shells report a command that was not found.
  EXPECT_EQ(rs[0].exitCode, 127);
  EXPECT_NE(rs[0].error.find("cannot start"), std::string::npos) << rs[0].error;
}

TEST_F(BatchJobsTest, CancelledBatchStartsNoJob) {
  gxcli::BatchJobFile f;
  f.path = (dir / "jobs.json").string();
  f.folder = dir.string();
  f.jobs = {{"touch", "job0"}, {"touch", "job1"}};
  gxcli::BatchOptions o;
  o.program = "/usr/bin/env";
  o.progress = false;
  std::vector<gxcli::BatchJobResult> rs;
  gxcli::g_cancelRequested = true;
  const bool bOk = gxcli::runBatch(f, o, rs);
  // Reset before the first ASSERT, since a failing ASSERT leaves the test at once and the set flag
  // would cancel the batches of later tests.
  gxcli::g_cancelRequested = false;
  ASSERT_TRUE(bOk);
  ASSERT_EQ(rs.size(), 2u);
  for (const auto& r : rs) {
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.ok);
  }
  EXPECT_FALSE(fs::exists(dir / "job0"));
  EXPECT_NE(gxcli::formatBatchSummary(rs).find("not run"), std::string::npos);
}

// A cancel requested while a job runs (here by a timer's signal, as Ctrl-C
// would) is passed on to the job, which ends.
TEST_F(BatchJobsTest, CancelReachesTheRunningJob) {
  if (access("/usr/bin/env", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/env";
  gxcli::BatchJobFile f;
  f.path = (dir / "jobs.json").string();
  f.folder = dir.string();
  // The sleep far outlasts the 10 second limit checked below, so only a cancel that reaches it can
  // end it in time.
  f.jobs = {{"sleep", "30"}, {"touch", "never"}};
  gxcli::BatchOptions o;
  o.program = "/usr/bin/env";
  // One job at a time keeps the touch waiting behind the sleep, so its absence shows that a cancel
  // also stops jobs still in the queue.
  o.parallel = 1;
  o.progress = false;
  // Zeroed flags leave SA_RESTART off, so a blocking call that the signal interrupts may return
  // early instead of resuming.
  struct sigaction sa {
  }, old{};
  sa.sa_handler = [](int) { gxcli::g_cancelRequested = true; };
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  itimerval t{};
  // Fires once after 0.2 seconds, as the interval stays zero; by then the sleep should be running.
  t.it_value.tv_usec = 200000;
  setitimer(ITIMER_REAL, &t, nullptr);
  std::vector<gxcli::BatchJobResult> rs;
  const bool bOk = gxcli::runBatch(f, o, rs);
  sigaction(SIGALRM, &old, nullptr);
  gxcli::g_cancelRequested = false;
  ASSERT_TRUE(bOk);
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_TRUE(rs[0].started);
  // The job is ended by SIGINT, although the test process itself received SIGALRM.
  EXPECT_EQ(rs[0].signal, SIGINT);
  EXPECT_LT(rs[0].seconds, 10.0);
  EXPECT_FALSE(rs[1].started);
  EXPECT_FALSE(fs::exists(dir / "never"));
}

TEST(BatchStatsTest, TrianglesFromTheStatsLine) {
  struct Case {
    const char* text;
    long long n;
  };
  // The top-level "triangles_out" wins over "triangles" inside "result" (5, not 77), and lines
  // before the JSON line are passed over. Text without a count, a count that is no number and
  // broken JSON all give -1.
  const Case cases[] = {
      {"", -1},
      {"cameras: 6\natoms: 10\n", -1},
      {"{\"triangles_out\": 1234}\n", 1234},
      {"progress\n{\"times\": {}, \"result\": {\"shapes\": 1, \"triangles\": 77}}\n", 77},
      {"{\"triangles_out\": 5, \"result\": {\"triangles\": 77}}\n", 5},
      {"{\"triangles_out\": \"many\"}\n", -1},
      {"{not json\n", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(gxcli::trianglesFromStats(c.text), c.n) << c.text;
}

}  // namespace
