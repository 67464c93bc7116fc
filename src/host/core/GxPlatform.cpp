#include "host/core/GxPlatform.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
constinit GxPlatform s_platform;

// Field `index` (0-based) of /proc/self/statm, in bytes.
std::uint64_t statmField(int index) {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long v[2] = {0, 0};
  int n = std::fscanf(f, "%llu %llu", &v[0], &v[1]);
  std::fclose(f);
  if (n != 2) return 0;
  return static_cast<std::uint64_t>(v[index]) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}
}  // namespace

GxPlatform* g_pInstanceGxPlatform = &s_platform;

bool GxPlatform::mayAllocate(std::uint64_t bytes) const {
  std::uint64_t limit = _uAllocLimit.load();
  if (limit == 0) return true;
  std::uint64_t inUse = memoryInUse();
  return inUse <= limit && bytes <= limit - inUse;
}

void* GxPlatform::alloc(std::size_t bytes) {
  if (!mayAllocate(bytes)) return nullptr;
  void* p = std::malloc(bytes ? bytes : 1);
  if (p) addToMemory(bytes);
  return p;
}

void GxPlatform::dealloc(void* p, std::size_t bytes) {
  if (!p) return;
  std::free(p);
  removeFromMemory(bytes);
}

void GxPlatform::addToMemory(std::uint64_t bytes) {
  _iInUse.fetch_add(static_cast<std::int64_t>(bytes));
}

void GxPlatform::removeFromMemory(std::uint64_t bytes) {
  _iInUse.fetch_sub(static_cast<std::int64_t>(bytes));
}

std::uint64_t GxPlatform::memoryInUse() const {
  std::int64_t v = _iInUse.load();
  return v > 0 ? static_cast<std::uint64_t>(v) : 0;
}

std::uint64_t GxPlatform::residentMemory() const { return statmField(1); }

bool GxPlatform::requestMemory(std::uint64_t bytes, bool& granted) const {
  std::uint64_t budget = _uBudget.load();
  std::uint64_t inUse = memoryInUse();
  granted = budget == 0 || (inUse <= budget && bytes <= budget - inUse);
  return true;
}

std::uint64_t GxPlatform::totalPhysicalMem() const {
  long pages = sysconf(_SC_PHYS_PAGES);
  long size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

std::uint64_t GxPlatform::processCommittedMem() const { return statmField(0); }

unsigned GxPlatform::nProc() const {
  unsigned o = _nProcOverride.load();
  if (o) return o;
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

void GxPlatform::yieldProcessor() { std::this_thread::yield(); }
