#pragma once
// What every read of a source file shares: the file name and the suffix rule
// that picks the reader, the existence test, the failure of a file that cannot
// be opened or read, the whole-file read, and the UTF-8 byte-order mark a CSV
// file may start with. The file itself is opened by util::open_regular_file.
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error/result.h"
#include "core/fileparser/source_formats.h"

namespace twk_core::fileparser {

// The path's last component (trailing separators ignored); empty when the
// path has none ("", "/", "..").
std::string_view file_name_of(std::string_view path);

// The reader for the path's last suffix, lower-cased (full Unicode), as the
// source formats list it (".csv" -> Csv, ".xls" and ".xlsx" -> Workbook);
// otherwise BadInput "Unsupported file format: {suffix}".
Result<SourceKind> source_kind(std::string_view path);

// FileAccess "File not found: {path}" when the file system says the path does
// not exist; any other failure of the query is left to the read.
std::optional<AppError> missing_file_error(const std::string& path);

// FileAccess "Cannot open file: {why}": a file that cannot be opened or read
// on, with the system's text or the refusal of what is not a regular file.
AppError cannot_open_file(const std::error_code& why);

// The whole regular file, or cannot_open_file's failure.
Result<std::string> read_whole_file(const std::string& path);

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The delimiter of a reading choice: the given byte, or ',' when none.
inline char delimiter_or_comma(std::optional<char> d) { return d.value_or(','); }

}  // namespace twk_core::fileparser
