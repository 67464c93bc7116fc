// libFuzzer harness of the swept-volume simplifier's state-file reader
// (_deserialize). Each input is written to a file and loaded into one
// simplifier kept across inputs (so loads after good and bad loads are both
// exercised). Besides the sanitizers' checks it aborts when a load breaks its
// contract:
//   - a failed load reports an error, leaves no grid (no points, no storage),
//     leaves the grid not ready and the progress phase as it was;
//   - a successful load holds exactly nx*ny*nz points, the file is exactly
//     the header and that many records, the grid is ready in phase 3, and
//     saving it again writes a file of the same length.
// The memory budget is set a little above what the process has committed,
// so that absurd grid sizes are refused by the budget rather than tried.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/core/GxErrorState.h"
#include "host/core/GxPlatform.h"
#include "svs/SweptVolumeSimplifier.h"

namespace {

constexpr std::uint64_t kHeaderBytes = 1 + 4 * 12 + 2 * 4 + 3 * 4;
constexpr std::uint64_t kRecordBytes = 12;
constexpr std::uint64_t kBudgetAboveCommitted = 256ull << 20;

std::string g_sIn, g_sOut;
Gx::SweptVolumeSimplifier* g_pSimp = nullptr;

void check(bool b, const char* what) {
  if (b) return;
  std::fprintf(stderr, "state file contract broken: %s (%s)\n", what,
               GxErrorState::describe().c_str());
  std::abort();
}

bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string stem = "gxsimp_statefuzz_" + std::to_string(getpid());
  g_sIn = (dir / (stem + ".in")).string();
  g_sOut = (dir / (stem + ".out")).string();
  g_pSimp = new Gx::SweptVolumeSimplifier();
  std::atexit([] {
    std::remove(g_sIn.c_str());
    std::remove(g_sOut.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!writeFile(g_sIn, data, size)) return 0;
  Gx::SweptVolumeSimplifier& s = *g_pSimp;
  g_pInstanceGxPlatform->setMemoryBudget(g_pInstanceGxPlatform->processCommittedMem() +
                                         kBudgetAboveCommitted);
  GxErrorState::clearError();
  const int iPhaseBefore = s._iCurPhase;

  if (!s._deserialize(g_sIn.c_str())) {
    check(GxErrorState::hasError(), "a failed load reports an error");
    check(s._vGrid.length() == 0 && s._vGrid.capacity() == 0, "a failed load leaves no grid");
    check(!s._bGridReady, "a failed load leaves the grid not ready");
    check(s._iCurPhase == iPhaseBefore, "a failed load keeps the progress phase");
  } else {
    const GxFixedVec<int, 3>& n = s._viGridSize;
    check(n[0] >= 2 && n[1] >= 2 && n[2] >= 2, "a loaded grid has at least 2 points a side");
    const std::uint64_t nPts = std::uint64_t(n[0]) * std::uint64_t(n[1]) * std::uint64_t(n[2]);
    check(s._vGrid.length() == nPts, "a loaded grid has the points of its size");
    check(size == kHeaderBytes + kRecordBytes * nPts, "a loaded file is its header and records");
    check(s._bGridReady && s._iCurPhase == Gx::SweptVolumeSimplifier::kPhasePostprocessGrid,
          "a loaded grid is ready for classification");
    check(s._serialize(g_sOut.c_str()), "a loaded grid saves");
    check(std::filesystem::file_size(g_sOut) == size,
          "a loaded grid saves to a file of the same length");
  }
  // Every input starts outside a run, as a client's load would.
  s._iCurPhase = Gx::SweptVolumeSimplifier::kPhaseNone;
  g_pInstanceGxPlatform->setMemoryBudget(0);
  return 0;
}
