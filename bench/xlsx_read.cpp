// Reading the first sheet of a generated XLSX workbook of 1,000,000 rows and 5
// columns (text, text, integer, number, date), written by libxlsxwriter in
// constant-memory mode: rows per second, peak memory, and the inflated size of
// the sheet's XML for comparison (the reader streams it as it inflates).
#include <minizip/unzip.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "core/fileparser/workbook.h"

namespace fp = twk_core::fileparser;
using twk_bench::peak_kib;
using twk_bench::reset_peak;

namespace {

constexpr int kRows = 1'000'000;

bool write_workbook(const std::string& path, const std::string& tmpdir) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = const_cast<char*>(tmpdir.c_str());
  lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
  if (book == nullptr) return false;
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Addresses");
  lxw_format* date = workbook_add_format(book);
  format_set_num_format(date, "yyyy-mm-dd");
  worksheet_write_string(sheet, 0, 0, "email", nullptr);
  worksheet_write_string(sheet, 0, 1, "name", nullptr);
  worksheet_write_string(sheet, 0, 2, "id", nullptr);
  worksheet_write_string(sheet, 0, 3, "score", nullptr);
  worksheet_write_string(sheet, 0, 4, "joined", nullptr);
  char buf[64];
  for (int i = 1; i < kRows; ++i) {
    std::snprintf(buf, sizeof buf, "user%07d@mail%03d.example.com", i, i % 997);
    worksheet_write_string(sheet, static_cast<lxw_row_t>(i), 0, buf, nullptr);
    std::snprintf(buf, sizeof buf, "Name %d", i % 5000);
    worksheet_write_string(sheet, static_cast<lxw_row_t>(i), 1, buf, nullptr);
    worksheet_write_number(sheet, static_cast<lxw_row_t>(i), 2, i, nullptr);
    worksheet_write_number(sheet, static_cast<lxw_row_t>(i), 3, i * 0.25, nullptr);
    worksheet_write_number(sheet, static_cast<lxw_row_t>(i), 4, 40000 + i % 9000, date);
  }
  return workbook_close(book) == LXW_NO_ERROR;
}

unsigned long long inflated_sheet_size(const std::string& path) {
  unzFile zip = unzOpen64(path.c_str());
  if (zip == nullptr) return 0;
  unsigned long long size = 0;
  unz_file_info64 info{};
  if (unzLocateFile(zip, "xl/worksheets/sheet1.xml", 0) == UNZ_OK &&
      unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK) {
    size = info.uncompressed_size;
  }
  unzClose(zip);
  return size;
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / ("twk-bench-xlsx-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "addresses.xlsx").string();

  const auto w0 = std::chrono::steady_clock::now();
  if (!write_workbook(path, dir.string())) {
    std::fprintf(stderr, "writing the workbook failed\n");
    return 1;
  }
  const double write_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  const auto file_size = std::filesystem::file_size(path);
  const auto xml_size = inflated_sheet_size(path);

  reset_peak();
  const long before_kib = peak_kib();
  const auto r0 = std::chrono::steady_clock::now();
  auto sheet = fp::open_first_sheet(path);
  const double read_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
  const long peak = peak_kib();
  if (!sheet.ok()) {
    std::fprintf(stderr, "reading failed: %s\n", sheet.error().message.c_str());
    return 1;
  }
  const auto rows = sheet->range.height();
  std::printf("workbook: %d rows x 5 columns, file %.1f MB, sheet XML %.1f MB inflated (written in %.1f s)\n",
              kRows, file_size / 1e6, xml_size / 1e6, write_s);
  std::printf("open_first_sheet: %llu rows, %zu cells in %.2f s = %.0f rows/s\n",
              static_cast<unsigned long long>(rows), sheet->range.cells.size(), read_s, rows / read_s);
  std::printf("peak RSS during the read: %.1f MB (%.1f MB before it)\n", peak / 1024.0, before_kib / 1024.0);
  std::filesystem::remove_all(dir);
  return 0;
}
