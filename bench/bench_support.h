#pragma once
// Peak-memory and CPU-time probes shared by the benchmarks (Linux /proc).
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace twk_bench {

// Resets the peak resident size so the next phase is measured on its own.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak resident size (VmHWM) in KiB, or -1 when it cannot be read.
inline long peak_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// User and system CPU time of the whole process so far, in seconds: on a busy
// machine the wall time of a run also counts the time other programs took.
inline double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const auto secs = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

}  // namespace twk_bench
