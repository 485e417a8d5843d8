#pragma once
// Workbooks held in memory, for tests and fuzz targets that build their bytes
// instead of writing files: the first sheet of a whole XLSX or XLS file, and
// a bare BIFF8 Workbook stream read without the compound file around it.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/error/result.h"
#include "core/fileparser/workbook.h"
#include "core/fileparser/xls/internal/biff_records.h"
#include "core/fileparser/xls/xls_reader.h"

namespace twk_test {

// open_first_sheet for a workbook already in memory.
inline twk_core::Result<twk_core::fileparser::FirstSheet> open_first_sheet_data(
    std::string data, const twk_core::fileparser::WorkbookLimits& limits = {}) {
  auto workbook = twk_core::fileparser::open_workbook_data(std::move(data), limits);
  if (!workbook) return std::move(workbook).error();
  return twk_core::fileparser::read_first_sheet(**workbook);
}

// A Workbook stream held in memory: the window is the whole of it.
class MemoryBiffStream final : public twk_core::fileparser::xls::internal::BiffStream {
 public:
  explicit MemoryBiffStream(std::string bytes) : bytes_(std::move(bytes)) {
    window_ = bytes_;
    size_ = bytes_.size();
  }

 private:
  bool fill(std::uint64_t, std::uint64_t) override { return false; }
  std::string bytes_;
};

// Opens a bare Workbook stream (BIFF8 records without their container).
inline twk_core::Result<std::unique_ptr<twk_core::fileparser::Workbook>> open_biff_stream(
    std::string stream, const twk_core::fileparser::WorkbookLimits& limits) {
  return twk_core::fileparser::xls::open_stream(std::make_unique<MemoryBiffStream>(std::move(stream)), limits);
}

}  // namespace twk_test
