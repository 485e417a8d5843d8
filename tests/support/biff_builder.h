#pragma once
// BIFF8 records and OLE2 compound files built by hand, for the XLS reader
// tests and the benchmark's XLS file: the little-endian fields, one record,
// a Workbook stream of one sheet, and a compound file around a stream (or one
// broken on purpose).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace twk_test {

inline void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// A double as its eight bytes, low first.
inline void put_f64(std::string& out, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  put32(out, static_cast<std::uint32_t>(bits));
  put32(out, static_cast<std::uint32_t>(bits >> 32));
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

}  // namespace twk_test
