// Writes the benchmark files once into a folder, for scripts/bench-peers.sh:
// list.csv and list.xlsx (1,000,000 rows x 5 columns), list.xls (65,000 rows).
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/files/bench_files.h"

int main(int argc, char** argv) {
  // Exactly one argument, the folder, is taken; anything else exits with 2, kept apart from the 1
  // for a failed write.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // An existing folder is left as it is; failing to create it throws, which ends the program.
  std::filesystem::create_directories(dir);
  // The && chain stops at the first writer returning false, so the files after it are not written.
  const bool ok = twk_bench::write_bench_csv((dir / "list.csv").string(), twk_bench::kCsvRows) &&
                  twk_bench::write_bench_xlsx((dir / "list.xlsx").string(), twk_bench::kXlsxRows) &&
                  twk_bench::write_bench_xls((dir / "list.xls").string(), twk_bench::kXlsRows);
  if (!ok) {
    std::fprintf(stderr, "writing the benchmark files failed\n");
    return 1;
  }
  // Sizes are in decimal megabytes, e.g. 12,345,678 bytes prints "12.3 MB".
  for (const char* name : {"list.csv", "list.xlsx", "list.xls"}) {
    std::printf("%s: %.1f MB\n", name, static_cast<double>(std::filesystem::file_size(dir / name)) / 1e6);
  }
  return 0;
}
