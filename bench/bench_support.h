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

#include <unistd.h>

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

// A private temporary folder for generated files, removed with the object.
class BenchFolder {
 public:
  explicit BenchFolder(const char* what) {
    path_ = std::filesystem::temp_directory_path() /
            ("twk-bench-" + std::string(what) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  std::string file(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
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
