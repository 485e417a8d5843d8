#pragma once
// Helpers of the workbook reader tests: fixture paths, temporary files and
// small XLSX packages written with minizip.
#include <minizip/zip.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace twk_core::fileparser::testing {

inline std::string fixture(const std::string& name) {
  return std::string(TWK_FIXTURES_DIR) + "/workbook/" + name;
}

// A file in a fresh temporary folder, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& name) {
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("twk-workbook-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir_);
    path_ = dir_ / std::filesystem::path(std::u8string(name.begin(), name.end()));
  }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string text() const {
    const auto u8 = path_.u8string();
    return std::string(u8.begin(), u8.end());
  }
  void write(const std::string& bytes) const {
    std::ofstream(path_, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
};

using Parts = std::vector<std::pair<std::string, std::string>>;

// Writes a ZIP archive of the given parts (deflated) with minizip.
inline void write_zip(const std::filesystem::path& path, const Parts& parts) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) throw std::runtime_error("zipOpen64 failed");
  for (const auto& [name, content] : parts) {
    zip_fileinfo info{};
    zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 1);
    // Large parts go in pieces: zipWriteInFileInZip takes an unsigned length.
    std::size_t done = 0;
    while (done < content.size()) {
      const std::size_t piece = std::min<std::size_t>(content.size() - done, 1 << 24);
      zipWriteInFileInZip(zip, content.data() + done, static_cast<unsigned>(piece));
      done += piece;
    }
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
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

}  // namespace twk_core::fileparser::testing
