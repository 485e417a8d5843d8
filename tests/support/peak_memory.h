#pragma once
// The process's peak resident memory (VmHWM, Linux /proc): reset the mark,
// read it, and how far one piece of work raised it. Tests of hostile files use
// the last to show that a small file cannot take memory out of proportion; the
// benchmarks print the peak of each stage.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace twk_test {

// Resets the peak mark to the present size; false where the system does not let it.
inline bool reset_peak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5" << std::flush); }

// The peak resident size in KiB, or -1 when it cannot be read.
inline long peak_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// How far the peak rose while `fn` ran, in MiB; none where the system cannot
// reset the mark or the peak cannot be read.
inline std::optional<long> peak_memory_growth_mib(const std::function<void()>& fn) {
  if (!reset_peak()) return std::nullopt;
  const long before = peak_kib();
  fn();
  const long after = peak_kib();
  if (before < 0 || after < 0) return std::nullopt;
  return (after - before) / 1024;
}

}  // namespace twk_test
