#pragma once
// Helpers of the workbook reader tests: fixture paths, temporary files and
// small XLSX packages written with minizip.
#include <minizip/zip.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace twk_core::fileparser::testing {

inline std::string fixture(const std::string& name) {
  return std::string(TWK_FIXTURES_DIR) + "/workbook/" + name;
}

// How far the process's peak resident memory rose while `fn` ran, in MiB; none
// where the system cannot reset the peak mark. Tests of hostile files use it to
// show that a small file cannot take memory out of proportion.
inline std::optional<long> peak_memory_growth_mib(const std::function<void()>& fn) {
  const auto status_kib = [](const char* key) -> std::optional<long> {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(key, 0) == 0) {
        long kib = 0;
        std::istringstream(line.substr(line.find(':') + 1)) >> kib;
        return kib;
      }
    }
    return std::nullopt;
  };
  if (!(std::ofstream("/proc/self/clear_refs") << "5" << std::flush)) return std::nullopt;  // peak := now
  const std::optional<long> before = status_kib("VmHWM:");
  fn();
  const std::optional<long> after = status_kib("VmHWM:");
  if (!before || !after) return std::nullopt;
  return (*after - *before) / 1024;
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
    zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 1);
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

// --- XLS ------------------------------------------------------------------

inline void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// One BIFF record: type, length, body.
inline std::string biff(std::uint16_t type, const std::string& body) {
  std::string out;
  put16(out, type);
  put16(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

inline std::string biff_bof(std::uint16_t version, std::uint16_t kind) {
  std::string body;
  put16(body, version);
  put16(body, kind);
  body.append(12, '\0');
  return biff(0x0809, body);
}

// Cell header of the cell records: row, column, format index.
inline std::string cell_head(std::uint16_t row, std::uint16_t col, std::uint16_t xf = 0) {
  std::string out;
  put16(out, row);
  put16(out, col);
  put16(out, xf);
  return out;
}

// A BIFF8 Workbook stream: globals (with `extra_globals` before the sheet
// entry) and one sheet named "Sheet" made of `sheet_records`.
inline std::string biff_stream(const std::string& sheet_records, const std::string& extra_globals = "",
                               std::uint16_t version = 0x0600) {
  std::string name_entry;
  name_entry.push_back(5);
  name_entry.push_back(0);
  name_entry += "Sheet";
  const std::string head = biff_bof(version, 0x0005) + extra_globals;
  const std::size_t sheet_at = head.size() + 4 + 6 + name_entry.size() + 4;
  std::string bound;
  put32(bound, static_cast<std::uint32_t>(sheet_at));
  bound.push_back(0);
  bound.push_back(0);
  bound += name_entry;
  return head + biff(0x0085, bound) + biff(0x000A, "") + biff_bof(version, 0x0010) + sheet_records +
         biff(0x000A, "");
}

// A compound file of 512-byte sectors holding one stream (padded to 4096
// bytes so that it lives in ordinary sectors), or one broken on purpose.
enum class OleFault { None, ChainLoop, DirectoryLoop };
inline std::string compound_file(const std::string& stream_name, std::string stream,
                                 OleFault fault = OleFault::None) {
  if (stream.size() < 4096) stream.resize(4096, '\0');
  const std::uint32_t sectors = static_cast<std::uint32_t>((stream.size() + 511) / 512);
  stream.resize(std::size_t{sectors} * 512, '\0');
  constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;
  std::string out;
  out += "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  out.append(16, '\0');
  put16(out, 0x003E);
  put16(out, 3);
  put16(out, 0xFFFE);
  put16(out, 9);
  put16(out, 6);
  out.append(6, '\0');
  put32(out, 0);       // directory sectors (version 3)
  put32(out, 1);       // FAT sectors
  put32(out, 1);       // first directory sector
  put32(out, 0);       // transaction
  put32(out, 4096);    // mini stream cut-off
  put32(out, kEnd);    // first mini FAT sector
  put32(out, 0);
  put32(out, kEnd);    // first DIFAT sector
  put32(out, 0);
  put32(out, 0);       // DIFAT[0]: the FAT is sector 0
  for (int i = 1; i < 109; ++i) put32(out, kFree);
  // Sector 0: the FAT.
  std::string fat;
  put32(fat, kFatSector);
  put32(fat, kEnd);
  for (std::uint32_t i = 0; i < sectors; ++i) {
    // A looping chain turns back from its second sector to its first.
    if (fault == OleFault::ChainLoop && i == 1) {
      put32(fat, 2);
    } else {
      put32(fat, i + 1 < sectors ? 3 + i : kEnd);
    }
  }
  while (fat.size() < 512) put32(fat, kFree);
  out += fat;
  // Sector 1: the directory.
  auto entry = [](const std::string& name, std::uint8_t type, std::uint32_t sibling, std::uint32_t child,
                  std::uint32_t start, std::uint32_t size) {
    std::string e;
    for (char c : name) put16(e, static_cast<unsigned char>(c));
    put16(e, 0);
    e.resize(64, '\0');
    put16(e, static_cast<std::uint32_t>((name.size() + 1) * 2));
    e.push_back(static_cast<char>(type));
    e.push_back(1);  // black
    put32(e, sibling);
    put32(e, 0xFFFFFFFF);
    put32(e, child);
    e.append(16 + 4 + 16, '\0');
    put32(e, start);
    put32(e, size);
    put32(e, 0);
    return e;
  };
  // A looping directory names the stream as its own sibling.
  const std::uint32_t sibling = fault == OleFault::DirectoryLoop ? 1 : 0xFFFFFFFF;
  std::string dir = entry("Root Entry", 5, 0xFFFFFFFF, 1, kEnd, 0) +
                    entry(stream_name, 2, sibling, 0xFFFFFFFF, 2, static_cast<std::uint32_t>(stream.size()));
  dir.resize(512, '\0');
  out += dir;
  return out + stream;
}

}  // namespace twk_core::fileparser::testing
