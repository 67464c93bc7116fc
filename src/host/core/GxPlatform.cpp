#include "host/core/GxPlatform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The number after a line's field name ("Size:", ...), in kB, as scanf's
// "%llu" reads it: blanks, then digits. False when no digit follows.
bool fieldValue(const char* p, const char* end, unsigned long long& v) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (p == end || *p < '0' || *p > '9') return false;
  unsigned long long x = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) x = x * 10 + static_cast<unsigned>(*p - '0');
  v = x;
  return true;
}

bool startsWith(const char* p, const char* end, const char* prefix, std::size_t n) {
  return static_cast<std::size_t>(end - p) >= n && std::memcmp(p, prefix, n) == 0;
}

// Memory committed to the process, from /proc/self/smaps: the whole size of
// every mapping that reserves its memory, and only the resident part of
// those mapped without a reservation (flag "nr"). Address space reserved
// that way (thread arenas, a sanitizer's shadow memory, terabytes of it) is
// not memory the process holds. 0 when the file cannot be read.
//
// The file (a few hundred kB once a graphics driver is loaded) is read in
// blocks of 16 kB and its lines scanned in place: only the "Size:", "Rss:" and
// "VmFlags:" lines of each mapping matter.
std::uint64_t committedFromSmaps() {
  const int fd = ::open("/proc/self/smaps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // On the stack: an allocation of its own could itself add a mapping (as
  // large blocks do under a sanitizer) and change the figure it measures.
  constexpr std::size_t kBlock = 16 * 1024;
  char buf[kBlock];
  unsigned long long total = 0, size = 0, rss = 0, v = 0;
  std::size_t have = 0;  // bytes of an unfinished line kept at the start of buf
  for (;;) {
    const ssize_t got = ::read(fd, buf + have, kBlock - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;  // what was read so far counts
    const bool bEof = got == 0;
    const char* const end = buf + have + static_cast<std::size_t>(got);
    const char* line = buf;
    for (;;) {
      const char* nl = static_cast<const char*>(std::memchr(line, '\n', end - line));
      // The last line without its newline is scanned at the end of the file.
      if (!nl && !bEof) break;
      const char* const eol = nl ? nl : end;
      if (startsWith(line, eol, "Size:", 5)) {
        if (fieldValue(line + 5, eol, v)) {
          size = v;
          rss = 0;
        }
      } else if (startsWith(line, eol, "Rss:", 4)) {
        if (fieldValue(line + 4, eol, v)) rss = v;
      } else if (startsWith(line, eol, "VmFlags:", 8)) {
        bool bNr = false;
        for (const char* f = line + 8; f + 3 <= eol && !bNr; ++f)
          bNr = f[0] == ' ' && f[1] == 'n' && f[2] == 'r';
        total += bNr ? rss : size;
        size = rss = 0;
      }
      if (!nl) break;
      line = nl + 1;
    }
    if (bEof) break;
    // Keep the unfinished line; a line longer than a block is skipped.
    have = static_cast<std::size_t>(end - line);
    if (have == kBlock) have = 0;
    std::memmove(buf, line, have);
  }
  ::close(fd);
  return static_cast<std::uint64_t>(total) * 1024u;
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

std::uint64_t GxPlatform::processCommittedMem() const {
  const std::uint64_t committed = committedFromSmaps();
  return committed ? committed : statmField(0);
}

unsigned GxPlatform::nProc() const {
  unsigned o = _nProcOverride.load();
  if (o) return o;
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

void GxPlatform::yieldProcessor() { std::this_thread::yield(); }
