#pragma once
// Peak-memory and CPU-time probes and stage timing shared by the benchmarks (Linux /proc).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/peak_memory.h"
#include "tests/support/temp_dir.h"

namespace twk_bench {

// reset_peak() before a phase measures it on its own; peak_kib() is the peak
// resident size (VmHWM) in KiB, or -1 when it cannot be read.
using twk_test::peak_kib;
using twk_test::reset_peak;

// User and system CPU time of the whole process so far, in seconds: on a busy
// machine the wall time of a run also counts the time other programs took.
inline double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const auto secs = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

struct StageFigures {
  double seconds = 0;
  double peak_mib = 0;
};

// Runs one stage `runs` times and prints "<name>  <seconds> s  peak <MiB> MiB
// <MB/s> MB/s": the median time, the highest peak, the throughput over `bytes`.
// scripts/bench-peers.sh reads these lines by name.
inline StageFigures measure_stage(const char* name, std::uintmax_t bytes, const std::function<void()>& fn,
                                  int runs = 1) {
  std::vector<double> times;
  StageFigures f;
  for (int i = 0; i < runs; ++i) {
    reset_peak();
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    f.peak_mib = std::max(f.peak_mib, static_cast<double>(peak_kib()) / 1024.0);
  }
  std::sort(times.begin(), times.end());
  f.seconds = times[times.size() / 2];
  std::printf("%-22s %8.3f s  peak %7.1f MiB  %8.1f MB/s\n", name, f.seconds, f.peak_mib,
              static_cast<double>(bytes) / 1e6 / f.seconds);
  std::fflush(stdout);
  return f;
}

// A private temporary folder for generated files (twk_test::TempDir: made
// with mkdtemp), removed with the object.
class BenchFolder {
 public:
  explicit BenchFolder(const char* what) : dir_(std::string("twk-bench-") + what) {}
  std::string file(const char* name) const { return (dir_ / name).string(); }

 private:
  twk_test::TempDir dir_;
};

// The file named on the command line, or one written by `make` into `folder`.
inline std::string bench_input(int argc, char** argv, const BenchFolder& folder, const char* name,
                               const std::function<bool(const std::string&)>& make) {
  if (argc > 1) return argv[1];
  const std::string path = folder.file(name);
  if (!make(path)) {
    std::fprintf(stderr, "writing %s failed\n", path.c_str());
    std::exit(1);
  }
  return path;
}

[[noreturn]] inline void fail(const char* what, const std::string& why = {}) {
  std::fprintf(stderr, "%s failed%s%s\n", what, why.empty() ? "" : ": ", why.c_str());
  std::exit(1);
}

}  // namespace twk_bench
