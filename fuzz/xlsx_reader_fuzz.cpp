// Whole ZIP files into the XLSX reader: it must end in a sheet or a clean error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/fileparser/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace twk_core::fileparser;
  WorkbookLimits limits;
  limits.max_part_bytes = 64u << 20;  // keeps single runs short; the mechanism is the same
  limits.max_cells = 1'000'000;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // Only ZIP input goes here; the XLS reader has its own target.
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != 'K') return 0;
  auto sheet = open_first_sheet_data(std::move(bytes), limits);
  if (sheet.ok()) {
    const UsedRange& r = sheet->range;
    if (!r.empty && (r.first_row > r.last_row || r.first_col > r.last_col)) __builtin_trap();
  }
  return 0;
}
