#pragma once
// The file formats the application reads, in one list: the reader picked by
// the name's suffix, the test for a dropped or picked file, the open dialog's
// filter and the preview's name for the format all come from here.
//
// Each user takes the extension from a name in its own way, because each
// answers a different question. The reader (source.cpp) lower-cases the last
// suffix in full Unicode and names it in its "Unsupported file format" text,
// so ".CSV" alone is a CSV file. The drop and pick test (supported_file.cpp)
// asks what the desktop calls an extension: a name that starts with its only
// dot is a hidden file without one, and a name that is not UTF-8 is refused
// before it reaches the reader. The preview's label (file_facts.cpp) only
// names a file already read and shows anything else as CSV.
#include <array>
#include <cstdint>
#include <string_view>

namespace twk_core::fileparser {

enum class SourceKind : std::uint8_t { Csv, Workbook };

struct SourceFormat {
  std::string_view extension;  // lower case, without the dot
  SourceKind kind;             // the reader
  std::string_view label;      // how the preview names the format
};

// In the order the open dialog lists them.
inline constexpr std::array<SourceFormat, 3> kSourceFormats = {{
    {"csv", SourceKind::Csv, "CSV"},
    {"xlsx", SourceKind::Workbook, "XLSX"},
    {"xls", SourceKind::Workbook, "XLS"},
}};

// The name of the open dialog's one filter, which lists every format.
inline constexpr std::string_view kSourceFilterName = "Spreadsheets";

// The format of an extension already lower-cased (without the dot); null when
// the application does not read it.
constexpr const SourceFormat* find_source_format(std::string_view lower_extension) {
  for (const SourceFormat& f : kSourceFormats) {
    if (f.extension == lower_extension) return &f;
  }
  return nullptr;
}

}  // namespace twk_core::fileparser
