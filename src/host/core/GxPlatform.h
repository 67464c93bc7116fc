#pragma once
// The host platform: memory accounting and budget, processor count, yield.
#include <atomic>
#include <cstddef>
#include <cstdint>

class GxPlatform {
 public:
  // constexpr, so that the platform instance is ready before any other
  // static object (a static container, say) is constructed and accounted.
  constexpr GxPlatform() = default;

  // Raw allocation that is accounted; null when refused (see setAllocationLimit)
  // or when the system has no memory left.
  void* alloc(std::size_t bytes);
  void dealloc(void* p, std::size_t bytes);

  // Accounting of memory reserved elsewhere (containers, meshes). Thread-safe.
  void addToMemory(std::uint64_t bytes);
  void removeFromMemory(std::uint64_t bytes);
  // Accounted bytes in use.
  std::uint64_t memoryInUse() const;
  // The second memory figure: the process's resident set size in bytes.
  std::uint64_t residentMemory() const;

  // Asks the budget for `bytes` more: granted when no budget is set (0) or when
  // the accounted bytes in use plus `bytes` stay within it. Returns true when
  // the question could be answered (always).
  bool requestMemory(std::uint64_t bytes, bool& granted) const;
  void setMemoryBudget(std::uint64_t bytes) { _uBudget = bytes; }
  std::uint64_t memoryBudget() const { return _uBudget; }

  // Test hook: when non-zero, an allocation through alloc() or a container
  // reservation that would take the accounted bytes above this limit fails.
  void setAllocationLimit(std::uint64_t bytes) { _uAllocLimit = bytes; }
  std::uint64_t allocationLimit() const { return _uAllocLimit; }
  // Whether a reservation of `bytes` more may be made now.
  bool mayAllocate(std::uint64_t bytes) const;

  std::uint64_t totalPhysicalMem() const;
  // Virtual memory committed to the process, from the operating system.
  std::uint64_t processCommittedMem() const;

  // Processor count; a non-zero override replaces what the system reports.
  unsigned nProc() const;
  void setNProcOverride(unsigned n) { _nProcOverride = n; }

  // Gives up the rest of the time slice.
  static void yieldProcessor();

 private:
  std::atomic<std::int64_t> _iInUse{0};
  std::atomic<std::uint64_t> _uBudget{0};
  std::atomic<std::uint64_t> _uAllocLimit{0};
  std::atomic<unsigned> _nProcOverride{0};
};

extern GxPlatform* g_pInstanceGxPlatform;
