// First read (analyze_file), extraction (parse_file) and cleaned copy
// (export_cleaned_file) of a generated CSV file of 1,000,000 rows and 5 columns
// (about 60 MB): throughput and peak memory.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench/bench_support.h"
#include "core/fileparser/analysis.h"
#include "core/export/cleaned.h"
#include "core/fileparser/extract.h"

namespace fp = twk_core::fileparser;
using twk_bench::peak_kib;
using twk_bench::reset_peak;

namespace {

std::uintmax_t write_file(const std::string& path, int rows) {
  std::ofstream out(path, std::ios::binary);
  out << "email,first_name,city,score,note\n";
  char buf[160];
  for (int i = 0; i < rows; ++i) {
    // Every tenth address repeats an earlier one in upper case.
    const int id = i % 10 == 9 ? i - 9 : i;
    const int n = std::snprintf(buf, sizeof buf, i % 10 == 9 ? "USER%07d@MAIL%03d.EXAMPLE.COM,"
                                                              : "user%07d@mail%03d.example.com,",
                                id, id % 997);
    out.write(buf, n);
    const int m = std::snprintf(buf, sizeof buf, "Name%d,\"City, %d\",%d,n%d\n", i % 5000,
                                i % 311, i % 100, i);
    out.write(buf, m);
  }
  out.close();
  return std::filesystem::file_size(path);
}

void measure(const char* what, std::uintmax_t bytes, const std::function<void()>& fn) {
  reset_peak();
  const long base = peak_kib();
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("%-14s %8.1f MB/s  %7.3f s  peak %6.1f MB (%.2fx file; before %.1f MB)\n", what,
              mb / s, s, peak_kib() / 1024.0, peak_kib() * 1024.0 / static_cast<double>(bytes),
              base / 1024.0);
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/twk-bench-csv-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  const std::string path = dir + "/list.csv";
  const std::uintmax_t bytes = write_file(path, 1'000'000);
  std::printf("file: %.1f MB, 1,000,000 rows, 5 columns\n", static_cast<double>(bytes) / 1e6);

  measure("analyze_file", bytes, [&] {
    const fp::FileAnalysis a = fp::analyze_file(path);
    if (a.error || a.email_column != 0 || a.row_count != 1'000'000) std::abort();
  });
  twk_core::engine::RunOutcome outcome;
  measure("parse_file", bytes, [&] {
    fp::ParsedEmails p = fp::parse_file(path, {0, ',', true});
    if (p.error || p.emails.size() != 900'000 || p.duplicates != 100'000) std::abort();
    outcome.valid = std::move(p.emails);
  });
  // Every tenth kept address is marked invalid: its rows (and their repeats) go.
  for (std::size_t i = 0; i < outcome.valid.size(); i += 10) {
    outcome.invalid.push_back({outcome.valid[i], "Hard bounce - No MX records", false});
  }
  measure("cleaned copy", bytes, [&] {
    auto copy = twk_core::export_::export_cleaned_file(path, {0, ',', true}, outcome);
    if (!copy.ok() || copy->kept_rows + copy->removed_rows != 1'000'000) std::abort();
  });
  std::filesystem::remove_all(dir);
  return 0;
}
