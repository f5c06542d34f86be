#pragma once
// The peak memory of one call: the resident set's growth (the kernel's
// high-water mark, reset before the call) and the growth of live heap bytes
// handed out by operator new and by SQLite. Include in one benchmark file only:
// it replaces the global operator new and delete of the program.

#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

namespace quarrow::bench {

inline std::atomic<long long> live_bytes{0};
inline std::atomic<long long> peak_bytes{0};

inline void note_allocation(void* p) {
  if (!p) return;
  long long now = live_bytes += static_cast<long long>(malloc_usable_size(p));
  long long peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

inline void note_release(void* p) {
  if (p) live_bytes -= static_cast<long long>(malloc_usable_size(p));
}

// A field of /proc/self/status in kB.
inline long long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::string(field).size());
  }
  return 0;
}

struct PeakMemory {
  long long resident_bytes = 0;  // growth of the resident set's high-water mark
  long long heap_bytes = 0;      // growth of live operator-new and SQLite bytes
};

// Runs `call` once and measures its peak above what was in use before it.
template <class F>
PeakMemory measure_peak(F&& call) {
  malloc_trim(0);
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  long long rss_before = status_kb("VmRSS:");
  long long heap_before = live_bytes.load();
  peak_bytes = heap_before;
  sqlite3_int64 sqlite_before = sqlite3_memory_used();
  sqlite3_memory_highwater(1);
  call();
  PeakMemory peak;
  peak.resident_bytes = (status_kb("VmHWM:") - rss_before) * 1024;
  peak.heap_bytes = (peak_bytes.load() - heap_before) + (sqlite3_memory_highwater(0) - sqlite_before);
  return peak;
}

}  // namespace quarrow::bench

// Counting replacements of the global allocation functions.
void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  quarrow::bench::note_allocation(p);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  quarrow::bench::note_release(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
