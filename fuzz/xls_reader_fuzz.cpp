// The XLS reader: an input with the compound-file signature goes through the
// container; anything else is taken as a bare Workbook stream of BIFF8 records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/fileparser/workbook.h"
#include "core/fileparser/xls/xls_reader.h"
#include "tests/support/workbook_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace twk_core::fileparser;
  static const unsigned char kOle[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  WorkbookLimits limits;
  limits.max_cells = 1'000'000;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size >= sizeof kOle && std::memcmp(data, kOle, sizeof kOle) == 0) {
    (void)twk_test::open_first_sheet_data(std::move(bytes), limits);
    return 0;
  }
  auto workbook = twk_test::open_biff_stream(std::move(bytes), limits);
  if (workbook.ok()) {
    auto sheet = read_first_sheet(**workbook);
    if (sheet.ok() && !sheet->range.empty && sheet->range.first_row > sheet->range.last_row) __builtin_trap();
  }
  return 0;
}
