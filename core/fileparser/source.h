#pragma once
// What every read of a source file shares: the file name and the suffix rule
// that picks the reader, the existence test, and the whole-file read of a CSV
// file with its optional UTF-8 byte-order mark.
#include <optional>
#include <string>
#include <string_view>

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

// Why a file that exists cannot be read as a source: a folder, or anything
// else that is not a regular file (a FIFO blocks its reader until a writer
// comes; a device may never end). Empty for a regular file.
std::string irregular_file_reason(bool is_directory);

// A descriptor open for reading on a regular file, or FileAccess with why not
// (the system's text, or irregular_file_reason's): the type is that of what
// was opened, so a path swapped for a FIFO in between cannot slip through, and
// opening never waits, even on a FIFO. The reading goes on this descriptor,
// never on a second open of the path. Callers put their own words before the
// reason.
Result<int> open_regular_file(const std::string& path);

// The same with the failure "Cannot open file: {why}".
Result<int> open_source_file(const std::string& path);

// The whole file, or FileAccess "Cannot open file: {system text}".
Result<std::string> read_whole_file(const std::string& path);

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The delimiter of a reading choice: the given byte, or ',' when none.
inline char delimiter_or_comma(std::optional<char> d) { return d.value_or(','); }

}  // namespace twk_core::fileparser
