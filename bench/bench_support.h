#pragma once
// Peak-memory probes shared by the benchmarks (Linux /proc).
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

}  // namespace twk_bench
