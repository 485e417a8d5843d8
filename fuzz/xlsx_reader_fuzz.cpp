// The XLSX reader. Input that starts like a ZIP archive is read as a whole
// workbook file. Any other input is split at 0xFF bytes into the XML of the
// sheet, the shared strings, the styles and the workbook part, packed into a
// valid archive (so the fuzzer reaches the XML handlers without having to
// forge checksums), and read from a temporary file.
#include <minizip/zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/fileparser/workbook.h"
#include "tests/support/temp_dir.h"
#include "tests/support/workbook_data.h"

namespace {

using twk_core::fileparser::WorkbookLimits;

constexpr std::string_view kRootRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
constexpr std::string_view kBookRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
constexpr std::string_view kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";

WorkbookLimits fuzz_limits() {
  WorkbookLimits limits;
  limits.max_part_bytes = 64u << 20;  // keeps single runs short; the mechanism is the same
  limits.max_cells = 1'000'000;
  return limits;
}

void check(const twk_core::Result<twk_core::fileparser::FirstSheet>& sheet) {
  if (!sheet.ok()) return;
  const auto& r = sheet->range;
  if (!r.empty && (r.first_row > r.last_row || r.first_col > r.last_col)) __builtin_trap();
  for (std::size_t i = 1; i < r.cells.size(); ++i) {
    const auto& a = r.cells[i - 1];
    const auto& b = r.cells[i];
    if (a.row > b.row || (a.row == b.row && a.col >= b.col)) __builtin_trap();  // sorted, no duplicates
  }
}

bool write_package(const std::string& path, const std::vector<std::string_view>& xml) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return false;
  auto add = [zip](const char* name, std::string_view content) {
    zip_fileinfo info{};
    zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0);
    zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
    zipCloseFileInZip(zip);
  };
  add("_rels/.rels", kRootRels);
  add("xl/_rels/workbook.xml.rels", kBookRels);
  add("xl/worksheets/sheet1.xml", xml[0]);
  if (xml.size() > 1) add("xl/sharedStrings.xml", xml[1]);
  if (xml.size() > 2) add("xl/styles.xml", xml[2]);
  add("xl/workbook.xml", xml.size() > 3 ? xml[3] : kWorkbook);
  return zipClose(zip, nullptr) == ZIP_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace twk_core::fileparser;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() >= 2 && input[0] == 'P' && input[1] == 'K') {
    check(twk_test::open_first_sheet_data(std::string(input), fuzz_limits()));
    return 0;
  }
  std::vector<std::string_view> xml;
  std::string_view rest = input;
  while (xml.size() < 4) {
    const auto cut = rest.find('\xFF');
    xml.push_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  // A folder of the fuzzer's own, so that no other process can guess or claim
  // the file it writes every run.
  static const twk_test::TempDir folder("twk-xlsx-fuzz");
  static const std::string path = (folder / "input.xlsx").string();
  if (!write_package(path, xml)) return 0;
  auto workbook = open_workbook(path, fuzz_limits());
  if (workbook.ok()) check(read_first_sheet(**workbook));
  std::remove(path.c_str());
  return 0;
}
