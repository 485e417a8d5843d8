#pragma once
// Small XLSX packages for the workbook reader tests and the benchmark files:
// a ZIP writer on minizip, the parts of a one-sheet package, and random
// sheets of every cell kind, in order or not, for the tests that check the
// streamed reads against the whole used range.
#include <minizip/zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fileparser/workbook_common/cell_name.h"

namespace twk_test {

// A ZIP archive written part by part with minizip, each part deflated at the
// given level (ZIP64 where it needs it) and written as it comes: small writes
// gather into pieces of 1 MiB, larger ones go through in pieces of 16 MiB at
// most (minizip takes an unsigned length). ok() and close() say whether every
// step went through.
class ZipWriter {
 public:
  ZipWriter(const std::filesystem::path& path, int level)
      : zip_(zipOpen64(path.c_str(), APPEND_STATUS_CREATE)), level_(level) {}
  ~ZipWriter() {
    if (zip_ != nullptr) zipClose(zip_, nullptr);
  }
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  bool ok() const { return zip_ != nullptr && ok_; }

  void begin(const std::string& name) {
    zip_fileinfo info{};
    ok_ = ok_ && zipOpenNewFileInZip64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       level_, 1) == ZIP_OK;
  }
  void write(std::string_view data) {
    if (pending_.empty() && data.size() >= kGather) return write_pieces(data);
    pending_.append(data);
    if (pending_.size() >= kGather) flush();
  }
  void end() {
    flush();
    ok_ = ok_ && zipCloseFileInZip(zip_) == ZIP_OK;
  }
  void part(const std::string& name, std::string_view data) {
    begin(name);
    write(data);
    end();
  }
  bool close() {
    const bool closed = zipClose(zip_, nullptr) == ZIP_OK;
    zip_ = nullptr;
    return ok_ && closed;
  }

 private:
  static constexpr std::size_t kGather = std::size_t{1} << 20;
  static constexpr std::size_t kMostPerCall = std::size_t{1} << 24;

  void flush() {
    write_pieces(pending_);
    pending_.clear();
  }
  void write_pieces(std::string_view data) {
    while (!data.empty()) {
      const std::size_t piece = std::min(data.size(), kMostPerCall);
      ok_ = ok_ && zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(piece)) == ZIP_OK;
      data.remove_prefix(piece);
    }
  }

  zipFile zip_;
  int level_;
  bool ok_ = true;
  std::string pending_;
};

using Parts = std::vector<std::pair<std::string, std::string>>;

// Writes a ZIP archive of the given parts, deflated at level 1.
inline void write_zip(const std::filesystem::path& path, const Parts& parts) {
  ZipWriter zip(path, 1);
  if (!zip.ok()) throw std::runtime_error("zipOpen64 failed");
  for (const auto& [name, content] : parts) zip.part(name, content);
  zip.close();
}

inline const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

inline std::string workbook_xml(const std::string& sheets_xml) {
  return std::string("<?xml version=\"1.0\"?><workbook xmlns=\"") + kMainNs +
         "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>" +
         sheets_xml + "</sheets></workbook>";
}

inline std::string sheet_xml(const std::string& sheet_data) {
  return std::string("<?xml version=\"1.0\"?><worksheet xmlns=\"") + kMainNs + "\"><sheetData>" + sheet_data +
         "</sheetData></worksheet>";
}

// The parts of a one-sheet XLSX package whose sheet holds `sheet_data`.
inline Parts xlsx_parts(const std::string& sheet_data) {
  return {
      {"_rels/.rels",
       "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", workbook_xml("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>")},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", sheet_xml(sheet_data)},
  };
}

inline void replace_part(Parts& parts, const std::string& name, std::string content) {
  for (auto& part : parts) {
    if (part.first == name) {
      part.second = std::move(content);
      return;
    }
  }
  parts.emplace_back(name, std::move(content));
}

// --- random sheets ----------------------------------------------------------

// Texts that make headers, addresses (in two cases), repeats and blanks.
inline const std::vector<std::string> kTexts = {"Email", "Name",     "ann@x.org", "ANN@X.ORG", " bob@y.net ", "bob@y.net;c@z.io",
                                         "",      "  ",       "Firma",     "zoë@x.org", "ZOË@X.ORG",  "note"};

struct GenCell {
  std::uint32_t row;
  std::uint32_t col;
  std::string body;  // attributes after r and the content
};

inline std::string cell_body(std::mt19937& rng) {
  switch (rng() % 10) {
    case 0: return " t=\"inlineStr\"><is><t>" + kTexts[rng() % kTexts.size()] + "</t></is></c>";
    case 1: return "><v>" + std::to_string(rng() % 100) + "</v></c>";
    case 2: return "><v>" + std::to_string(rng() % 100) + ".5</v></c>";
    case 3: return " s=\"1\"><v>45000</v></c>";  // a date: no text
    case 4: return " t=\"b\"><v>1</v></c>";
    case 5: return " s=\"1\"/>";  // style only: no cell at all
    default: return " t=\"s\"><v>" + std::to_string(rng() % kTexts.size()) + "</v></c>";
  }
}

// The rows of a random sheet of up to 40 rows: ranges that start right of
// column A, cells further left further down, gaps, far columns, and cells of
// every kind (the texts from kTexts). When `disorder`, some cells are written
// out of order or twice.
inline std::string random_sheet_data(std::mt19937& rng, bool disorder) {
  std::vector<GenCell> cells;
  const std::uint32_t rows = 1 + rng() % 40;
  const std::uint32_t first_row = rng() % 3;
  const std::uint32_t first_col = rng() % 3;
  for (std::uint32_t r = first_row; r < first_row + rows; ++r) {
    if (rng() % 6 == 0) continue;  // a gap
    // Now and then a row reaches further left than the first row.
    const std::uint32_t from = rng() % 8 == 0 ? 0 : first_col;
    for (std::uint32_t c = from; c < first_col + 6; ++c) {
      if (rng() % 3 == 0) continue;
      cells.push_back({r, c, cell_body(rng)});
    }
    if (rng() % 10 == 0) cells.push_back({r, static_cast<std::uint32_t>(40 + rng() % 20), cell_body(rng)});
  }
  if (disorder && cells.size() > 2) {
    if (rng() % 2 == 0) {
      std::swap(cells[rng() % cells.size()], cells[rng() % cells.size()]);
    } else {
      GenCell again = cells[rng() % cells.size()];
      again.body = cell_body(rng);
      cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(rng() % cells.size()), again);
    }
  }
  std::string xml;
  for (std::size_t i = 0; i < cells.size();) {
    std::size_t j = i;
    xml += "<row r=\"" + std::to_string(cells[i].row + 1) + "\">";
    for (; j < cells.size() && cells[j].row == cells[i].row; ++j) {
      xml += "<c r=\"";
      twk_core::fileparser::workbook_common::append_column_name(xml, cells[j].col);
      xml += std::to_string(cells[j].row + 1) + "\"" + cells[j].body;
    }
    xml += "</row>";
    i = j;
  }
  return xml;
}

// A package with that sheet, kTexts as its shared strings, and style 1 a date.
inline Parts parts_with_texts(const std::string& sheet_data) {
  Parts parts = xlsx_parts(sheet_data);
  std::string sst = std::string("<sst xmlns=\"") + kMainNs + "\">";
  for (const std::string& t : kTexts) sst += "<si><t xml:space=\"preserve\">" + t + "</t></si>";
  replace_part(parts, "xl/sharedStrings.xml", sst + "</sst>");
  replace_part(parts, "xl/styles.xml",
                        std::string("<styleSheet xmlns=\"") + kMainNs +
                            "\"><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>");
  return parts;
}

}  // namespace twk_test
